// The product's editor drawn by render threads: the same pixels as one
// thread draws, and no data race between the threads and the UI thread
// (the ThreadSanitizer build runs this file).
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ProductEditorHeadlessSupport.h"
#include "UI/Headless/GoldenTestSupport.h"

namespace qor {
namespace {

class EditorRenderThreads : public test::CHeadlessEditorFixture {
protected:
    // The first frame of a fresh editor after 3 s of signal, drawn with
    // `workers` render threads besides the UI thread.
    std::vector<std::uint8_t> compressingFrame(std::int32_t workers) {
        openHeadless();
        if (HasFatalFailure()) return {};
        input = Input::kNoiseAndBursts;
        advance(3000);
        EXPECT_EQ(frame(workers), "");
        EXPECT_EQ(faults(), "");
        std::vector<std::uint8_t> out = pixels();
        // The next editor needs the desktop's virtual clock, one per process.
        TearDown();
        SetUp();
        return out;
    }
};

TEST_F(EditorRenderThreads, ThreadedFramesEqualTheSingleThreadedOne) {
    const std::vector<std::uint8_t> single = compressingFrame(0);
    ASSERT_EQ(single.size(), 980u * 640u * 4u) << "the default window at scale 1";
    // The sanitizer builds' code, optimised less, draws the Release golden too.
    test::expectPixelsMatchGolden(single.data(), 980, 640, 980 * 4, "editor-compressing-s1");
    for (const std::int32_t workers : {1, 3}) {
        SCOPED_TRACE(workers);
        const std::vector<std::uint8_t> threaded = compressingFrame(workers);
        ASSERT_EQ(threaded.size(), single.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < single.size(); ++i) differing += (i % 4 != 3 && threaded[i] != single[i]);
        EXPECT_EQ(differing, 0u) << "channel values differ";
    }
}

}  // namespace
}  // namespace qor
