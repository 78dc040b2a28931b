#include "UI/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Core/CError.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/CLayerBlit.h"

namespace qor {

CObject* CWindowSharedData::create() { return new CWindowSharedData(); }

CWindowSharedData::~CWindowSharedData() { releaseImageLayerCaches(); }

// ---- image-layer preparation ----

namespace {

// A missing colour draws the layer white, as a colour without a ramp does.
const CColor& colorOrWhite(const CColor* color) {
    static const CColor white;
    return color ? *color : white;
}

}  // namespace

CError* CWindowSharedData::CPrepareThread::run() {
    while (mOwner->prepareNextLayer(mCache)) {
    }
    return nullptr;
}

void CWindowSharedData::releaseImageLayerCaches() {
    for (CScaleCache* cache : mScaleCaches) {
        cache->~CScaleCache();
        CQorMemAllocator::free(cache);
    }
    mScaleCaches.clear();
    for (CLayerBlit* chunk : mBlitChunks) {
        std::destroy_n(chunk, kBlitChunkRecords);
        CQorMemAllocator::free(chunk);
    }
    mBlitChunks.clear();
    mBlitCapacity = 0;
    mFreeBlits = mUsedBlits = mUsedBlitsTail = nullptr;
}

CLayerBlit* CWindowSharedData::takeBlitRecord() {
    if (!mFreeBlits) {
        void* block = CQorMemAllocator::alloc(sizeof(CLayerBlit) * kBlitChunkRecords);
        if (!block) return nullptr;
        auto* chunk = static_cast<CLayerBlit*>(block);
        for (std::int32_t i = 0; i < kBlitChunkRecords; ++i) {
            CLayerBlit* record = new (chunk + i) CLayerBlit();
            record->next = mFreeBlits;
            mFreeBlits = record;
        }
        mBlitChunks.append(chunk);
        mBlitCapacity += kBlitChunkRecords;
    }
    CLayerBlit* record = mFreeBlits;
    mFreeBlits = record->next;
    record->next = mUsedBlits;
    if (!mUsedBlits) mUsedBlitsTail = record;
    mUsedBlits = record;
    return record;
}

CWindowSharedData::CScaleCache* CWindowSharedData::findScaleCache(double scale) {
    for (CScaleCache* cache : mScaleCaches) {
        if (cache->scale == scale) return cache;
    }
    void* block = CQorMemAllocator::alloc(sizeof(CScaleCache));
    if (!block) return nullptr;
    auto* cache = new (block) CScaleCache();
    cache->scale = scale;
    mScaleCaches.append(cache);
    return cache;
}

void CWindowSharedData::drawImageLayer(CLayerBlit* record, CImageLayer* layer, const CColor* color,
                                       bool ignoreColorOpacity, double opacity, double scale) {
    if (!record || !layer) return;
    if (layer->encoded) {
        record->prepare(*layer, colorOrWhite(color), ignoreColorOpacity, opacity);
        return;
    }
    CScaleCache* cache = findScaleCache(scale);
    if (!cache) {
        record->alpha = 0;  // out of memory: this frame draws the layer nowhere
        return;
    }
    if (const auto* done = cache->rescaled.find(layer)) {
        record->prepare(*done->value, colorOrWhite(color), ignoreColorOpacity, opacity);
        return;
    }
    record->alpha = 0;
    record->pendingOpacity = opacity;
    record->pendingColor = color;
    record->pendingIgnoreColorOpacity = ignoreColorOpacity;
    cache->pending.findOrInsert(layer)->value.append(record);

    const std::int64_t sourcePixels = std::int64_t{layer->width} * layer->height;
    if (scale == layer->scale) {
        cache->outputPixels += sourcePixels;
        return;
    }
    const CImageLayerData::ScaledGeometry g = layer->computeScaledGeometry(scale);
    const std::int64_t outputPixels = std::int64_t{g.width} * g.height;
    cache->outputPixels += outputPixels;
    cache->weightedPixels += std::max(sourcePixels, outputPixels) * layer->depth;
}

bool CWindowSharedData::prepareNextLayer(CScaleCache* cache) {
    os_unfair_lock_lock(&mPrepareLock);
    auto* entry = cache->pending.first();
    if (!entry) {
        os_unfair_lock_unlock(&mPrepareLock);
        return false;
    }
    CImageLayer* layer = const_cast<CImageLayer*>(entry->key);
    CPoolList<CLayerBlit*> records;
    for (CLayerBlit* record : entry->value) records.append(record);
    const bool more = cache->pending.count() >= 2;
    cache->pending.erase(entry);
    os_unfair_lock_unlock(&mPrepareLock);

    CImageLayerData* copy = layer->getScaled(cache->scale);
    if (copy) {
        os_unfair_lock_lock(&mPrepareLock);
        cache->rescaled.findOrInsert(layer)->value = copy;
        os_unfair_lock_unlock(&mPrepareLock);
    }
    // Without memory for the copy the raw layer is bound, which draws
    // nothing; the next frame asks again.
    const CImageLayerData& source = copy ? *copy : *layer;
    for (CLayerBlit* record : records) {
        record->prepare(source, colorOrWhite(record->pendingColor), record->pendingIgnoreColorOpacity,
                        record->pendingOpacity);
    }
    return more;
}

std::int32_t CWindowSharedData::prepareWorkerCount(std::int64_t outputPixels, std::int64_t weightedPixels,
                                                   std::int32_t maxThreads, std::int32_t pending) {
    const double estimate = static_cast<double>(35 * outputPixels + 14 * weightedPixels) * 1.25e-6;
    const double rounded = std::round(estimate);  // half away from zero
    double n = std::min(rounded, static_cast<double>(maxThreads));
    n = std::min(n, static_cast<double>(pending - 1));
    return n < 1 ? 0 : static_cast<std::int32_t>(n);
}

void CWindowSharedData::prepareImageLayers(std::int32_t maxThreads) {
    mLastPrepareWorkers = 0;
    for (CScaleCache* cache : mScaleCaches) {
        const std::int32_t k = cache->pending.count();
        if (k == 0) continue;
        const std::int32_t n = prepareWorkerCount(cache->outputPixels, cache->weightedPixels, maxThreads, k);
        cache->outputPixels = 0;
        cache->weightedPixels = 0;
        if (n < 1) {
            while (prepareNextLayer(cache)) {
            }
            continue;
        }
        CWorkerThreadPool pool;
        for (std::int32_t i = 0; i < n; ++i) {
            auto* worker = new CPrepareThread(this, cache);
            if (!worker) break;  // no memory for more helpers
            if (CError* error = pool.addWorkerThread(worker)) {
                // The UI thread still empties the queue; fewer helpers only.
                CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
                delete worker;
                continue;
            }
            ++mLastPrepareWorkers;
        }
        pool.wakeAll();
        while (prepareNextLayer(cache)) {
        }
        if (CError* error = pool.waitForAll(true)) {
            CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
        }
    }
    if (mUsedBlits) {
        mUsedBlitsTail->next = mFreeBlits;
        mFreeBlits = mUsedBlits;
        mUsedBlits = mUsedBlitsTail = nullptr;
    }
}

}  // namespace qor
