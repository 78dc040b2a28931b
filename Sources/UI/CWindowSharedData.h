#pragma once
// The object "ui.window-shared-data" that the editor's windows share. Views
// require it when they initialise; the window services add its fields. A
// tree object on the UI thread, owned by the document tree; only the
// image-layer preparation below lets worker threads in, under its own lock.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CColor;
class CImageLayer;
class CImageLayerData;
struct CLayerBlit;

class CWindowSharedData : public CObject {
public:
    static CObject* create();
    ~CWindowSharedData() override;

    // Seconds of the UI clock; every view animation reads it.
    double uiTime = 0.0;

    // ---- image-layer preparation: layers rescaled once per display scale ----
    // Records per chunk of the blit-record store.
    static constexpr std::int32_t kBlitChunkRecords = 2048;

    // The layers of one display scale: copies made, layers waiting with the
    // records that wait for them, and the cost of the waiting work.
    struct CScaleCache {
        double scale = 0.0;
        COrderedMap<const CImageLayer*, CImageLayerData*> rescaled;
        COrderedMap<const CImageLayer*, CPoolList<CLayerBlit*>> pending;
        std::int64_t outputPixels = 0;
        std::int64_t weightedPixels = 0;
    };

    // A worker of the prepare stage: rescales the layers of one cache.
    class CPrepareThread : public CWorkerThread {
    public:
        CPrepareThread(CWindowSharedData* owner, CScaleCache* cache) : mOwner(owner), mCache(cache) {}
        CError* run() override;

    private:
        CWindowSharedData* mOwner;
        CScaleCache* mCache;
    };

    // UI thread, while no prepare stage runs: a record from the pool, listed
    // as handed out until the next stage.
    CLayerBlit* takeBlitRecord();
    // Prepares `record` now when the layer is never rescaled or its copy at
    // `scale` exists; else queues it (with its request) for the stage.
    void drawImageLayer(CLayerBlit* record, CImageLayer* layer, const CColor* color, bool ignoreColorOpacity,
                        double opacity, double scale);
    // Rescales every queued layer (on up to `maxThreads` pool threads and
    // this one) and prepares the records waiting for it; synchronous. The
    // records handed out go back to the free list, keeping their content.
    void prepareImageLayers(std::int32_t maxThreads);
    // Rescales one queued layer of `cache`; true when more were queued. Any
    // thread of the stage.
    bool prepareNextLayer(CScaleCache* cache);
    // Workers for a stage of costs a, b with `pending` layers queued.
    static std::int32_t prepareWorkerCount(std::int64_t outputPixels, std::int64_t weightedPixels,
                                           std::int32_t maxThreads, std::int32_t pending);

    std::int32_t scaleCacheCount() const { return mScaleCaches.count; }
    CScaleCache* scaleCache(std::int32_t index) const { return mScaleCaches[index]; }
    std::int32_t blitRecordCapacity() const { return mBlitCapacity; }
    // Workers the last stage started (all caches together).
    std::int32_t lastPrepareWorkers() const { return mLastPrepareWorkers; }

private:
    CScaleCache* findScaleCache(double scale);
    void releaseImageLayerCaches();

    os_unfair_lock mPrepareLock;
    CPoolList<CScaleCache*> mScaleCaches;
    std::int32_t mBlitCapacity = 0;
    CPoolList<CLayerBlit*> mBlitChunks;
    CLayerBlit* mFreeBlits = nullptr;
    CLayerBlit* mUsedBlits = nullptr;
    CLayerBlit* mUsedBlitsTail = nullptr;
    std::int32_t mLastPrepareWorkers = 0;
};

}  // namespace qor
