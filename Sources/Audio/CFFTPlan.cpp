/*
 * Makes FFT plans on demand and recycles them through one singly linked list per order.
 * acquireFFTPlan pops a list head or builds a plan with init; releaseFFTPlan pushes the plan back
 * with its tables intact. One mutex covers both calls, including the slow building of a new plan,
 * so other threads wait meanwhile.
 */
#include "Audio/CFFTPlan.h"

#include <cstdint>
#include <new>

#include "Core/Application.h"
#include "Core/CMutexGuard.h"
#include "Core/CQorMemAllocator.h"
#include "fft/fft.h"

namespace qor {

namespace {

constexpr std::uintptr_t kWorkAlignment = 64;

// The pool allocator takes no null blocks.
void freeBlock(void* block) {
    if (block) CQorMemAllocator::free(block);
}

// The pool's unload hook: every plan of one idle list.
void freePlanList(void* list) {
    auto* plan = static_cast<CFFTPlan*>(list);
    while (plan) {
        // The link is read first because the plan's memory is gone after the free below.
        CFFTPlan* next = plan->next;
        plan->destroy();
        CQorMemAllocator::free(plan);
        plan = next;
    }
}

}  // namespace

bool CFFTPlan::init(std::int32_t planOrder) {
    order = planOrder;
    // Order 30 gives 1073741824, the largest power of two a signed 32-bit integer holds;
    // acquireFFTPlan checks the range, not init.
    size = 1 << planOrder;
    invSize = 1.0 / size;
    next = nullptr;
    // The pointers are cleared before the first failure can occur, so destroy() frees only what
    // this call allocated.
    spec = nullptr;
    specMemory = nullptr;
    work = nullptr;
    workMemory = nullptr;

    int specBytes = 0;
    int setupBytes = 0;
    int workBytes = 0;
    if (fftGetSize(planOrder, fftNoScale, 1, &specBytes, &setupBytes, &workBytes) != fftOk) return false;
    void* setup = CQorMemAllocator::alloc(static_cast<std::size_t>(setupBytes > 0 ? setupBytes : 1));
    specMemory = CQorMemAllocator::alloc(static_cast<std::size_t>(specBytes > 0 ? specBytes : 1));
    workMemory = CQorMemAllocator::alloc(static_cast<std::size_t>(workBytes) + kWorkAlignment);
    if (!setup || !specMemory || !workMemory) {
        freeBlock(setup);
        destroy();
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(workMemory);
    // Rounds up to the next multiple of 64, a mask that needs a power of two. An address ending in
    // 0x1010 becomes 0x1040; the move is at most 63 bytes, which the extra 64 allocated above
    // cover.
    work = reinterpret_cast<unsigned char*>((address + kWorkAlignment - 1) & ~(kWorkAlignment - 1));
    const int status = fftInit(&spec, planOrder, fftNoScale, 1, static_cast<byte*>(specMemory),
                               static_cast<byte*>(setup));
    // The set-up buffer serves only fftInit, so it goes back before the status is examined, on
    // success and failure alike.
    CQorMemAllocator::free(setup);
    if (status != fftOk) {
        destroy();
        return false;
    }
    return true;
}

void CFFTPlan::destroy() {
    freeBlock(workMemory);
    freeBlock(specMemory);
    workMemory = nullptr;
    work = nullptr;
    specMemory = nullptr;
    spec = nullptr;
}

CFFTPlan* acquireFFTPlan(std::int32_t order) {
    if (order < 0 || order > CFFTPlan::kMaxOrder) return nullptr;
    CFFTPlanPool& pool = getFFTPlanPool();
    CMutexGuard guard(&pool.mutex);
    if (auto* idle = static_cast<CFFTPlan*>(pool.lists[order])) {
        pool.lists[order] = idle->next;
        idle->next = nullptr;
        return idle;
    }
    auto* plan = static_cast<CFFTPlan*>(CQorMemAllocator::alloc(sizeof(CFFTPlan)));
    if (!plan) return nullptr;
    new (plan) CFFTPlan;
    if (!plan->init(order)) {
        // A failed init has already released its buffers, so only the plan's own block is left to
        // free.
        CQorMemAllocator::free(plan);
        return nullptr;
    }
    return plan;
}

void releaseFFTPlan(CFFTPlan* plan) {
    if (!plan) return;
    CFFTPlanPool& pool = getFFTPlanPool();
    CMutexGuard guard(&pool.mutex);
    // Set under the mutex before the plan is linked, so a list holding plans has its unload hook.
    pool.freeList = &freePlanList;
    // The plan's order picks the list, so users must leave that field unchanged.
    plan->next = static_cast<CFFTPlan*>(pool.lists[plan->order]);
    pool.lists[plan->order] = plan;
}

}  // namespace qor
