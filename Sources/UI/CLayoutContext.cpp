/*
 * Keeps values that depend on one another up to date by running small stack programs again when an
 * input changes. Each variable lists the variables whose programs read it; setProgram and setValue
 * keep those links and push a change depth-first through evaluate, run and storeValue. The links
 * are found by reading the program's words, so a program has to be unlinked before it is cleared
 * or replaced. A changed variable with an owner puts that area on the area update queue, which
 * waits like the other queues until a consumer takes it.
 */
#include "UI/CLayoutContext.h"

#include <cmath>
#include <new>

#include "Core/CConsole.h"
#include "Core/CQorMemAllocator.h"
#include "UI/CViewArea.h"
#include "UI/LayoutMath.h"

namespace qor {

CLayoutContext::~CLayoutContext() {
    for (std::int32_t c = mChunks.count - 1; c >= 0; --c) {
        Variable* chunk = mChunks[c];
        // The variables were built in place in a raw block, so each destructor has to be called by
        // hand before the block goes back.
        for (std::int32_t i = 0; i < kChunkSize; ++i) chunk[i].~Variable();
        CQorMemAllocator::free(chunk);
    }
    freeQueue(mLayoutQueue);
    freeQueue(mPostLayoutQueue);
    freeQueue(mRepaintQueue);
    freeQueue(mAreaUpdateQueue);
}

void CLayoutContext::resizeTable(std::int32_t n) {
    // Rounds up to whole chunks: with 2048 entries a chunk, n = 2049 gives (2049 + 2047) / 2048 =
    // 2.
    const std::int32_t chunks = (n + kChunkSize - 1) / kChunkSize;
    while (mChunks.count < chunks) {
        // A chunk is far above the pool's classes: one system block that never moves.
        auto* chunk = static_cast<Variable*>(CQorMemAllocator::alloc(sizeof(Variable) * kChunkSize));
        const std::int32_t base = mChunks.count * kChunkSize;
        for (std::int32_t i = 0; i < kChunkSize; ++i) new (&chunk[i]) Variable();
        // Fresh entries go on the free list in ascending order, ahead of older
        // free entries (there are none when the table has to grow).
        for (std::int32_t i = kChunkSize - 1; i >= 0; --i) {
            chunk[i].nextFree = mFreeHead;
            mFreeHead = base + i;
        }
        mChunks.append(chunk);
    }
}

std::int32_t CLayoutContext::allocVariable(CViewArea* owner, Variable*& out) {
    // A head of -1 means that no entry is free; asking for one more entry than there are adds a
    // whole chunk and fills the free list again.
    if (mFreeHead < 0) resizeTable(capacity() + 1);
    const std::int32_t index = mFreeHead;
    Variable& v = entry(index);
    mFreeHead = v.nextFree;
    v.value = 0.0;
    v.owner = owner;
    v.program.clear();
    v.dependants.clear();
    v.nextFree = -1;
    out = &v;
    return index;
}

void CLayoutContext::freeVariable(std::int32_t index) {
    Variable& v = entry(index);
    // Unlinking a dependant takes it out of this very list.
    while (v.dependants.count > 0) {
        const std::int32_t d = v.dependants[v.dependants.count - 1];
        unlink(d);
        entry(d).program.clear();
        // Makes sure that each pass shortens the list, so the loop ends even if unlink left d at
        // its end.
        if (v.dependants.count > 0 && v.dependants[v.dependants.count - 1] == d) v.dependants.removeAt(v.dependants.count - 1);
    }
    // Finds the inputs by reading the program, so it has to run before the clear; otherwise their
    // lists would keep an index that the next allocVariable hands out again.
    unlink(index);
    v.program.clear();
    v.program.array.release();
    v.dependants.clear();
    v.dependants.array.release();
    v.value = 0.0;
    v.owner = nullptr;
    v.nextFree = mFreeHead;
    mFreeHead = index;
}

namespace {

// Position of `value` searching from the end: the newest links are the ones
// most often undone (a tree is torn down in reverse), which keeps long lists
// such as the window scale's dependants cheap.
std::int32_t lastIndexOf(const CPoolList<std::int32_t>& list, std::int32_t value) {
    for (std::int32_t i = list.count - 1; i >= 0; --i) {
        if (list[i] == value) return i;
    }
    return -1;
}

}  // namespace

template <class Fn>
void CLayoutContext::forEachReference(std::int32_t index, Fn fn) {
    const Program& p = entry(index).program;
    const std::int32_t n = p.count;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t op = p[i];
        if (op == kConst) {
            // The operand is stepped over so that it is not taken for an opcode: in the words 0,
            // 13, 13, 5 the first 13 is a constant's index and only the second is kVar, naming
            // variable 5.
            ++i;
        } else if (op == kVar && i + 1 < n) {
            const std::int32_t var = p[++i];
            // An index outside the table is passed over here; run refuses such a program.
            if (var >= 0 && var < capacity()) fn(entry(var).dependants);
        }
    }
}

