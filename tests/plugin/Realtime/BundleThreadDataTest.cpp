// The bundle's thread-local data, read from its file: a host may run a block
// on a thread the module has never seen, and a dlopen'ed module's dynamic
// TLS block is allocated by that thread's first touch of it. The module must
// keep its thread data in the loader's static reserve (reached at a fixed
// offset, never through __tls_get_addr), and small enough to fit there
// beside other modules.
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<char> readBundleLibrary() {
    const std::filesystem::path dir = std::filesystem::path(QOR_PRODUCT_BUNDLE) / "Contents" / "x86_64-linux";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".so") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return {};
}

template <class T>
T at(const std::vector<char>& file, std::uint64_t offset) {
    T value{};
    if (offset <= file.size() && sizeof(T) <= file.size() - offset) std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

TEST(BundleThreadData, SitsInTheStaticReserveAndNeedsNoLoaderCall) {
    const std::vector<char> file = readBundleLibrary();
    ASSERT_GT(file.size(), sizeof(Elf64_Ehdr)) << "no library in " << QOR_PRODUCT_BUNDLE;
    const auto header = at<Elf64_Ehdr>(file, 0);
    ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);

    std::uint64_t tlsBytes = 0;
    std::uint64_t flags = 0;
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        const auto ph = at<Elf64_Phdr>(file, header.e_phoff + std::uint64_t{i} * header.e_phentsize);
        if (ph.p_type == PT_TLS) tlsBytes = ph.p_memsz;
        if (ph.p_type != PT_DYNAMIC) continue;
        for (std::uint64_t d = ph.p_offset; d + sizeof(Elf64_Dyn) <= ph.p_offset + ph.p_filesz; d += sizeof(Elf64_Dyn)) {
            const auto dyn = at<Elf64_Dyn>(file, d);
            if (dyn.d_tag == DT_FLAGS) flags = dyn.d_un.d_val;
        }
    }
    EXPECT_NE(flags & DF_STATIC_TLS, 0u) << "thread data reached through the loader's lazily allocated blocks";
    // glibc keeps about 1.5 KB for all such modules of a process.
    EXPECT_LE(tlsBytes, 256u) << "thread data the static reserve may not have room for";

    std::vector<std::string> helped;
    for (std::uint16_t i = 0; i < header.e_shnum; ++i) {
        const auto sh = at<Elf64_Shdr>(file, header.e_shoff + std::uint64_t{i} * header.e_shentsize);
        if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize == 0) continue;
        const auto names = at<Elf64_Shdr>(file, header.e_shoff + std::uint64_t{sh.sh_link} * header.e_shentsize);
        for (std::uint64_t s = sh.sh_offset; s + sh.sh_entsize <= sh.sh_offset + sh.sh_size; s += sh.sh_entsize) {
            const auto sym = at<Elf64_Sym>(file, s);
            if (sym.st_shndx != SHN_UNDEF || sym.st_name >= names.sh_size) continue;
            const char* name = file.data() + names.sh_offset + sym.st_name;
            if (std::strcmp(name, "__tls_get_addr") == 0 || std::strcmp(name, "_dl_tlsdesc_return") == 0)
                helped.emplace_back(name);
        }
    }
    EXPECT_TRUE(helped.empty()) << "the module asks the loader for thread data: " << helped.front();
}

}  // namespace
