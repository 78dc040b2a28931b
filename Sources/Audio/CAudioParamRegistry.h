#pragma once
// The preset unit of one name subtree of parameters ("audio:param-registry"):
// captures its parameters into presets and applies presets back; the master
// one also holds the program list, default and shadow presets and per-program
// undo. Any thread but the audio thread (it takes blocking locks); owned by
// its parent in the instance's tree. The plug-in core's host state block is
// writeState/readState (the session bank, the current index and the current
// values); host automation goes through CAudioExtParam::setNormalizedValue.
// Lock order: undo history, registry mutex, map mutex, parameter locks.
#include <pthread.h>

#include <cstdint>

#include "Audio/CAudioParamRegistryNameListener.h"
#include "Core/CByteBuffer.h"
#include "Core/CInputStream.h"
#include "Core/CMutexGuard.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CUpdateNotifier.h"

namespace qor {

class CAppData;
class CAudioParam;
class CAudioParamChange;
class CAudioParamCollector;
class CAudioParamLock;
class CAudioParamUndo;
class CAudioParamUndoData;
class CAudioParamUndoHistory;
class CAudioPreset;
class CAudioPresetBank;
class CAudioRoutingInfoProvider;
class CInputStream;
class COutputStream;
struct CAudioParamChangeContext;

class CAudioParamRegistry : public CObject, public CUpdateNotifier {
public:
    // Modes of applyParamSet.
    static constexpr std::int32_t kModeValues = 0;
    static constexpr std::int32_t kModeDefaults = 1;
    // The session part of a state record (writeState): its tag and version.
    static constexpr std::uint32_t kSessionStateTag = streamTag("sesn");
    static constexpr std::int32_t kSessionStateVersion = 1;

    using ParamMap = COrderedMap<CString, CAudioParam*>;

    CAudioParamRegistry();
    ~CAudioParamRegistry() override;

    static CObject* create();

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    CError* unbindAll() override;

    // The application-data stores "store-name" and "default-preset" are read
    // from; null restores the process-wide stores. For tests.
    static void setStores(CAppData* global, CAppData* local);

    // ---- Membership -------------------------------------------------------

    // The subtree's name followed by ".".
    const CString& getPrefix() const { return prefix; }
    std::int32_t getPrefixLength() const { return prefix.length(); }
    // Stands in for "hierarchy" before (or without) init.
    void setHierarchy(const CString& hierarchy);
    bool isEnumerated() const { return enumerated; }
    void setEnumerated(bool on) { enumerated = on; }
    bool isElementEnum() const { return elementEnum; }
    bool isMaster() const { return master; }
    const CString& getId() const { return id; }
    // Takes a parameter whose full name is longer than the prefix and starts
    // with it; it waits in the pending list until the registry walks its
    // parameters. False for any other name.
    bool adoptParam(const CString& fullName, CAudioParam* param);
    // Enters the pending parameters into the map (of two adopted under one
    // name, the first wins).
    void flushPendingParams();
    // The parameters adopted and not yet entered in the map.
    std::int32_t getPendingCount();
    CAudioParam* getPendingParam(std::int32_t index);
    // The mapped parameter of a short name (pending ones entered first).
    CAudioParam* findParam(const CString& shortName);
    std::int32_t getParamCount();
    // Once, after the collector offered every parameter.
    void applyInitialPreset();

    // The string parameter that shows the loaded preset's name, or null.
    CAudioParam* getPresetNameParam() const { return presetNameParam; }
    void setPresetNameParam(CAudioParam* param) { presetNameParam = param; }
    CAudioParam* getGroupNamesParam() const { return groupNamesParam; }
    // Parameters that are only global take part in presets too.
    bool isGlobalParamStorable() const { return globalParamStorable; }
    void setGlobalParamStorable(bool storable) { globalParamStorable = storable; }
    CAudioParamCollector* getCollector() const { return collector; }
    CAudioParamUndo* getUndo() const { return undo; }
    CAudioRoutingInfoProvider* getRoutingProvider() const { return routingProvider; }
    void setRoutingProvider(CAudioRoutingInfoProvider* provider) { routingProvider = provider; }
    bool isDefaultPresetFromAppData() const { return defaultFromAppData; }

