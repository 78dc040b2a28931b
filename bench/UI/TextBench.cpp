// The text wrapper on 200 word-wrapped paragraphs of 80 characters each:
// a full layout, and the relayout after one paragraph was edited (which
// parses that paragraph alone and restacks).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "Core/CObject.h"
#include "UI/CTextWrapper.h"
#include "UI/TextTestSupport.h"

namespace {

using qor::CTextWrapper;

// Times the text wrapper through one fixture that installs a shared root object, loads the text
// resources and lays out generated paragraphs before timing starts. Both benchmarks then change
// something, call layout() and keep textHeight observable, so the layout work can't be optimized
// away. They differ only in whether everything or one paragraph is made stale.
struct TextSetup {
    TextSetup() {
        shared = new qor::CObject;
        shared->attachEventRouter(nullptr);
        qor::CObject::setSharedRoot(shared);
        if (!qor::test::loadTextResources().empty()) std::abort();
        wrapper.textAlignment = CTextWrapper::kJustify;
        wrapper.setTextWrapped(true);
        wrapper.setAvailableWidth(240);
        if (wrapper.setFontObject(qor::test::textFont()) != nullptr) std::abort();
        for (int p = 0; p < 200; ++p) wrapper.addParagraph(paragraph(p).c_str());
        wrapper.layout();
    }
    ~TextSetup() {
        // The wrapper member is destroyed only after this body ends, when the shared root is
        // already released, so its paragraphs are cleared first.
        wrapper.clear();
        qor::CObject::setSharedRoot(nullptr);
        shared->release();
    }
    // Words of 2 to 9 letters, cut to 80 characters.
    static std::string paragraph(int seed) {
        std::string text;
        unsigned state = 2166136261u ^ static_cast<unsigned>(seed);
        // The last word may overshoot: from 79 characters, nine letters and a space reach 89,
        // hence the cut below.
        while (text.size() < 80) {
            state = state * 1664525u + 1013904223u;
            const int length = 2 + static_cast<int>((state >> 24) % 8);
            for (int i = 0; i < length; ++i) text += static_cast<char>('a' + (state >> (i * 3)) % 26);
            text += ' ';
        }
        return text.substr(0, 80);
    }
    qor::CObject* shared = nullptr;
    CTextWrapper wrapper;
};

void BM_TextWrapperFullLayout(benchmark::State& state) {
    TextSetup setup;
    for (auto _ : state) {
        setup.wrapper.requestRelayout();
        setup.wrapper.layout();
        benchmark::DoNotOptimize(setup.wrapper.textHeight);
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_TextWrapperFullLayout)->Unit(benchmark::kMicrosecond);

void BM_TextWrapperRelayoutAfterOneEdit(benchmark::State& state) {
    TextSetup setup;
    const std::string texts[2] = {TextSetup::paragraph(1000), TextSetup::paragraph(1001)};
    int flip = 0;
    for (auto _ : state) {
        // flip goes 1, 0, 1, so no iteration sets the text already in place.
        setup.wrapper.setParagraphText(100, texts[flip ^= 1].c_str());
        setup.wrapper.layout();
        benchmark::DoNotOptimize(setup.wrapper.textHeight);
    }
}
BENCHMARK(BM_TextWrapperRelayoutAfterOneEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
