#include "UI/CLayoutContext.h"

#include <gtest/gtest.h>

#include <vector>

#include "LayoutTestSupport.h"

namespace qor {
namespace {

using test::setWords;
using Op = CLayoutContext::Opcode;

struct ContextFixture {
    CLayoutContext ctx;
    std::int32_t alloc() {
        CLayoutContext::Variable* e = nullptr;
        return ctx.allocVariable(nullptr, e);
    }
    std::int32_t k(double x) { return ctx.internConstant(x); }
};

TEST(CLayoutContext, VariablesComeOutAscendingAndFreedOnesAreReusedLastFreedFirst) {
    ContextFixture f;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f.alloc(), i);
    f.ctx.freeVariable(5);
    f.ctx.freeVariable(9);
    EXPECT_EQ(f.alloc(), 9);
    EXPECT_EQ(f.alloc(), 5);
    EXPECT_EQ(f.alloc(), 12);
}

TEST(CLayoutContext, EntriesStayPutWhenTheTableGrowsByChunks) {
    ContextFixture f;
    CLayoutContext::Variable* first = nullptr;
    const std::int32_t i0 = f.ctx.allocVariable(nullptr, first);
    f.ctx.setValue(i0, 7.0);
    for (int i = 1; i < CLayoutContext::kChunkSize + 10; ++i) f.alloc();
    EXPECT_EQ(f.ctx.capacity(), 2 * CLayoutContext::kChunkSize);
    EXPECT_EQ(first, &f.ctx.entry(i0));
    EXPECT_EQ(first->value, 7.0);
}

TEST(CLayoutContext, ConstantsAreInternedWithinRelativeTolerance) {
    ContextFixture f;
    const std::int32_t a = f.k(999999);
    EXPECT_EQ(f.k(1000000), a);
    const std::int32_t zero = f.k(0);
    EXPECT_NE(zero, a);
    EXPECT_EQ(f.k(0), zero);
    EXPECT_NE(f.k(1e-12), zero) << "0 merges only with 0";
    EXPECT_EQ(f.ctx.constantCount(), 3);
}

TEST(CLayoutContext, OpcodesComputeTheirValues) {
    struct Case {
        const char* name;
        std::vector<double> consts;  // pushed in order
        std::vector<std::int32_t> ops;
        double expected;
    };
    const Case cases[] = {
        {"max of none", {0}, {Op::kMaxN}, 0},
        {"max of three", {2, -5, 7, 3}, {Op::kMaxN}, 7},
        {"max floors at -1e20", {-1e30, -2e30, -3e30, 3}, {Op::kMaxN}, -1e20},
        {"safe division by zero", {6, 0, 42}, {Op::kSafeDiv}, 42},
        {"safe division by a tiny divisor", {3, 1e-300, 42}, {Op::kSafeDiv}, 3e300},
        {"clamp with crossed bounds", {100, 10, 5}, {Op::kClamp}, 5},
        {"clamp low", {-4, 10, 50}, {Op::kClamp}, 10},
        {"round up", {2.5}, {Op::kRound}, 3},
        {"round down", {-2.5}, {Op::kRound}, -3},
        {"half", {7}, {Op::kHalf}, 3.5},
        {"floor", {-1.5}, {Op::kFloor}, -2},
        {"sub then mul", {10, 4, 3}, {Op::kMul, Op::kSub}, -2},
        {"min", {3, 9}, {Op::kMin2}, 3},
        {"max", {3, 9}, {Op::kMax2}, 9},
        {"divide", {9, 3}, {Op::kDiv}, 3},
        {"add", {9, 3}, {Op::kAdd}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextFixture f;
        const std::int32_t v = f.alloc();
        f.ctx.setValue(v, -123);
        std::vector<std::int32_t> words;
        for (double x : c.consts) {
            words.push_back(Op::kConst);
            words.push_back(f.k(x));
        }
        words.insert(words.end(), c.ops.begin(), c.ops.end());
        f.ctx.setProgram(v, words.data(), static_cast<std::int32_t>(words.size()));
        EXPECT_DOUBLE_EQ(f.ctx.value(v), c.expected);
    }
}

TEST(CLayoutContext, ResultsThatAreNotFiniteOrNotSingleAreNotStored) {
    ContextFixture f;
    const std::int32_t v = f.alloc();
    f.ctx.setValue(v, 5);
    setWords(f.ctx, v, {Op::kConst, f.k(1), Op::kConst, f.k(0), Op::kDiv});
    EXPECT_EQ(f.ctx.value(v), 5) << "division by zero keeps the previous value";
    setWords(f.ctx, v, {Op::kConst, f.k(1), Op::kConst, f.k(2)});
    EXPECT_EQ(f.ctx.value(v), 5) << "two values left";
    setWords(f.ctx, v, {Op::kAdd});
    EXPECT_EQ(f.ctx.value(v), 5) << "stack underflow";
}

TEST(CLayoutContext, ChangesPropagateAndIdenticalProgramsDoNotRecompute) {
    ContextFixture f;
    const std::int32_t a = f.alloc(), b = f.alloc(), c = f.alloc();
    setWords(f.ctx, b, {Op::kVar, a, Op::kVar, a, Op::kAdd});
    setWords(f.ctx, c, {Op::kVar, b, Op::kConst, f.k(1), Op::kAdd});
    EXPECT_EQ(f.ctx.entry(a).dependants.count, 1) << "referenced twice, listed once";
    f.ctx.setValue(a, 3);
    EXPECT_EQ(f.ctx.value(b), 6);
    EXPECT_EQ(f.ctx.value(c), 7);
    // A stale value must survive re-setting the same program: nothing evaluates.
    f.ctx.entry(c).value = 100;
    setWords(f.ctx, c, {Op::kVar, b, Op::kConst, f.k(1), Op::kAdd});
    EXPECT_EQ(f.ctx.value(c), 100);
    f.ctx.setProgram(a, nullptr, 0);
    EXPECT_EQ(f.ctx.value(a), 3) << "an empty program over an empty one does nothing";
}

TEST(CLayoutContext, FreeingAVariableFreezesWhatWasComputedFromIt) {
    ContextFixture f;
    const std::int32_t a = f.alloc(), b = f.alloc(), other = f.alloc();
    const std::int32_t c = f.alloc(), d = f.alloc();
    setWords(f.ctx, b, {Op::kVar, a, Op::kVar, other, Op::kAdd});
    setWords(f.ctx, c, {Op::kVar, a, Op::kVar, other, Op::kMul});
    setWords(f.ctx, d, {Op::kVar, other, Op::kVar, a, Op::kSub});
    f.ctx.setValue(a, 2);
    f.ctx.setValue(other, 1);
    EXPECT_EQ(f.ctx.value(b), 3);
    f.ctx.freeVariable(a);
    f.ctx.setValue(other, 10);
    for (std::int32_t v : {b, c, d}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(f.ctx.entry(v).program.count, 0) << "every dependant becomes a constant";
    }
    EXPECT_EQ(f.ctx.value(b), 3);
    EXPECT_EQ(f.ctx.value(c), 2);
    EXPECT_EQ(f.ctx.value(d), -1);
    EXPECT_EQ(f.ctx.entry(other).dependants.count, 0);
}

TEST(CLayoutContext, ACycleStopsAtDepth200WithOneLogLine) {
    test::CLogCapture log;
    ContextFixture f;
    const std::int32_t a = f.alloc(), b = f.alloc();
    const std::int32_t one = f.k(1);
    setWords(f.ctx, a, {Op::kVar, b, Op::kConst, one, Op::kAdd});
    EXPECT_EQ(f.ctx.value(a), 1);
    setWords(f.ctx, b, {Op::kVar, a, Op::kConst, one, Op::kAdd});
    EXPECT_EQ(log.countContaining("Too many recursions (level 201)"), 1);
    EXPECT_EQ(log.lines.size(), 1u);
    // b is stored at depths 1, 3, ..., 199 (value depth + 1), a at 2, ..., 200.
    EXPECT_EQ(f.ctx.value(b), 200);
    EXPECT_EQ(f.ctx.value(a), 201);
}

TEST(CLayoutContext, AProgramThatWouldOverflowTheStackIsRefusedWithOneLine) {
    test::CLogCapture log;
    ContextFixture f;
    const std::int32_t v = f.alloc();
    f.ctx.setValue(v, 9);
    std::vector<std::int32_t> words;
    for (int i = 0; i < CLayoutContext::kStackSize + 1; ++i) {
        words.push_back(Op::kConst);
        words.push_back(f.k(1));
    }
    words.push_back(Op::kConst);
    words.push_back(f.k(CLayoutContext::kStackSize + 1));
    words.push_back(Op::kMaxN);
    f.ctx.setProgram(v, words.data(), static_cast<std::int32_t>(words.size()));
    EXPECT_EQ(f.ctx.value(v), 9);
    EXPECT_EQ(log.lines.size(), 1u);
    // Exactly full is fine: 255 values and the count.
    words.assign({});
    for (int i = 0; i < CLayoutContext::kStackSize - 1; ++i) {
        words.push_back(Op::kConst);
        words.push_back(f.k(2));
    }
    words.push_back(Op::kConst);
    words.push_back(f.k(CLayoutContext::kStackSize - 1));
    words.push_back(Op::kMaxN);
    f.ctx.setProgram(v, words.data(), static_cast<std::int32_t>(words.size()));
    EXPECT_EQ(f.ctx.value(v), 2);
}

TEST(CLayoutContext, QueuesHoldEachAreaOnceAndTakingStartsAFreshQueue) {
    test::CAreaTree t(10, 10);
    t.layout();
    CLayoutContext& ctx = *t.root->context;
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    CViewArea* b = t.add(t.root, CViewArea::kTop);
    CViewArea* c = t.add(t.root, CViewArea::kTop);
    CViewArea* never = t.add(t.root, CViewArea::kTop);
    CLayoutContext::freeQueue(ctx.takeLayoutQueue());
    CLayoutContext::freeQueue(ctx.takeRepaintQueue());
    ctx.queueLayout(a);
    ctx.queueLayout(b);
    ctx.queueLayout(a);
    ctx.queueLayout(c);
    ctx.queueRepaint(b);
    ctx.removeObject(b);
    ctx.removeObject(never);
    ASSERT_NE(ctx.layoutQueue(), nullptr);
    EXPECT_EQ(ctx.layoutQueue()->count, 2);
    EXPECT_EQ((*ctx.layoutQueue())[0], a);
    EXPECT_EQ((*ctx.layoutQueue())[1], c);
    EXPECT_EQ(ctx.repaintQueue()->count, 0);
    CAreaQueue* taken = ctx.takeLayoutQueue();
    EXPECT_EQ(ctx.layoutQueue(), nullptr);
    ctx.queueLayout(a);
    EXPECT_EQ(ctx.layoutQueue()->count, 1);
    CLayoutContext::freeQueue(taken);
}

}  // namespace
}  // namespace qor