    // ---- Applying and capturing ------------------------------------------

    // Writes the entries (short name → data block) into the parameters, the
    // values (mode 0) or the defaults (mode 1), of one group and element or
    // all (−1). Mode 0 resets storable parameters the set lacks. A block that
    // does not load stops the walk: the entries before it stay written and
    // reach the audio thread, every lock is released and the error returned.
    [[nodiscard]] CError* applyParamSet(const COrderedMap<CString, CByteBuffer>& entries, std::int32_t mode,
                                        bool includePersistent, CAudioParamChangeContext* context,
                                        std::int32_t group, std::int32_t element, bool truncate);
    // The preset's category is the registry's id.
    bool isCompatible(const CAudioPreset& preset) const;
    // Applies the preset's values and takes over its name.
    void applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData, bool includePersistent,
                     std::int32_t group);
    // Fills the preset from the parameters (one group or all).
    void captureState(CAudioPreset& preset, std::int32_t group);
    // The live parameters into the current session preset, their persistent
    // values into every session preset.
    void captureBankState();
    [[nodiscard]] CError* activatePreset(CInputStream& stream, bool includePersistent, std::int32_t group);
    [[nodiscard]] CError* activateBank(CInputStream& stream, bool includePersistent);
    void activateFactoryPreset(std::int32_t index);
    [[nodiscard]] CError* acquirePreset(bool fromFactory, std::int32_t index, std::int32_t group,
                                        COutputStream& stream);
    [[nodiscard]] CError* acquireBank(bool fromFactory, COutputStream& stream);
    // The preset's values become the parameters' defaults.
    void setDefaultPreset(CInputStream& stream);
    // The first error that applying the entries (as applyParamSet with the
    // same mode, all groups) would meet; nothing is written. Parameters the
    // entries name are made and bound as the apply would.
    [[nodiscard]] CError* checkParamSet(const COrderedMap<CString, CByteBuffer>& entries, std::int32_t mode,
                                        bool includePersistent);

    // ---- Host state ---------------------------------------------------------
    // The record the plug-in core's host state block carries. First a preset
    // record of the current values, all groups (all that older states hold),
    // named after the current program; then, from the master registry, the
    // session part: u32 tag "sesn", i32 version 1, i32 current program, and
    // the session bank record (every program with its name, the current one
    // holding the current values, persistent values in every program).
    [[nodiscard]] CError* writeState(COutputStream& stream);
    // Reads a record of writeState, or an older one that ends after the
    // current values (those are then applied as one undo step, as
    // activatePreset does). The whole record is read and every entry checked
    // against its parameter before anything is applied: a damaged or
    // incompatible record changes nothing and its first error is returned.
    // A session part replaces the programs it holds (up to this registry's
    // count), selects its current program, clears the undo histories and
    // applies the current values, persistent ones included.
    [[nodiscard]] CError* readState(CInputStream& stream);
    // "Master reset": every storable parameter back to its defaults.
    void activateDefaultPreset();
    // A change of the selector parameter whose values pick this registry's
    // stored presets, inside that change.
    void selectStorePresets(const CAudioParamChange& change, CAudioParamChangeContext* context);
    void resetParams(CAudioParamChangeContext* context, std::int32_t group, std::int32_t element, bool truncate);

    // ---- Programs, names and the shadow preset ---------------------------

