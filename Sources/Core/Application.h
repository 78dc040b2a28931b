#pragma once
// Loading and unloading the module: the static set-up of the framework's
// process-wide objects (allocator first, application last), the release
// actions that undo it in reverse order at unload, and the small services
// built along the way (start time, seed source, build information, CPU
// count). Set-up and release run on the loader's thread while no other
// framework thread exists; the accessors may be used from any thread after.
#include <pthread.h>

#include <cstdint>

#include "Core/CObject.h"
#include "Core/CResourceTable.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CAppData;
class CAppDataGlobal;
class CAppDataGroup;
class CAppDataLocal;
class CByteBuffer;
class CError;
class CStringMap;

// What a product brings to the framework: its identity, its build
// information, its creator tables and its embedded resources. Static data of
// the module; the framework keeps the pointers, never copies.
struct CProductDefinition {
    const char* maker = "";
    const char* category = "";
    const char* product = "";
    // "key=value" pairs separated by ';'.
    const char* buildInfo = nullptr;
    const CCreatorTableEntry* const* creatorTables = nullptr;
    std::int32_t creatorTableCount = 0;
    // Ends at the entry with a null blob; may be null.
    const CResourceTableEntry* resources = nullptr;
    // The stored document the shared root is built from.
    const char* sharedDocument = "SharedData.xml";
    // The FFT engine's processor detection, run first at start; may be null.
    int (*initCpuDispatch)() = nullptr;
};

// Sets the framework up for `product` and starts the application. Runs once,
// from the module's static initialiser; every step registers its release.
void initFramework(const CProductDefinition& product);

// Starts the application: processor dispatch, system start-up, the
// application object and its init. On failure nothing stays started (the
// application pointer is null) and the record says why.
[[nodiscard]] CError* startApplication(const CProductDefinition& product);
// startApplication with its failure printed to the log; true when started.
bool startApplicationOrReport(const CProductDefinition& product);

// The release of the start: finalizes the application when one is started.
void releaseApplication();

// Product hooks around each plug-in instance (its set-up and its teardown).
[[nodiscard]] CError* initProductInstance();
void releaseProductInstance();

// ---- Release actions ---------------------------------------------------

using CReleaseFn = void (*)();

// Actions that undo the set-up, run last added first, each exactly once:
// either all together through runAll(), or one by one when the module is
// unloaded (each is then registered with the C++ runtime as it is added, so
// it runs between the destructors of the static objects made before and
// after it). Not synchronised: set-up and unload are single-threaded.
class CReleaseActionList {
public:
    static constexpr std::int32_t kCapacity = 48;

    explicit constexpr CReleaseActionList(bool runAtUnload) : mAtUnload(runAtUnload) {}
    CReleaseActionList(const CReleaseActionList&) = delete;
    CReleaseActionList& operator=(const CReleaseActionList&) = delete;

    // False (and nothing added) when the list is full or `fn` is null.
    bool add(const char* name, CReleaseFn fn);
    // Runs every action not yet run, last added first.
    void runAll();

    std::int32_t count() const { return mCount; }
    std::int32_t pendingCount() const;
    // Name of the action at `index` (in the order added).
    const char* name(std::int32_t index) const { return mEntries[index].name; }

private:
    struct CEntry {
        const char* name = nullptr;
        CReleaseFn fn = nullptr;
        bool done = false;
    };

    static void runEntry(void* entry);

    CEntry mEntries[kCapacity];
    std::int32_t mCount = 0;
    bool mAtUnload;
};

// The module's own list, run at unload.
CReleaseActionList& releaseActions();

// ---- Random seeds ------------------------------------------------------

// Hands out seeds that differ between processes and between draws; the
// value itself has no meaning (users hash it further). Any thread may draw.
class CRandomSeedSource {
public:
    // Each call returns the previous value plus one.
    std::uint64_t next();

    os_unfair_lock lock;
    std::uint64_t seed = 0;
    // A heap block kept for the life of the source: its address differs
    // between processes.
    unsigned char* block = nullptr;
};

void initRandomSeedSource(CRandomSeedSource& source);
// Frees the block; the source must not be drawn from afterwards.
void releaseRandomSeedSource(CRandomSeedSource& source);
CRandomSeedSource& getRandomSeedSource();

// ---- Build information and process facts ------------------------------------

// Fills `map` from "key=value;key=value" text: empty pieces are skipped, a
// piece without '=' gives its key an empty value, text after a second '='
// is ignored, and a later key replaces an earlier one. Null text adds nothing.
void parseBuildInfo(CStringMap& map, const char* text);
// The module's build information; null before set-up and after unload.
const CStringMap* getBuildInfo();

// Nanoseconds of the monotonic clock when the set-up began: the process's
// time origin.
std::int64_t getStartTime();
// Online processors, at least 1.
std::int32_t getCpuCount();

// A shared empty byte buffer for lookups that find nothing.
const CByteBuffer& getEmptyByteBuffer();

// The three application-data stores (null before set-up and after unload).
CAppDataGlobal* getAppDataGlobal();
CAppDataGroup* getAppDataGroup();
CAppDataLocal* getAppDataLocal();
// Builds (global, group, local) and destroys (in reverse) the stores.
void initAppDataStores(const char* maker, const char* category, const char* product);
void releaseAppDataStores();

// ---- Benchmark slots -------------------------------------------------------

struct CBenchSlot {
    std::uint64_t calls = 0;
    std::uint64_t ticks = 0;  // counted at a nominal 3.5 GHz
    std::uint64_t peak = 0;
};

constexpr std::int32_t kBenchSlotCount = 9;
CBenchSlot* getBenchSlots();
// One log line per slot that was called.
void printBenchReport();

// ---- FFT plan pool -----------------------------------------------------

// Free lists of FFT plans per transform order, taken and returned under the
// mutex by the modules that transform. The lists belong to their maker,
// which also names the function that frees one at unload.
struct CFFTPlanPool {
    static constexpr std::int32_t kOrderCount = 31;
    pthread_mutex_t mutex;
    void* lists[kOrderCount];
    void (*freeList)(void* list);
};

CFFTPlanPool& getFFTPlanPool();

}  // namespace qor
