// Presenting finished pixels to an X window: shared memory against plain
// PutImage strips, for a whole editor frame and one dirty tile. Runs on an
// Xvfb of its own (or $DISPLAY); skipped without either.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "Platform/X11/X11ImagePresenter.h"
#include "Platform/X11/XvfbTestSupport.h"

namespace {

using qor::platform::X11ImagePresenter;

// Runs one case from connection to teardown: it opens a window, sends one untimed frame, then
// times put followed by finish. Each early exit reports a skip, so a machine without a display
// yields no figures.
void present(benchmark::State& state, X11ImagePresenter::Mode mode, std::int32_t w, std::int32_t h) {
    if (qor::test::testDisplay().empty()) {
        state.SkipWithError("no X display (Xvfb)");
        return;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the failed connection is still disconnected.
    if (xcb_connection_has_error(c)) {
        state.SkipWithError("cannot connect to the X display");
        xcb_disconnect(c);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // The window covers the larger case, so the 64 x 64 tile lands wholly inside its top left
    // corner.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1000, 600, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, window);
    // Four bytes a pixel: 2,400,000 for the frame, 16,384 for the tile.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
    {
        // The inner block ends the presenter before its window and connection go away.
        X11ImagePresenter presenter(c, window, mode);
        // This first frame keeps one-time costs out of the timing and comes before the question
        // about shared memory.
        presenter.put(pixels.data(), w * 4, 0, 0, w, h);
        presenter.finish();
        // Without this check, kAuto could report another path's time under the shared memory name.
        if (mode == X11ImagePresenter::Mode::kAuto && !presenter.usesSharedMemory()) {
            state.SkipWithError("the server offers no shared memory");
        } else {
            for (auto _ : state) {
                presenter.put(pixels.data(), w * 4, 0, 0, w, h);
                // Until the server has copied them: the pixels are on screen.
                presenter.finish();
            }
            state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
        }
    }
    xcb_destroy_window(c, window);
    xcb_disconnect(c);
}

void BM_PresentFrame1000x600SharedMemory(benchmark::State& state) {
    present(state, X11ImagePresenter::Mode::kAuto, 1000, 600);
}
void BM_PresentFrame1000x600PutImage(benchmark::State& state) {
    present(state, X11ImagePresenter::Mode::kPutImage, 1000, 600);
}
void BM_PresentTile64x64SharedMemory(benchmark::State& state) { present(state, X11ImagePresenter::Mode::kAuto, 64, 64); }
void BM_PresentTile64x64PutImage(benchmark::State& state) {
    present(state, X11ImagePresenter::Mode::kPutImage, 64, 64);
}

BENCHMARK(BM_PresentFrame1000x600SharedMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentFrame1000x600PutImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentTile64x64SharedMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentTile64x64PutImage)->Unit(benchmark::kMicrosecond);

}  // namespace
