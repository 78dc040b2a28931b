// The X client libraries are loaded when an editor first connects, not with
// the module: a host that loads the plug-in and renders with it (a scan, an
// offline render, the file job) never maps them, and a system where one of
// them is missing or incomplete only loses the editor.
#include <dlfcn.h>
#include <elf.h>
#include <gnu/libc-version.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HostProgramSupport.h"
#include "TempFolderSupport.h"

namespace qorhost {
namespace {

using testsupport::bytesOf;

// `size` bytes of `file` from `offset`; false when the file is shorter.
bool readAt(std::ifstream& file, std::uint64_t offset, void* to, std::uint64_t size) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(to), static_cast<std::streamsize>(size));
    return file.good();
}

// The DT_NEEDED names of a 64-bit ELF file's dynamic section, read from its
// headers and the two sections only; empty when the file is not one or its
// tables do not fit in it.
std::vector<std::string> neededLibraries(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header;
    if (!readAt(file, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return {};
    std::vector<std::string> names;
    for (const Elf64_Shdr& dynamic : sections) {
        if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[dynamic.sh_link];
        std::vector<Elf64_Dyn> entries(dynamic.sh_size / sizeof(Elf64_Dyn));
        std::string text(strings.sh_size, '\0');
        if (!readAt(file, dynamic.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn)) ||
            !readAt(file, strings.sh_offset, text.data(), text.size()))
            return {};
        for (const Elf64_Dyn& entry : entries) {
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < text.size())
                names.emplace_back(text.c_str() + entry.d_un.d_val);
        }
    }
    return names;
}

bool namesXLibrary(const std::string& text) {
    for (const char* x : {"libxcb", "libxkbcommon", "libX"})
        if (text.find(x) != std::string::npos) return true;
    return false;
}

std::string moduleOf(const std::string& bundle) {
    const std::string stem = std::filesystem::path(bundle).stem();
    return bundle + "/Contents/x86_64-linux/" + stem + ".so";
}

TEST(XLibraryLoading, NeitherTheBundleNorTheTestHostNeedsAnXLibrary) {
    for (const std::string& file : {moduleOf(QOR_PRODUCT_BUNDLE), std::string(QOR_HOST_PROGRAM)}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> needed = neededLibraries(file);
        std::string listed;
        for (const std::string& name : needed) listed += " " + name;
        // The C library is in every list: the reading works.
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << listed;
        for (const std::string& name : needed) EXPECT_FALSE(namesXLibrary(name)) << name;
    }
}

class XLibraryLoadingTest : public testsupport::CTempFolderTest {
protected:
    XLibraryLoadingTest() : CTempFolderTest("qor-xlibraries") {}

    void SetUp() override {
        CTempFolderTest::SetUp();
        if (HasFatalFailure()) return;
        // A quarter second of a quiet stereo sine: a few blocks.
        in = dir + "/in.wav";
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> frames(2 * 12000);
        for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = 0.1f * std::sin(0.05f * static_cast<float>(i / 2));
        sf_writef_float(file, frames.data(), 12000);
        sf_close(file);
    }
    std::string in;
};

// The file job stopped with the module loaded and its output open, and again
// after the whole file went through the plug-in and the module was unloaded
// (what the layer loads stays loaded): the process maps the bundle, and
// never an X library.
TEST_F(XLibraryLoadingTest, TheFileJobMapsNoXLibrary) {
    const std::string module = std::filesystem::canonical(moduleOf(QOR_PRODUCT_BUNDLE));
    struct CCase {
        const char* stopAt;
        bool moduleMapped;  // an unloaded module may stay mapped (unique symbols)
    } cases[] = {{"temporary", true}, {"renamed", false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.stopAt);
        const std::string printed = dir + "/printed.txt";
        ::setenv("QOR_TEST_STOP_AT", c.stopAt, 1);
        const pid_t pid = testsupport::startHost({QOR_PRODUCT_BUNDLE, in, dir + "/out.wav"}, printed);
        ::unsetenv("QOR_TEST_STOP_AT");
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(testsupport::waitUntilStopped(pid, status)) << bytesOf(printed);
        const std::string maps = bytesOf("/proc/" + std::to_string(pid) + "/maps");
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        EXPECT_EQ(testsupport::waitForHost(pid), 0) << bytesOf(printed);
        ASSERT_NE(maps.find("libc.so.6"), std::string::npos) << maps;
        if (c.moduleMapped) {
            EXPECT_NE(maps.find(module), std::string::npos) << maps;
        }
        EXPECT_FALSE(namesXLibrary(maps)) << maps;
    }
}

// One of the libraries without the functions the editor calls (here the C
// library under RandR's name, first in the search path): the editor step
// of the conformance check is skipped as it is without a display, the rest
// passes, and nothing half-loaded is ever called.
TEST_F(XLibraryLoadingTest, AnIncompleteXLibraryOnlyLosesTheEditor) {
    Dl_info c{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::gnu_get_libc_version), &c), 0);
    const std::string fakes = dir + "/libs";
    std::filesystem::create_directory(fakes);
    std::filesystem::create_symlink(std::filesystem::canonical(c.dli_fname), fakes + "/libxcb-randr.so.0");
    const std::string printed = dir + "/check.txt";
    const char* kept = std::getenv("LD_LIBRARY_PATH");
    // Any display: the libraries are loaded before it is reached.
    const pid_t pid =
        testsupport::startProgram({"env", "LD_LIBRARY_PATH=" + fakes + (kept ? std::string(":") + kept : ""),
                                   "DISPLAY=:65535", QOR_HOST_PROGRAM, "--check", QOR_PRODUCT_BUNDLE},
                                  printed);
    EXPECT_EQ(testsupport::waitForHost(pid), 0) << bytesOf(printed);
    const std::string report = bytesOf(printed);
    EXPECT_NE(report.find("skip editor window: cannot load the X libraries: the X libraries lack xcb_randr_"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Check passed"), std::string::npos) << report;
}

}  // namespace
}  // namespace qorhost
