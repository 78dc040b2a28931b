/*
 * Times four string operations on qor::CString and std::string: appending characters, appending
 * words, comparing and finding. Inputs are prepared before the timed loop, while the append
 * benchmarks start from an empty string in each pass, so growing the buffer is part of what they
 * measure. Comparing and finding work on texts from sampleText, arranged so that the answer lies
 * at the very end and the whole text has to be covered. Finding is also timed on 32-bit
 * characters.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "Core/CString.h"

namespace {

// The same operations on the framework string and on std::string, so the
// two can be read side by side. Texts are 8-bit, which is what names,
// paths and attribute values almost always are.

std::string sampleText(int n) {
    std::string s;
    // Pieces are 29 characters long while the counter has one digit, so a text of 64 takes three
    // pieces, 87 characters, and is then cut. The counter keeps the text from being a plain
    // repetition.
    for (int i = 0; s.size() < static_cast<std::size_t>(n); ++i) s.append("lorem ipsum dolor sit amet ").append(std::to_string(i)).append(" ");
    s.resize(static_cast<std::size_t>(n));
    return s;
}

// Building a text one character at a time (as the text readers do).
void BM_AppendCharCString(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        qor::CString s;
        // The letters cycle through a to z, so index 27 appends b again.
        for (int i = 0; i < n; ++i) s.appendChar(static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(s.data());
    }
    // Items are characters, so the rates for 16 and 1024 can be compared directly.
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_AppendCharStd(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Joining words (message formatting, full object names).
void BM_AppendTextCString(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const qor::CString word("segment.");
    for (auto _ : state) {
        qor::CString s;
        // The word has 8 characters, so 256 rounds build a text of 2048.
        for (int i = 0; i < n; ++i) s += word;
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_AppendTextStd(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const std::string word("segment.");
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < n; ++i) s += word;
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Ordering attribute names in a map: keys that share a long prefix.
void BM_CompareCString(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::string a = sampleText(n);
    std::string b = a;
    // Only the last character differs and the lengths are equal, so neither the length nor an
    // early mismatch can settle the order. With 16 characters the first 15 match and the final o
    // becomes p. The text must not be empty, because back() needs a character.
    b.back() = static_cast<char>(b.back() + 1);
    const qor::CString x(a.c_str());
    const qor::CString y(b.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(x.compare(y));
    state.SetBytesProcessed(state.iterations() * n);
}

void BM_CompareStd(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const std::string x = sampleText(n);
    std::string y = x;
    y.back() = static_cast<char>(y.back() + 1);
    for (auto _ : state) benchmark::DoNotOptimize(x.compare(y));
    state.SetBytesProcessed(state.iterations() * n);
}

// Looking for a word near the end of a text.
void BM_FindCString(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    // The filler contains no letter n, so the first possible match is the real one, starting at
    // index n.
    const qor::CString hay((sampleText(n) + "needle").c_str());
    const qor::CString needle("needle");
    for (auto _ : state) benchmark::DoNotOptimize(hay.find(needle, 0));
    // Counts the n filler characters passed over, not the six of the word itself.
    state.SetBytesProcessed(state.iterations() * n);
}

void BM_FindStd(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const std::string hay = sampleText(n) + "needle";
    const std::string needle("needle");
    for (auto _ : state) benchmark::DoNotOptimize(hay.find(needle, 0));
    state.SetBytesProcessed(state.iterations() * n);
}

// The 32-bit form has no library search to lean on.
void BM_FindWideCString(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    qor::CString hay((sampleText(n) + "needle").c_str());
    // Both strings are widened before the loop, so the conversion is not timed and the search runs
    // on two operands of the same width.
    hay.widen(hay.length());
    qor::CString needle("needle");
    needle.widen(needle.length());
    for (auto _ : state) benchmark::DoNotOptimize(hay.find(needle, 0));
    state.SetBytesProcessed(state.iterations() * n);
}

void BM_FindWideStd(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const std::string narrow = sampleText(n) + "needle";
    // Copies character by character into 32-bit units; the text is plain ASCII, so the values stay
    // the same.
    const std::u32string hay(narrow.begin(), narrow.end());
    const std::u32string needle(U"needle");
    for (auto _ : state) benchmark::DoNotOptimize(hay.find(needle, 0));
    // Still n, although each character now takes four bytes, so the figure reads as characters per
    // second and lines up with the 8-bit search.
    state.SetBytesProcessed(state.iterations() * n);
}

// Each pair shares its operation name and arguments and differs only in the last part, so a name
// filter such as String/find/ picks both sides.
BENCHMARK(BM_AppendCharCString)->Name("String/appendChar/qor")->Arg(16)->Arg(1024);
BENCHMARK(BM_AppendCharStd)->Name("String/appendChar/std")->Arg(16)->Arg(1024);
BENCHMARK(BM_AppendTextCString)->Name("String/appendText/qor")->Arg(4)->Arg(256);
BENCHMARK(BM_AppendTextStd)->Name("String/appendText/std")->Arg(4)->Arg(256);
BENCHMARK(BM_CompareCString)->Name("String/compare/qor")->Arg(16)->Arg(1024);
BENCHMARK(BM_CompareStd)->Name("String/compare/std")->Arg(16)->Arg(1024);
BENCHMARK(BM_FindCString)->Name("String/find/qor")->Arg(64)->Arg(4096);
BENCHMARK(BM_FindStd)->Name("String/find/std")->Arg(64)->Arg(4096);
BENCHMARK(BM_FindWideCString)->Name("String/findWide/qor")->Arg(64)->Arg(4096);
BENCHMARK(BM_FindWideStd)->Name("String/findWide/std")->Arg(64)->Arg(4096);

}  // namespace
