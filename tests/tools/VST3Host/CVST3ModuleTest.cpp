// The product bundle loaded, used and unloaded again and again in one
// process, as a host that rescans or reloads its plug-ins does.
#include "CVST3Module.h"

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CHostEditorFrame.h"
#include "CHostPlugFrame.h"
#include "CHostPlugin.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "SanitizedBuild.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/vstspeaker.h"

// AddressSanitizer's leak check can run in the middle of the program.
#if defined(__SANITIZE_ADDRESS__)
#define QOR_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef QOR_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace qorhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The value of attribute `size` in the first element of `text` at or after
// `from` that opens with `tag` (-1 when there is none).
long long sizeAfter(const std::string& text, std::size_t from, const char* tag) {
    const std::size_t at = text.find(tag, from);
    if (at == std::string::npos) return -1;
    const std::size_t size = text.find("size=\"", at);
    return size == std::string::npos ? -1 : std::atoll(text.c_str() + size + 6);
}

// Bytes the process holds in heap blocks, over every arena (mallinfo2 sees
// only the main one, and the editor's threads allocate in their own): the
// memory the allocator took from the system, less what lies free in it,
// plus the blocks mapped on their own. -1 when the allocator cannot say.
long long heapInUse() {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (!out) return -1;
    const bool told = malloc_info(0, out) == 0;
    std::fclose(out);
    const std::string info(text ? text : "", length);
    std::free(text);
    // The process's totals follow the last arena.
    const std::size_t totals = info.rfind("</heap>");
    if (!told || totals == std::string::npos) return -1;
    const long long fast = sizeAfter(info, totals, "<total type=\"fast\"");
    const long long rest = sizeAfter(info, totals, "<total type=\"rest\"");
    const long long mapped = sizeAfter(info, totals, "<total type=\"mmap\"");
    const long long system = sizeAfter(info, totals, "<system type=\"current\"");
    if (fast < 0 || rest < 0 || mapped < 0 || system < 0) return -1;
    return system - fast - rest + mapped;
}

// One host session: load, an instance that processes a few blocks and
// shows its editor (which draws, scales its images and posts UI events),
// then everything released and the module unloaded.
void runSession() {
    CVST3Module module;
    std::string error;
    ASSERT_TRUE(module.load(QOR_PRODUCT_BUNDLE, error)) << error;
    {
        CHostPlugin plugin;
        ASSERT_TRUE(plugin.create(module.factory(), error)) << error;
        plugin.arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
        ASSERT_TRUE(plugin.start(48000.0, 512, false, false, error)) << error;
        const std::vector<double> tone(512, 0.5);
        for (int block = 0; block < 8; ++block) {
            for (int c = 0; c < plugin.inputChannels(0); ++c) plugin.setInput(0, c, tone.data(), 512);
            ASSERT_EQ(plugin.process(512), kResultOk);
        }
        IPlugView* view = plugin.controller()->createView(ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        ViewRect size;
        view->getSize(&size);
        {
            CHostEditorFrame frame(plugin.host());
            ASSERT_TRUE(frame.open(size.getWidth(), size.getHeight(), "reload", error)) << error;
            CHostPlugFrame plugFrame(&plugin.host());
            view->setFrame(&plugFrame);
            void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame.id()));
            EXPECT_EQ(view->attached(parent, kPlatformTypeX11EmbedWindowID), kResultOk);
            plugin.host().runFor(std::chrono::milliseconds(150));
            EXPECT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
        }
        view->release();
        plugin.stop();
        plugin.destroy();
    }
    EXPECT_TRUE(module.unload(error)) << error;
}

// Whatever a session leaves on the heap stays there for the life of the
// process: the module that could free it is gone. The first
// sessions may set up what a process keeps once (the display connection's
// and the C library's own tables); from then on each session has to give
// back what it took, or a host that rescans its plug-ins grows without end.
TEST(CVST3Module, ReloadingTheProductWithItsEditorKeepsNoHeapPerSession) {
    QOR_REQUIRE_X_DISPLAY();
    constexpr int kSessions = QOR_TEST_SANITIZED ? 3 : 6;
    constexpr int kSettled = 2;  // sessions before the heap is measured
    std::vector<long long> inUse;
    for (int session = 0; session < kSessions; ++session) {
        SCOPED_TRACE("session " + std::to_string(session + 1));
        runSession();
        if (HasFatalFailure()) return;
        inUse.push_back(heapInUse());
    }
#ifdef QOR_TEST_LEAK_CHECK
    // Blocks of an unloaded module are reachable from nothing: the leak
    // check sees each one (and lists where it was made).
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the sessions left blocks behind";
    return;
#endif
    if (QOR_TEST_SANITIZED) GTEST_SKIP() << "the sanitizer owns the heap";
    if (inUse.back() < 0) GTEST_SKIP() << "the C library does not describe its heap";
    std::string levels;
    for (long long bytes : inUse) levels += " " + std::to_string(bytes);
    // The caches a session fills hold about 200 KB; the allowance covers
    // the small blocks the C library keeps cached per thread (counted as in
    // use, they settle after a few more sessions).
    const long long growth = inUse.back() - inUse[kSettled - 1];
    EXPECT_LT(growth, 48 * 1024) << "heap in use after each session (bytes):" << levels;
}

}  // namespace
}  // namespace qorhost
