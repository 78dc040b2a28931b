/*
 * Checks how a filter key leads to a set of kernels, how those sets are kept per context, and how
 * the runner treats the buffers it is given. The first test pins names, state sizes and buffer
 * counts against a table. The second follows one workspace from its creation on demand to a full
 * set of keys. The third runs biquad kernels on real blocks and watches reference counts and
 * allocations.
 */
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"
#include "Audio/ZOLMA/ZOLMARunKernel.h"

namespace qor {
namespace {

TEST(CZOLMAFilterWorkspace, EachKeyNamesItsKernelsAndStateSize) {
    struct CCase {
        std::int32_t key;
        const char* init;
        const char* update;
        const char* process;
        std::int32_t stateBytes;
    };
    // Keys 9, 10 and 16 share their init and update kernels and differ in the process kernel, as
    // do keys 11 to 15. In the listed rows for keys 1, 4 and 8 the state takes 80 bytes per key
    // step plus 80: key 4 gives 4 * 80 + 80 = 400.
    const CCase cases[] = {
        {0, "ZOLMA_fltapf1_6i", "ZOLMA_fltapf1_6i", "ZOLMA_fltapf1_6", 144},
        {1, "ZOLMA_flthbf2i", "ZOLMA_flthbf2i", "ZOLMA_flthbf2", 160},
        {4, "ZOLMA_flthbf8i", "ZOLMA_flthbf8i", "ZOLMA_flthbf8", 400},
        {8, "ZOLMA_flthbf16i", "ZOLMA_flthbf16i", "ZOLMA_flthbf16", 720},
        {9, "ZOLMA_fltlphp1i", "ZOLMA_fltlphp1u", "ZOLMA_fltlp1", 128},
        {10, "ZOLMA_fltlphp1i", "ZOLMA_fltlphp1u", "ZOLMA_flthp1", 128},
        {11, "ZOLMA_fltbiqi", "ZOLMA_fltbiqu", "ZOLMA_fltbiqcommon", 224},
        {12, "ZOLMA_fltbiqi", "ZOLMA_fltbiqu", "ZOLMA_fltbiqlp", 224},
        {13, "ZOLMA_fltbiqi", "ZOLMA_fltbiqu", "ZOLMA_fltbiqhp", 224},
        {14, "ZOLMA_fltbiqi", "ZOLMA_fltbiqu", "ZOLMA_fltbiqbp", 224},
        {15, "ZOLMA_fltbiqi", "ZOLMA_fltbiqu", "ZOLMA_fltbiqnotch", 224},
        {16, "ZOLMA_fltlphp1i", "ZOLMA_fltlphp1u", "ZOLMA_flthp1g", 128},
    };
    CBlockBufferArena context;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.key);
        const ZOLMAKernelSet* set = CZOLMAFilterWorkspace::kernelSet(&context, c.key);
        // Stops here on a missing set, since the checks below read through the pointer.
        ASSERT_NE(set, nullptr);
        EXPECT_STREQ(set->init->name, c.init);
        EXPECT_STREQ(set->update->name, c.update);
        EXPECT_STREQ(set->process->name, c.process);
        EXPECT_EQ(set->stateBytes, c.stateBytes);
        // Init takes the state and the coefficients; process takes output, state and input.
        EXPECT_EQ(set->init->buffers, 2u);
        EXPECT_EQ(set->process->buffers, 3u);
    }
}

TEST(CZOLMAFilterWorkspace, SetsAreMadeOncePerContextAndKeptUnderKey65535) {
    CBlockBufferArena context;
    // Without a context there is no set, and the context's slot stays empty until the first get
    // creates the workspace.
    EXPECT_EQ(CZOLMAFilterWorkspace::kernelSet(nullptr, 11), nullptr);
    EXPECT_EQ(context.getObject(CZOLMAFilterWorkspace::kContextKey), nullptr);
    CZOLMAFilterWorkspace* workspace = CZOLMAFilterWorkspace::get(&context);
    // The literal pins the key's value, which a comparison through the constant would not do.
    EXPECT_EQ(context.getObject(65535), workspace);
    EXPECT_EQ(CZOLMAFilterWorkspace::get(&context), workspace);
    EXPECT_EQ(workspace->getContext(), &context);

    const ZOLMAKernelSet* first = workspace->getKernelSet(12);
    EXPECT_EQ(workspace->getKernelSet(12), first);
    EXPECT_EQ(CZOLMAFilterWorkspace::kernelSet(&context, 12), first);
    // Asks for keys 0 to 16, with 12 already made. A count of 17 therefore shows that 12 was not
    // made a second time.
    for (std::int32_t key = 0; key < 17; ++key) workspace->getKernelSet(key);
    EXPECT_EQ(workspace->getSetCount(), 17);
    // Callers hold plain pointers to sets, so adding further sets must not move the earlier ones.
    EXPECT_EQ(workspace->getKernelSet(12), first) << "sets stay where they are";
    // The keys just outside 0 to 16 give null and no set.
    EXPECT_EQ(workspace->getKernelSet(-1), nullptr);
    EXPECT_EQ(workspace->getKernelSet(17), nullptr);

    CBlockBufferArena other;
    EXPECT_NE(CZOLMAFilterWorkspace::kernelSet(&other, 12), first) << "each context has its own sets";
}

// The runner holds one more reference on each argument during the call and
// gives it back; its call record is recycled, so warm calls allocate nothing.
TEST(CZOLMAFilterWorkspace, RunnerBalancesReferencesAndRecyclesItsCallRecord) {
    CBlockBufferArena context;
    CBlockBufferRow* row = context.getRow(0);
    const ZOLMAKernelSet* set = CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kBiquad);
    double* state = allocBlockBuffer(row, set->stateBytes);
    // Sizes are in bytes: five doubles of 8 bytes make 40.
    double* coefficients = allocBlockBuffer(row, 5 * 8);
    double* in = allocBlockBuffer(row, 64 * 8);
    double* out = allocBlockBuffer(row, 64 * 8);
    const double c[5] = {0.5, 0.25, 0.125, 0.0, 0.0};
    for (int i = 0; i < 5; ++i) coefficients[i] = c[i];
    // A unit impulse: 1 at the first sample, 0 after it.
    for (int i = 0; i < 64; ++i) in[i] = i == 0 ? 1.0 : 0.0;

    // This first call runs before the counter exists, so whatever it allocates is not counted
    // below.
    runZOLMAKernel(&context, set->init, 5, 48000, state, coefficients);
    EXPECT_EQ(context.getExtraBlockCount(), 1);
    {
        // Covers 100 rounds of two calls. None of the 200 may allocate, and the extra block count
        // must still be 1 afterwards.
        test::CAllocationCounter counter;
        for (int round = 0; round < 100; ++round) {
            runZOLMAKernel(&context, set->update, 5, 48000, state, coefficients);
            runZOLMAKernel(&context, set->process, 64, 0.0, out, state, in);
        }
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(context.getExtraBlockCount(), 1);
    // One reference is left on each block, the test's own from allocBlockBuffer. Releasing it
    // below hands the blocks back before the lists are checked.
    for (double* b : {state, coefficients, in, out}) EXPECT_EQ(blockBufferRefCount(b), 1);
    for (double* b : {state, coefficients, in, out}) releaseBlockBuffer(b);
    EXPECT_TRUE(context.listsAreSound());
}

}  // namespace
}  // namespace qor
