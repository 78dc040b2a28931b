#pragma once
// The layout network of one window: layout variables (constants or small
// value programs over other variables), the interned constants, the program
// evaluator and four queues of pending layout work. Made and owned by the
// root view's area; every area of the window refers to it. UI thread only.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CViewArea;

using CAreaQueue = CPoolList<CViewArea*>;

class CLayoutContext : public CCheckedObject {
public:
    static constexpr std::int32_t kChunkShift = 11;
    static constexpr std::int32_t kChunkSize = 1 << kChunkShift;
    static constexpr std::int32_t kMaxDepth = 200;
    static constexpr std::int32_t kStackSize = 256;

    enum Opcode : std::int32_t {
        kConst = 0,
        kDiv = 1,
        kSafeDiv = 2,
        kHalf = 3,
        kFloor = 4,
        kMax2 = 5,
        kMaxN = 6,
        kMin2 = 7,
        kClamp = 8,
        kSub = 9,
        kMul = 10,
        kAdd = 11,
        kRound = 12,
        kVar = 13,
    };

    struct Variable {
        double value = 0.0;
        CViewArea* owner = nullptr;
        CPoolList<std::int32_t> program;
        std::int32_t nextFree = -1;
        CPoolList<std::int32_t> dependants;
    };

    using Program = CPoolList<std::int32_t>;

    CLayoutContext() = default;
    CLayoutContext(const CLayoutContext&) = delete;
    CLayoutContext& operator=(const CLayoutContext&) = delete;
    ~CLayoutContext();

    // A fresh variable (value 0, no program) owned by `owner`; the entry
    // never moves while the context lives.
    std::int32_t allocVariable(CViewArea* owner, Variable*& entry);
    // Turns every variable computed from this one into a constant and puts
    // the entry on the free list (reused first).
    void freeVariable(std::int32_t index);

    // Installs the program and evaluates it; an identical program does nothing.
    void setProgram(std::int32_t index, const std::int32_t* words, std::int32_t count);
    void setProgram(std::int32_t index, const Program& program) { setProgram(index, program.begin(), program.count); }
    void clearProgram(std::int32_t index);
    // Makes the variable a constant holding x and propagates a change.
    void setValue(std::int32_t index, double x);

    std::int32_t internConstant(double x);
    double constant(std::int32_t index) const { return mConstants[index]; }
    std::int32_t constantCount() const { return mConstants.count; }

    Variable& entry(std::int32_t index) {
        return mChunks[index >> kChunkShift][index & (kChunkSize - 1)];
    }
    double value(std::int32_t index) { return entry(index).value; }
    std::int32_t capacity() const { return mChunks.count * kChunkSize; }

    // ---- queues (each area at most once per queue) ----
    void queueLayout(CViewArea* area) { queue(mLayoutQueue, area, kLayoutMark); }
    void queuePostLayout(CViewArea* area) { queue(mPostLayoutQueue, area, kPostLayoutMark); }
    void queueRepaint(CViewArea* area) { queue(mRepaintQueue, area, kRepaintMark); }
    void queueAreaUpdate(CViewArea* area) { queue(mAreaUpdateQueue, area, kAreaUpdateMark); }
    void removeObject(CViewArea* area);

    // The consumer takes the whole queue (null when none) and frees it with
    // freeQueue; later requests start a new one.
    CAreaQueue* takeLayoutQueue() { return take(mLayoutQueue, kLayoutMark); }
    CAreaQueue* takePostLayoutQueue() { return take(mPostLayoutQueue, kPostLayoutMark); }
    CAreaQueue* takeRepaintQueue() { return take(mRepaintQueue, kRepaintMark); }
    CAreaQueue* takeAreaUpdateQueue() { return take(mAreaUpdateQueue, kAreaUpdateMark); }
    const CAreaQueue* layoutQueue() const { return mLayoutQueue; }
    const CAreaQueue* postLayoutQueue() const { return mPostLayoutQueue; }
    const CAreaQueue* repaintQueue() const { return mRepaintQueue; }
    const CAreaQueue* areaUpdateQueue() const { return mAreaUpdateQueue; }
    static void freeQueue(CAreaQueue* queue);

private:
    void resizeTable(std::int32_t n);
    // Calls fn with the dependants list of every variable the program names.
    template <class Fn>
    void forEachReference(std::int32_t index, Fn fn);
    void unlink(std::int32_t index);
    void linkDependants(std::int32_t index);
    void evaluate(std::int32_t index, std::int32_t depth);
    void storeValue(std::int32_t index, std::int32_t depth, double x);
    // Runs the program; false when it leaves no single value or would
    // overflow the stack (logged).
    [[gnu::noinline]] bool run(std::int32_t index, double& result);
    // Each area marks the queues it stands in, so queueing never searches.
    static constexpr std::uint8_t kLayoutMark = 1;
    static constexpr std::uint8_t kPostLayoutMark = 2;
    static constexpr std::uint8_t kRepaintMark = 4;
    static constexpr std::uint8_t kAreaUpdateMark = 8;
    static void queue(CAreaQueue*& q, CViewArea* area, std::uint8_t mark);
    static CAreaQueue* take(CAreaQueue*& q, std::uint8_t mark);

    CPoolList<Variable*> mChunks;
    std::int32_t mFreeHead = -1;
    CPoolList<double> mConstants;
    CAreaQueue* mLayoutQueue = nullptr;
    CAreaQueue* mPostLayoutQueue = nullptr;
    CAreaQueue* mRepaintQueue = nullptr;
    CAreaQueue* mAreaUpdateQueue = nullptr;
};

}  // namespace qor
