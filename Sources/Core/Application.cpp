#include "Core/Application.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CMutexGuard.h"
#include "Core/CNotifyServer.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CResourceReader.h"
#include "Core/CStringList.h"
#include "Core/CStringMap.h"
#include "Core/CSystem.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/MonotonicClock.h"

// The C++ runtime's registry of destructors, per loaded image.
extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);
extern "C" void* __dso_handle __attribute__((visibility("hidden")));

namespace qor {

namespace {

constinit CReleaseActionList sReleaseActions(true);
constinit CRandomSeedSource sSeedSource;
std::int64_t sStartTime = 0;
std::int32_t sCpuCount = 1;
CStringMap* sBuildInfo = nullptr;
CAppDataGlobal* sGlobalStore = nullptr;
CAppDataGroup* sGroupStore = nullptr;
CAppDataLocal* sLocalStore = nullptr;
constinit CBenchSlot sBenchSlots[kBenchSlotCount];
CFFTPlanPool sFFTPlanPool{};

// Folds a value into a running hash through a 128-bit product.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    using u128 = unsigned __int128;
    const u128 product = static_cast<u128>(hash ^ 0xa0761d6478bd642fULL) * (value ^ 0xe7037ed1a0b428dbULL);
    return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
}

void initFFTPlanPool() {
    initRecursiveMutex(&sFFTPlanPool.mutex);
    for (void*& list : sFFTPlanPool.lists) list = nullptr;
    sFFTPlanPool.freeList = nullptr;
}

void releaseFFTPlanPool() {
    for (void*& list : sFFTPlanPool.lists) {
        if (list && sFFTPlanPool.freeList) sFFTPlanPool.freeList(list);
        list = nullptr;
    }
    pthread_mutex_destroy(&sFFTPlanPool.mutex);
}

void releaseBuildInfo() {
    delete sBuildInfo;
    sBuildInfo = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Release actions

bool CReleaseActionList::add(const char* name, CReleaseFn fn) {
    if (!fn || mCount >= kCapacity) return false;
    CEntry& entry = mEntries[mCount++];
    entry.name = name;
    entry.fn = fn;
    entry.done = false;
    if (mAtUnload) __cxa_atexit(&CReleaseActionList::runEntry, &entry, &__dso_handle);
    return true;
}

void CReleaseActionList::runAll() {
    for (std::int32_t i = mCount - 1; i >= 0; --i) runEntry(&mEntries[i]);
}

std::int32_t CReleaseActionList::pendingCount() const {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < mCount; ++i) n += mEntries[i].done ? 0 : 1;
    return n;
}

void CReleaseActionList::runEntry(void* entryPointer) {
    CEntry* entry = static_cast<CEntry*>(entryPointer);
    if (entry->done) return;
    // Marked first: an action that ends up unloading again must not rerun.
    entry->done = true;
    entry->fn();
}

CReleaseActionList& releaseActions() { return sReleaseActions; }

// ---------------------------------------------------------------------------
// Seeds, build information, process facts

std::uint64_t CRandomSeedSource::next() {
    // Waits in the kernel, lending a real-time caller's priority to the holder.
    os_unfair_lock_lock(&lock);
    const std::uint64_t value = ++seed;
    os_unfair_lock_unlock(&lock);
    return value;
}

void initRandomSeedSource(CRandomSeedSource& source) {
    // As new, whatever the source was used for before.
    os_unfair_lock_reset(&source.lock);
    timeval now{};
    gettimeofday(&now, nullptr);
    std::uint64_t hash = mix(static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint64_t>(now.tv_usec));
    source.block = static_cast<unsigned char*>(std::malloc(1));
    const volatile unsigned char onStack = 0;
    hash = mix(hash, reinterpret_cast<std::uintptr_t>(source.block));
    hash = mix(hash, reinterpret_cast<std::uintptr_t>(&source.block));
    hash = mix(hash, reinterpret_cast<std::uintptr_t>(&onStack));
    source.seed = hash;
}

void releaseRandomSeedSource(CRandomSeedSource& source) {
    std::free(source.block);
    source.block = nullptr;
}

CRandomSeedSource& getRandomSeedSource() { return sSeedSource; }

void parseBuildInfo(CStringMap& map, const char* text) {
    if (!text) return;
    CStringList pieces;
    CString(text).split(pieces, ';', true, true);
    CStringList parts;
    for (CString* piece : pieces) {
        piece->split(parts, '=', false, true);
        if (parts.count() == 0) continue;
        map.findOrInsert(*parts[0])->value = parts.count() > 1 ? *parts[1] : CString::empty;
    }
}

const CStringMap* getBuildInfo() { return sBuildInfo; }

std::int64_t getStartTime() { return sStartTime; }

std::int32_t getCpuCount() { return sCpuCount; }

const CByteBuffer& getEmptyByteBuffer() {
    static const CByteBuffer empty{};
    return empty;
}

CAppDataGlobal* getAppDataGlobal() { return sGlobalStore; }
CAppDataGroup* getAppDataGroup() { return sGroupStore; }
CAppDataLocal* getAppDataLocal() { return sLocalStore; }

void initAppDataStores(const char* maker, const char* category, const char* product) {
    releaseAppDataStores();
    sGlobalStore = new CAppDataGlobal(maker, category);
    sGroupStore = new CAppDataGroup(maker, category);
    sLocalStore = new CAppDataLocal(maker, category, product);
}

void releaseAppDataStores() {
    delete sLocalStore;
    sLocalStore = nullptr;
    delete sGroupStore;
    sGroupStore = nullptr;
    delete sGlobalStore;
    sGlobalStore = nullptr;
}

CBenchSlot* getBenchSlots() { return sBenchSlots; }

void printBenchReport() {
    for (std::int32_t i = 0; i < kBenchSlotCount; ++i) {
        const CBenchSlot& slot = sBenchSlots[i];
        if (slot.calls == 0) continue;
        const double calls = static_cast<double>(slot.calls);
        const double ticks = static_cast<double>(slot.ticks);
        const double msec = ticks / 3.5e9 * 1000.0;
        CConsole::printLine("BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk", i, msec,
                            calls, msec / calls, ticks / calls, static_cast<double>(slot.peak));
    }
}

CFFTPlanPool& getFFTPlanPool() { return sFFTPlanPool; }

// ---------------------------------------------------------------------------
// Start and stop

CError* startApplication(const CProductDefinition& product) {
    if (product.initCpuDispatch) (void)product.initCpuDispatch();

    if (CApplication::get()) {
        // A second start would replace (and lose) the running application.
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_Application_startApplication_AlreadyStarted Application has already been started."));
    }

    // Without the module's location the stores only miss the settings
    // folder beside it; the product still runs.
    if (CError* error = CSystem::init()) CSystem::showError(error);

    auto* application = new CApplication;
    CApplication::set(application);
    if (CError* error = application->init(product)) {
        CApplication::set(nullptr);
        application->finalize();
        return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

bool startApplicationOrReport(const CProductDefinition& product) {
    CError* error = startApplication(product);
    if (!error) return true;
    CSystem::showError(error);
    return false;
}

void releaseApplication() {
    CApplication* application = CApplication::get();
    if (!application) return;
    CApplication::set(nullptr);
    application->finalize();
}

CError* initProductInstance() { return nullptr; }

void releaseProductInstance() {}

void initFramework(const CProductDefinition& product) {
    CReleaseActionList& release = releaseActions();

    sStartTime = static_cast<std::int64_t>(platform::monotonicNanos());

    initRandomSeedSource(sSeedSource);
    release.add("random-seed source", [] { releaseRandomSeedSource(sSeedSource); });

    // The log state lives for the whole process (its lock is taken by lines
    // logged from other objects' destructors); taking it once makes it.
    CConsole::lockLog();
    CConsole::unlockLog();

    // Every chunk goes back last: nothing may touch pool memory after this
    // action, so everything that holds some is released before it.
    CQorMemAllocator::initAll();
    release.add("pool size classes", &CQorMemAllocator::freeAll);

    for (CBenchSlot& slot : sBenchSlots) slot = CBenchSlot{};
    release.add("benchmark report", &printBenchReport);

    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    sCpuCount = processors > 0 ? static_cast<std::int32_t>(processors) : 1;

    // Objects made on first use are made here, in their place in the order:
    // the runtime destroys them at unload between the releases around them.
    (void)getEmptyByteBuffer();

    sBuildInfo = new CStringMap;
    parseBuildInfo(*sBuildInfo, product.buildInfo);
    release.add("build information", &releaseBuildInfo);

    // Idle workers hold pool blocks and run framework code: stopped early
    // enough that both still exist.
    release.add("idle worker threads", &CWorkerThreadPool::releaseIdleThreads);

    CResourceReader::initResources();
    release.add("resource map", &CResourceReader::releaseResources);

    initAppDataStores(product.maker, product.category, product.product);
    release.add("application-data stores", &releaseAppDataStores);

    release.add("shared root", &CApplication::releaseSharedObject);

    (void)CHandlerTable::global();

    (void)CObject::hasCreator(CString::empty);
    release.add("creator registry", &CObject::releaseCreatorRegistry);

    (void)CNotifyServer::registeredCount();
    release.add("notify-server registry", [] { (void)CNotifyServer::releaseRegistry(); });

    // Makes the (empty) store now, so that it outlives the release below.
    CHandlerTable::releaseStore();
    release.add("handler tables", &CHandlerTable::releaseStore);

    initFFTPlanPool();
    release.add("FFT plan pool", &releaseFFTPlanPool);

    startApplicationOrReport(product);
    release.add("application", &releaseApplication);
}

}  // namespace qor
