// The layout engine on a 200-view tree: four docked panels, each with seven
// sub-panels (docked or inline), each holding a row of six inline leaves.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Core/CError.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

namespace {

using qor::CViewArea;

// Builds the tree in its constructor and then lays it out through pass. Below the root stand 4
// panels, 28 sub-panels and 168 leaves, 200 views in all. leaves holds the innermost ones in
// creation order, so a benchmark can pick one by index.
struct Tree {
    Tree() {
        root = make(nullptr, CViewArea::kFull);
        root->setFixedWidth(1200);
        root->setFixedHeight(800);
        const std::int32_t panels[] = {CViewArea::kTop, CViewArea::kBottom, CViewArea::kLeft, CViewArea::kFull};
        for (std::int32_t kind : panels) {
            CViewArea* panel = make(root, kind);
            panel->setInnerBorderLeft(4);
            panel->setInnerBorderTop(4);
            // The full panel keeps its default sizing; only the three docked ones are made
            // compact.
            if (kind != CViewArea::kFull) {
                panel->setWidthCompact();
                panel->setHeightCompact();
            }
            for (int s = 0; s < 7; ++s) {
                CViewArea* sub = make(panel, s < 3 ? CViewArea::kTop : CViewArea::kInline);
                sub->setWidthCompact();
                sub->setHeightCompact();
                sub->setOuterBorderLeft(2);
                for (int l = 0; l < 6; ++l) {
                    CViewArea* leaf = make(sub, CViewArea::kInline);
                    leaf->setFixedWidth(20 + l);
                    leaf->setFixedHeight(16);
                    leaves.push_back(leaf);
                }
            }
        }
    }
    ~Tree() {
        // Parents are made before their children, so deleting in reverse frees each child ahead of
        // its parent. The handlers are members and go only after this body, so they outlive the
        // areas that point to them.
        for (auto it = areas.rbegin(); it != areas.rend(); ++it) delete *it;
    }
    CViewArea* make(CViewArea* parent, std::int32_t kind) {
        // The area gets a raw pointer to its handler. The handler sits behind a unique_ptr, so
        // that pointer stays good when the vector grows.
        handlers.push_back(std::make_unique<qor::CViewAreaUpdateHandler>());
        auto* a = new CViewArea(handlers.back().get(), parent, false);
        a->setPlacement(kind);
        areas.push_back(a);
        return a;
    }
    void pass() {
        qor::CError* e = root->updateLayout();
        if (e) qor::CError::printAndDestroy(e);
        // Nothing here paints, so the queue is taken from the context and freed after each pass.
        qor::CLayoutContext::freeQueue(root->context->takeRepaintQueue());
    }
    CViewArea* root = nullptr;
    std::vector<CViewArea*> areas;
    std::vector<CViewArea*> leaves;
    std::vector<std::unique_ptr<qor::CViewAreaUpdateHandler>> handlers;
};

// Building and deleting the tree happen with the clock stopped, so only the pass over a fresh tree
// counts.
void BM_LayoutFirstPass(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        tree->pass();
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["views"] = 200;
}
BENCHMARK(BM_LayoutFirstPass)->Unit(benchmark::kMicrosecond);

void BM_LayoutOneWidthChange(benchmark::State& state) {
    Tree tree;
    tree.pass();
    // Leaf 100 is the fifth leaf of the third sub-panel in the left panel: 100 = 16 * 6 + 4, and
    // 16 = 2 * 7 + 2.
    CViewArea* leaf = tree.leaves[100];
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        // The width goes 40, 22, 40 and so on from a built width of 24, so each pass has a real
        // change to handle.
        leaf->setFixedWidth(wide ? 40 : 22);
        tree.pass();
    }
}
BENCHMARK(BM_LayoutOneWidthChange)->Unit(benchmark::kMicrosecond);

void BM_LayoutWindowScaleChange(benchmark::State& state) {
    Tree tree;
    tree.pass();
    bool big = false;
    for (auto _ : state) {
        big = !big;
        // The scale alternates between 1.5 and 1.0, so no iteration repeats the value of the one
        // before.
        tree.root->setWindowScale(big ? 1.5 : 1.0, 1.0);
        tree.pass();
    }
}
BENCHMARK(BM_LayoutWindowScaleChange)->Unit(benchmark::kMicrosecond);

}  // namespace