void CLayoutContext::unlink(std::int32_t index) {
    forEachReference(index, [index](CPoolList<std::int32_t>& deps) { deps.removeAt(lastIndexOf(deps, index)); });
}

// The program is not linked yet and only this variable is appended while it
// links, so a variable named twice already ends its list with this index.
void CLayoutContext::linkDependants(std::int32_t index) {
    forEachReference(index, [index](CPoolList<std::int32_t>& deps) {
        if (deps.count == 0 || deps[deps.count - 1] != index) deps.append(index);
    });
}

void CLayoutContext::setProgram(std::int32_t index, const std::int32_t* words, std::int32_t count) {
    Variable& v = entry(index);
    // The same words again, or no words over an empty program, leave the links and the value
    // alone.
    if (v.program.count == count) {
        bool same = count > 0;
        for (std::int32_t i = 0; same && i < count; ++i) same = v.program[i] == words[i];
        if (same || count == 0) return;
    }
    // The old links have to go while the old words still stand, and the new ones can be made only
    // after the new words are in.
    unlink(index);
    v.program.clear();
    for (std::int32_t i = 0; i < count; ++i) v.program.append(words[i]);
    linkDependants(index);
    // An empty or failing program leaves the former value in place, because run then returns
    // false.
    evaluate(index, 0);
}

void CLayoutContext::clearProgram(std::int32_t index) {
    unlink(index);
    entry(index).program.clear();
}

void CLayoutContext::setValue(std::int32_t index, double x) {
    // Comes before the comparison, so the variable becomes a constant even when x does not differ
    // from its value.
    clearProgram(index);
    Variable& v = entry(index);
    if (!layout::differs(v.value, x)) return;
    v.value = x;
    for (std::int32_t i = 0; i < v.dependants.count; ++i) evaluate(v.dependants[i], 0);
    if (v.owner) queueAreaUpdate(v.owner);
}

void CLayoutContext::storeValue(std::int32_t index, std::int32_t depth, double x) {
    Variable& v = entry(index);
    if (!layout::differs(v.value, x)) return;
    // Ends cycles that never settle. Two variables that each add 1 to the other are stored in turn
    // at levels 1 to 200; at level 201 the value is logged and dropped.
    if (depth > kMaxDepth) {
        CConsole::printLine("Too many recursions (level %i)", static_cast<int>(depth));
        return;
    }
    v.value = x;
    // The list may grow while dependants run (never shrinks), so index it.
    for (std::int32_t i = 0; i < v.dependants.count; ++i) evaluate(v.dependants[i], depth);
    if (v.owner) queueAreaUpdate(v.owner);
}

void CLayoutContext::evaluate(std::int32_t index, std::int32_t depth) {
    double result = 0.0;
    // The evaluator's stack is gone before the change propagates further.
    if (run(index, result)) storeValue(index, depth + 1, result);
}