    std::int32_t getProgramCount();
    std::int32_t getCurrentProgram();
    CString getCurrentProgramName();
    CString getProgramName(std::int32_t index);
    void getPresetNames(bool fromFactory, CStringList& names, std::int32_t& current);
    void setCurrentProgram(std::int32_t index, const void* source);
    void renamePreset(std::int32_t index, const CString& displayName, const void* source);
    void setPresetName(const CString& fullName, bool makeUndoStep, bool store, bool writeParam, const void* source,
                       CAudioParamUndoData* undoData, std::int32_t group);
    void updateShadowPreset();
    void exchangeShadowPreset();
    // Whether a preset's routing entries ("ms-pairs", "sidechain",
    // "sidechain-mute") suit the channel configuration.
    static bool usesRoutingParams(const COrderedMap<CString, CByteBuffer>& entries, bool allowMidSide,
                                  bool allowSidechain);

    // Read access for the editor bridge and tests; guarded by the registry
    // mutex (lockRegistry), as is everything they return.
    CAudioPresetBank* getFactoryBank() const { return factoryBank; }
    CAudioPresetBank* getSessionBank() const { return sessionBank; }
    CAudioPreset* getShadowPreset() const { return shadowPreset; }
    CAudioParamUndoHistory* getShadowHistory() const { return shadowHistory; }
    CAudioParamUndoHistory* getProgramHistory(std::int32_t index) const;
    CAudioPresetBank* getStoreBank() const { return storeBank; }
    void lockRegistry() { lockMutex(&registryMutex); }
    void unlockRegistry() { pthread_mutex_unlock(&registryMutex); }
    bool tryLockRegistry() { return pthread_mutex_trylock(&registryMutex) == 0; }

private:
    class CProgramLock;
    class CMapLock;
    friend class CNamingScope;

    // Marks the calling thread as writing a preset whose name it then sets
    // as the program name itself; the name listener ignores the preset-name
    // changes made meanwhile.
    class CNamingScope;
    bool isNamingOnThisThread() const;
    bool isCollectorAlive() const;

    void notifyListeners(const void* source);
    // The name listener's rename, under the registry mutex.
    void renameFromParam(const CString& fullName);
    friend class CAudioParamRegistryNameListener;
    // Whether the parameter's definition lets it take part in presets.
    bool isStored(const CAudioParam* param, bool includePersistent) const;
    bool isResettable(const CAudioParam* param) const;
    // Binds a parameter without definition through the remap pairs.
    bool bindParam(CAudioParam* param, CAudioParamLock* lock, CAudioParamChangeContext* context);
    CAudioParam* findOrCreateParam(const CString& shortName);
    CString groupName(std::int32_t group);
    void resizeProgramHistories(std::int32_t n);
    void freeProgramHistories();
    [[nodiscard]] CError* readStoreBank(const CString& storeName);
    void readDefaultPreset();

    CString prefix;
    CStringList remapFrom;
    CStringList remapTo;
    bool enumerated = false;
    bool elementEnum = false;
    bool master = false;
    bool globalParamStorable = false;
    bool defaultFromAppData = false;
    CString id;
    CAudioParamCollector* collector = nullptr;
    // Tells the bound collector from a later object at its address: the
    // collector may be released before this registry.
    std::uint64_t collectorSerial = 0;
    CString presetNaming;
    CAudioParamUndo* undo = nullptr;
    CAudioPresetBank* factoryBank = nullptr;
    pthread_mutex_t registryMutex;  // recursive
    CAudioPresetBank* sessionBank = nullptr;
    CAudioPreset* shadowPreset = nullptr;
    CAudioParamUndoHistory* shadowHistory = nullptr;
    std::int32_t currentProgram = 0;
    CAudioParam* presetNameParam = nullptr;
    CAudioParam* groupNamesParam = nullptr;
    CAudioParamRegistryNameListener nameListener;
    pthread_mutex_t mapMutex;  // recursive
    ParamMap paramMap;
    CPoolList<CAudioParamUndoHistory*> programHistories;
    pthread_mutex_t pendingMutex;  // recursive
    CPoolList<CAudioParam*> pendingParams;
    CStringList pendingNames;
    CAudioPresetBank* storeBank = nullptr;
    CAudioRoutingInfoProvider* routingProvider = nullptr;
};

}  // namespace qor
