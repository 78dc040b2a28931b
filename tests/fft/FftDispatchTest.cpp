// Processor detection, explicit level selection, the cache-size service and
// the aligned allocation.
#include "FftTestSupport.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace fftTest;

namespace {

// Tests processor detection, explicit level selection, the cache-size query and the aligned
// allocator, mostly against simulated hardware. A FakeCpu describes what CPUID and XCR0 report,
// and a FakeCpuGuard puts it in place while a case runs. The dispatch level, the feature mask and
// the cached features outlive a call, so cases first select a known level or reset the hooks. The
// last part disassembles the level-0 objects and looks for instructions beyond SSE2. The default
// XCR0 value 7 includes the YMM state bit, which the value 3 lacks.
FakeCpu withLeaf1(uint32_t ecx, uint64_t xcr0 = 7, const char* vendor = "GenuineIntel")
{
    FakeCpu c;
    c.leaf1Ecx = ecx;
    c.xcr0 = xcr0;
    c.vendor = vendor;
    return c;
}

} // namespace

TEST(FftDetection, PicksTheHighestLevelTheProcessorAndSystemSupport)
{
    struct Row {
        const char* what;
        FakeCpu cpu;
        int level, status;
        uint64_t enabled;
    };
    const uint32_t all4 = kSse3 | kSsse3 | kSse41;
    // Each step adds bits to the mask: SSE3 0x8, SSSE3 0x10, SSE4.1 0x40, AVX 0x300. MOVBE without
    // SSE4.1 adds none. AVX needs both OSXSAVE and the YMM state in XCR0; without either the
    // result falls back to level 3. The vendor warning wins over the unsupported one, as the last
    // row shows, and neither warning keeps a level from being set.
    const Row rows[] = {
        {"SSE2 only", withLeaf1(0), 0, fftWarnCpuNotSupported, 0x7},
        {"SSE3", withLeaf1(kSse3), 1, fftOk, 0xF},
        {"SSSE3 and MOVBE", withLeaf1(kSse3 | kSsse3 | (1u << 22)), 2, fftOk, 0x1F},
        {"SSE4.1", withLeaf1(all4), 3, fftOk, 0x5F},
        {"AVX with OS support", withLeaf1(all4 | kAvx | kOsxsave), 4, fftOk, 0x35F},
        {"AVX without YMM state", withLeaf1(all4 | kAvx | kOsxsave, 3), 3, fftOk, 0x5F},
        {"AVX without OSXSAVE", withLeaf1(all4 | kAvx, 7), 3, fftOk, 0x5F},
        {"AVX, not Intel", withLeaf1(all4 | kAvx | kOsxsave, 7, "AuthenticAMD"), 4, fftWarnNotIntel, 0x35F},
        {"SSE2 only, not Intel", withLeaf1(0, 7, "AuthenticAMD"), 0, fftWarnNotIntel, 0x7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Detection reads the simulated processor, so it must be in place before
        // fftInitCpuDispatch runs.
        FakeCpuGuard fake(r.cpu);
        EXPECT_EQ(fftInitCpuDispatch(), r.status);
        EXPECT_EQ(fftGetDispatchLevel(), r.level);
        EXPECT_EQ(fftGetEnabledFeatures(), r.enabled);
        // The low three bits are set in each expected mask, so this query must succeed in each
        // row.
        EXPECT_TRUE(fftHasEnabledFeatures(r.enabled & 0x7));
    }
}

TEST(FftDetection, SelectionByCodeSetsLevelAndMask)
{
    struct Row {
        int code, status, level;
        uint64_t mask;
    };
    // Codes of one level can still differ in mask: 35, 37 and 38 select level 3 with 0x5F, 0xDF
    // and 0xCDF. Code 0 gives the same result as 32 and does not mean that the current level is
    // kept.
    const Row rows[] = {
        {0, fftOk, 1, 0x0F},  {32, fftOk, 1, 0x0F},  {66, fftOk, 1, 0x0F},   {33, fftOk, 2, 0x1F},
        {36, fftOk, 2, 0x1F}, {67, fftOk, 2, 0x1F},  {35, fftOk, 3, 0x5F},   {68, fftOk, 3, 0x5F},
        {37, fftOk, 3, 0xDF}, {69, fftOk, 3, 0xDF},  {38, fftOk, 3, 0xCDF},  {71, fftOk, 3, 0xCDF},
        {70, fftOk, 4, 0xFDF}, {73, fftOk, 4, 0xFDF}, {74, fftOk, 4, 0xFDF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("code " + std::to_string(r.code));
        // Code 33 sets level 2 and mask 0x1F, so for rows expecting something else a selection
        // that did nothing would fail.
        fftSelectCpuDispatch(33); // a known starting point
        EXPECT_EQ(fftSelectCpuDispatch(r.code), r.status);
        EXPECT_EQ(fftGetDispatchLevel(), r.level);
        EXPECT_EQ(fftGetEnabledFeatures(), r.mask);
        uint64_t cached = 0;
        EXPECT_EQ(fftGetCpuFeatures(&cached, nullptr), fftOk);
        EXPECT_EQ(cached, r.mask); // the selection replaces the cached features
    }
    // Unsupported processors keep the level; unknown codes change nothing.
    for (int code : {1, 5, 11, 64, 65, 96, 12, 31, 39, 72, 100, -2}) {
        SCOPED_TRACE("code " + std::to_string(code));
        // Code 36 gives level 2 and mask 0x1F, the state both kinds of rejected code must leave
        // behind.
        fftSelectCpuDispatch(36);
        // Codes 1 to 11, 64, 65 and 96 are recognized but refused; the others in the list are
        // unknown. Only the returned warning tells the two apart.
        const bool known = (code >= 1 && code <= 11) || code == 64 || code == 65 || code == 96;
        EXPECT_EQ(fftSelectCpuDispatch(code), known ? fftWarnCpuNotSupported : fftWarnUnknownCpu);
        EXPECT_EQ(fftGetDispatchLevel(), 2);
        EXPECT_EQ(fftGetEnabledFeatures(), 0x1Fu);
    }
    // -1 runs the detection again, on the selected feature set while it is
    // the cached one, on the processor once the cache is forgotten.
    fftSelectCpuDispatch(33);
    // The level follows from the cached mask 0x1F, while the expected status depends on the vendor
    // of the processor.
    EXPECT_EQ(fftSelectCpuDispatch(-1), fftIsGenuineIntel() ? fftOk : fftWarnNotIntel);
    EXPECT_EQ(fftGetDispatchLevel(), 2);
    fftSetCpuidHooks(nullptr, nullptr);
    const int status = fftSelectCpuDispatch(-1);
    const int level = fftGetDispatchLevel();
    // Forgetting the cache once more makes fftInitCpuDispatch detect afresh, so it can be compared
    // with selection by -1.
    fftSetCpuidHooks(nullptr, nullptr);
    EXPECT_EQ(fftInitCpuDispatch(), status);
    EXPECT_EQ(fftGetDispatchLevel(), level);
    EXPECT_EQ(level, runnableLevels().back());
}

TEST(FftDetection, FeatureQueryFillsTheRequestedLeaf)
{
    FakeCpu cpu = withLeaf1(kSse3);
    cpu.leaf2 = {0x665B5001, 0, 0, 0x007A7000};
    FakeCpuGuard fake(cpu);
    uint64_t mask = 0;
    // The mask pointer is required, while the record pointer may be null, as the selection test
    // uses it.
    EXPECT_EQ(fftGetCpuFeatures(nullptr, nullptr), fftErrNullPointer);
    fftCpuidRecord info = {0, 0, 0, 0};
    ASSERT_EQ(fftGetCpuFeatures(&mask, &info), fftOk);
    EXPECT_EQ(mask, 0xFu);
    EXPECT_EQ(info.ecx, kSse3); // leaf 1
    // The mask is read as well as written: these eight bytes, copied without the terminator, ask
    // for the leaf named in info.eax. On return the mask holds the features again and info the
    // registers of that leaf.
    std::memcpy(&mask, "getinfoa", 8);
    info = {2, 0, 0, 0};
    ASSERT_EQ(fftGetCpuFeatures(&mask, &info), fftOk);
    EXPECT_EQ(info.eax, 0x665B5001u);
    EXPECT_EQ(mask, 0xFu);
}

TEST(FftCacheSize, ReportsTheLargestDataOrUnifiedCache)
{
    struct Row {
        const char* what;
        FakeCpu cpu;
        int status, size;
    };
    // Sizes are ways * partitions * line size * sets. The largest entry before the null type is 12
    // * 1 * 64 * 8192 = 6 MiB; the 64 MiB entry after it must not be reached.
    auto intelLeaf4 = [] {
        FakeCpu c;
        c.leaf4 = {leaf4Cache(1, 8, 1, 64, 64), leaf4Cache(2, 8, 1, 64, 64), leaf4Cache(3, 16, 1, 64, 2048),
                   leaf4Cache(3, 12, 1, 64, 8192), fftCpuidRecord{0, 0, 0, 0}, leaf4Cache(3, 16, 1, 64, 65536)};
        return c;
    };
    // Type 2 is an instruction cache. At 64 * 64 * 65536 bytes it would be reported if the type
    // were ignored.
    auto instructionOnly = [] {
        FakeCpu c;
        c.leaf4 = {leaf4Cache(2, 64, 1, 64, 65536)};
        return c;
    };
    // A highest leaf of 2 rules out leaf 4, so the size must come from the descriptor bytes.
    auto leaf2 = [] {
        FakeCpu c;
        c.maxLeaf = 2;
        c.leaf2 = {0x00004301, 0x80000049, 0x7A000000, 0}; // 512 KiB in EAX; EBX marked empty; 256 KiB in ECX
        return c;
    };
    // Leaf 3 is still short of leaf 4, and leaf 2 holds nothing but a 2 in the low byte of EAX, so
    // no size can be found.
    auto leaf2None = [] {
        FakeCpu c;
        c.maxLeaf = 3;
        c.leaf2 = {0x00000002, 0, 0, 0};
        return c;
    };
    // Leaf 4 describes a 1 MiB cache here, yet the vendor alone must lead to the warning and size
    // 0.
    auto amd = [] {
        FakeCpu c;
        c.vendor = "AuthenticAMD";
        c.leaf4 = {leaf4Cache(3, 16, 1, 64, 1024)};
        return c;
    };
    auto old = [] {
        FakeCpu c;
        c.maxLeaf = 1;
        return c;
    };
    const Row rows[] = {
        {"leaf 4, stops at the first null type", intelLeaf4(), fftOk, 12 * 64 * 8192},
        {"leaf 4, instruction cache only", instructionOnly(), fftWarnNoCacheInfo, 0},
        {"leaf 2 descriptors", leaf2(), fftOk, 512 * 1024},
        {"leaf 2 without answer", leaf2None(), fftWarnNoCacheInfo, 0},
        {"another vendor", amd(), fftWarnCpuNotSupported, 0},
        {"no leaf 2", old(), fftWarnCpuNotSupported, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeCpuGuard fake(r.cpu);
        EXPECT_EQ(fftGetCacheSize(nullptr), fftErrNullPointer);
        // Starting from -1 shows that the warning cases also write the size, as 0.
        int size = -1;
        EXPECT_EQ(fftGetCacheSize(&size), r.status);
        EXPECT_EQ(size, r.size);
        // Resetting to -1 proves that the repeated call writes the size again and does not merely
        // return the status.
        size = -1;
        EXPECT_EQ(fftGetCacheSize(&size), r.status); // kept from the first answer
        EXPECT_EQ(size, r.size);
    }
}

namespace {

size_t gRequested = 0;
int gCalls = 0;
// Stands in for the allocator: it records the request and fails, so sizes near 2 GiB can be tested
// without using memory.
void* recordingAlloc(size_t n)
{
    ++gCalls;
    gRequested = n;
    return nullptr;
}

} // namespace

// Counts below 1 never reach the allocator; the slack is added in 64 bits,
// so a count near 2^31 asks for that many bytes plus 72 instead of wrapping.
TEST(FftAlignedAlloc, AddsItsSlackWithoutOverflow)
{
    fftSetAllocHooks(recordingAlloc, nullptr);
    // The counter is shared by the whole program, so it is cleared before the calls that must not
    // reach the hook.
    gCalls = 0;
    EXPECT_EQ(fftAlignedAlloc(0), nullptr);
    EXPECT_EQ(fftAlignedAlloc(-5), nullptr);
    EXPECT_EQ(gCalls, 0);
    // INT_MAX - 71 is the smallest count whose sum with 72 reaches 2^31, where a signed 32-bit
    // addition would overflow.
    for (int bytes : {1, 4096, INT_MAX - 71, INT_MAX}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(fftAlignedAlloc(bytes), nullptr); // the hook fails
        EXPECT_EQ(gRequested, size_t(bytes) + 72);
    }
    // The real allocator must be back before the allocations below, which need usable memory.
    fftSetAllocHooks(nullptr, nullptr);
    fftAlignedFree(nullptr);
    for (int bytes : {1, 63, 64, 1000, 1 << 20}) {
        unsigned char* p = static_cast<unsigned char*>(fftAlignedAlloc(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        // Writes the whole requested range, then passes the aligned pointer itself to
        // fftAlignedFree.
        std::memset(p, 0xAB, size_t(bytes));
        fftAlignedFree(p);
    }
    for (int level : runnableLevels()) {
        EXPECT_EQ(members(level).allocWork(0), nullptr);
        EXPECT_EQ(members(level).allocWork(-5), nullptr);
        members(level).freeWork(nullptr);
        void* w = members(level).allocWork(100);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
        members(level).freeWork(w);
    }
}

#ifdef QOR_FFT_LEVEL_OBJECTS
namespace {

// Mnemonics of SSE3 and later extensions that an SSE2 processor lacks.
bool isPostSse2(const std::string& m)
{
    static const char* const kNames[] = {
        "addsubpd", "addsubps", "haddpd", "haddps", "hsubpd", "hsubps", "lddqu", "movddup", "movshdup",
        "movsldup", "fisttp", "monitor", "mwait", "pabsb", "pabsw", "pabsd", "palignr", "phaddw", "phaddd",
        "phaddsw", "phsubw", "phsubd", "phsubsw", "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignw",
        "psignd", "blendpd", "blendps", "blendvpd", "blendvps", "dppd", "dpps", "extractps", "insertps",
        "movntdqa", "mpsadbw", "packusdw", "pblendvb", "pblendw", "pcmpeqq", "pextrb", "pextrd", "pextrq",
        "phminposuw", "pinsrb", "pinsrd", "pinsrq", "pmaxsb", "pmaxsd", "pmaxud", "pmaxuw", "pminsb", "pminsd",
        "pminud", "pminuw", "pmovsxbw", "pmovsxbd", "pmovsxbq", "pmovsxwd", "pmovsxwq", "pmovsxdq",
        "pmovzxbw", "pmovzxbd", "pmovzxbq", "pmovzxwd", "pmovzxwq", "pmovzxdq", "pmuldq", "pmulld", "ptest",
        "roundpd", "roundps", "roundsd", "roundss", "pcmpgtq", "crc32", "popcnt", "pcmpestri", "pcmpistri",
    };
    // Listed names must match in full. Otherwise a name longer than two characters that starts
    // with v counts, so vaddpd is found, while verr and verw are excluded because they are not
    // vector instructions.
    for (const char* n : kNames)
        if (m == n)
            return true;
    // VEX and EVEX encoded vector instructions.
    return m.size() > 2 && m[0] == 'v' && m != "verr" && m != "verw";
}

// Splits a list separated by vertical bars and drops empty entries, so "a.o||b.o" yields two
// files.
std::vector<std::string> objectFiles(const char* list)
{
    std::vector<std::string> files;
    std::stringstream ss(list);
    std::string f;
    while (std::getline(ss, f, '|'))
        if (!f.empty())
            files.push_back(f);
    return files;
}

// Counts the post-SSE2 instructions in the disassembly of the objects.
int countPostSse2(const char* list, std::string* example)
{
    // A result of -1 means that a disassembly could not be started or ended with an error. It
    // fails both expectations of the test below, so a failed scan cannot pass as zero findings.
    int count = 0;
    for (const std::string& file : objectFiles(list)) {
        // Without the raw bytes, the mnemonic is the first word after the first tab of an
        // instruction line. The quotes keep a path with spaces in one piece.
        const std::string cmd = "objdump -d --no-show-raw-insn '" + file + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return -1;
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            // Headings and labels have no tab and are skipped.
            const char* tab = std::strchr(line, '\t');
            if (!tab)
                continue;
            std::stringstream ls(tab + 1);
            std::string m;
            ls >> m;
            if (isPostSse2(m)) {
                // Only the first hit is kept as the example; the caller may pass null if it needs
                // just the count.
                if (!count && example)
                    *example = file + ": " + line;
                ++count;
            }
        }
        if (pclose(p) != 0)
            return -1;
    }
    return count;
}

} // namespace

// The level-0 bodies run on processors without SSE3: their machine code holds
// no instruction of a later extension. The level-1 bodies do use SSE3, which
// shows that the scan sees such instructions.
TEST(FftLevelZero, BodiesContainNoInstructionBeyondSse2)
{
    // Without this skip a machine lacking objdump would report a failure, because the scan would
    // return -1.
    if (std::system("objdump --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "objdump not available";
    std::string example;
    EXPECT_EQ(countPostSse2(QOR_FFT_LEVEL_OBJECTS, &example), 0) << example;
    EXPECT_GT(countPostSse2(QOR_FFT_LEVEL1_OBJECTS, nullptr), 0);
}
#endif