// Works in postfix order: operands are pushed, operators replace the top values with their result.
// With variable 7 at 30 and constant 2 at 4, the words 13, 7, 3, 0, 2, 11 push 30, halve it to 15,
// push 4 and add to 19.
bool CLayoutContext::run(std::int32_t index, double& result) {
    const Program& p = entry(index).program;
    const std::int32_t n = p.count;
    if (n == 0) return false;
    double stack[kStackSize];
    std::int32_t sp = 0;
    const std::int32_t* w = p.begin();
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t op = w[i];
        switch (op) {
            case kConst:
            case kVar: {
                if (i + 1 >= n) return false;
                if (sp == kStackSize) {
                    CConsole::printLine("Layout program of variable %i needs more than %i stack values",
                                        static_cast<int>(index), static_cast<int>(kStackSize));
                    return false;
                }
                const std::int32_t operand = w[++i];
                if (op == kConst) {
                    if (operand < 0 || operand >= mConstants.count) return false;
                    stack[sp++] = mConstants[operand];
                } else {
                    if (operand < 0 || operand >= capacity()) return false;
                    stack[sp++] = entry(operand).value;
                }
                break;
            }
            case kHalf:
            case kFloor:
            case kRound:
                if (sp < 1) return false;
                stack[sp - 1] = op == kHalf ? stack[sp - 1] * 0.5
                                : op == kFloor ? std::floor(stack[sp - 1])
                                               : layout::roundHalfAway(stack[sp - 1]);
                break;
            case kDiv:
            case kMax2:
            case kMin2:
            case kSub:
            case kMul:
            case kAdd: {
                if (sp < 2) return false;
                const double b = stack[--sp];
                double& a = stack[sp - 1];
                switch (op) {
                    case kDiv: a = a / b; break;
                    case kMax2: a = a > b ? a : b; break;
                    case kMin2: a = a < b ? a : b; break;
                    case kSub: a = a - b; break;
                    case kMul: a = a * b; break;
                    default: a = a + b; break;
                }
                break;
            }
            case kSafeDiv:
            case kClamp: {
                if (sp < 3) return false;
                const double c = stack[--sp];
                const double b = stack[--sp];
                double& a = stack[sp - 1];
                if (op == kSafeDiv) {
                    // The comparison fails for a zero, infinite or NaN divisor, and c then stands
                    // in: 10, 0, 3 leaves 3, while 10, 4, 3 leaves 2.5.
                    a = std::fabs(b) > std::fabs(b) * 0.0001 ? a / b : c;
                } else {
                    // The upper bound wins when the bounds cross.
                    a = a > b ? a : b;
                    a = a < c ? a : c;
                }
                break;
            }
            case kMaxN: {
                // The count lies on top of its values: 4, 9, 2 and a count of 3 leave 9.
                if (sp < 1) return false;
                const double count = layout::roundHalfAway(stack[--sp]);
                if (!(count > 0.0)) {
                    // A negative or unusable count counts as none.
                    stack[sp++] = 0.0;
                    break;
                }
                // Compared while still a double, so a huge count is refused before the conversion
                // to an integer.
                if (count > sp) return false;
                const std::int32_t k = static_cast<std::int32_t>(count);
                double m = -1e20;
                for (std::int32_t j = sp - k; j < sp; ++j) m = stack[j] > m ? stack[j] : m;
                sp -= k;
                stack[sp++] = m;
                break;
            }
            default:
                break;
        }
    }
    // A well-formed program leaves exactly one value; leftovers or an empty stack make it fail.
    if (sp != 1) return false;
    result = stack[0];
    return true;
}

// Returns the first constant close enough to x, so the stored value may differ slightly. With 100
// stored, 100.01 shares its entry (0.01 against a limit of about 0.02), while 100.03 gets a new
// one.
std::int32_t CLayoutContext::internConstant(double x) {
    for (std::int32_t i = 0; i < mConstants.count; ++i) {
        const double c = mConstants[i];
        if (std::fabs(c - x) <= (std::fabs(c) + std::fabs(x)) * 0.0001) return i;
    }
    mConstants.append(x);
    return mConstants.count - 1;
}

void CLayoutContext::queue(CAreaQueue*& q, CViewArea* area, std::uint8_t mark) {
    if (!q) {
        void* block = CQorMemAllocator::alloc(sizeof(CAreaQueue));
        q = new (block) CAreaQueue();
    }
    // The mark stands for membership, so it has to be set and cleared together with the queue
    // entry.
    if (area->queueMarks & mark) return;
    area->queueMarks |= mark;
    q->append(area);
}

CAreaQueue* CLayoutContext::take(CAreaQueue*& q, std::uint8_t mark) {
    CAreaQueue* taken = q;
    q = nullptr;
    if (taken) {
        // With the marks gone, an area can be queued afresh while the consumer still works through
        // the taken queue.
        for (CViewArea* a : *taken) a->queueMarks &= static_cast<std::uint8_t>(~mark);
    }
    return taken;
}

void CLayoutContext::removeObject(CViewArea* area) {
    const std::uint8_t marks[] = {kLayoutMark, kPostLayoutMark, kRepaintMark, kAreaUpdateMark};
    CAreaQueue* queues[] = {mLayoutQueue, mPostLayoutQueue, mRepaintQueue, mAreaUpdateQueue};
    for (int i = 0; i < 4; ++i) {
        // Searches only the queues still held here, and only those the area is marked for.
        if (queues[i] && (area->queueMarks & marks[i])) queues[i]->removeAt(queues[i]->indexOf(area));
    }
    area->queueMarks = 0;
}

// Destroys the list that queue built in place; the areas it points to are left alone.
void CLayoutContext::freeQueue(CAreaQueue* queue) {
    if (!queue) return;
    queue->~CAreaQueue();
    CQorMemAllocator::free(queue);
}

}  // namespace qor
