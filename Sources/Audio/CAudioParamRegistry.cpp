/*
 * Gathers the parameters whose full names lie under one prefix and moves their values to and from
 * presets, banks and saved states. New parameters wait in a pending list until a map lock enters
 * them under their short names; applyParamSet and captureState then carry values between that map
 * and a preset's entries. A master registry also keeps a factory bank, a session bank and a
 * current program, whose live values reach the session bank only when captured. Locks nest in the
 * order undo history, registryMutex, mapMutex, parameter; pendingMutex is held just for short
 * copies. Most changes travel in a change list that is queued to the collector at the end.
 */
#include "Audio/CAudioParamRegistry.h"

#include <atomic>
#include <cmath>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamUndoHistory.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutexGuard.h"
#include "Core/COutputStream.h"

namespace qor {

namespace {

// Tells an override apart from the application's own stores. While it is set, a store given as
// null stays null and does not fall back to the application's store.
std::atomic<bool> sStoresOverridden{false};
std::atomic<CAppData*> sGlobalStore{nullptr};
std::atomic<CAppData*> sLocalStore{nullptr};

CAppData* globalStore() {
    if (sStoresOverridden.load(std::memory_order_acquire)) return sGlobalStore.load(std::memory_order_acquire);
    return getAppDataGlobal();
}

CAppData* localStore() {
    if (sStoresOverridden.load(std::memory_order_acquire)) return sLocalStore.load(std::memory_order_acquire);
    return getAppDataLocal();
}

// A collector change batch: deferred parameter calls run once, when the
// outermost batch closes, after the map mutex is released.
class CBatch {
public:
    // Declare a batch before the CMapLock of the same scope: locals are destroyed in reverse
    // order, so the map mutex is released first and the deferred calls run after it. A null
    // collector makes the batch do nothing, which captureState relies on after unbindAll.
    explicit CBatch(CAudioParamCollector* collector) : mCollector(collector) {
        if (mCollector) mCollector->beginChange(1);
    }
    ~CBatch() {
        if (mCollector) mCollector->endChange(1);
    }
    CBatch(const CBatch&) = delete;
    CBatch& operator=(const CBatch&) = delete;

private:
    CAudioParamCollector* mCollector;
};

// Rounds halves away from zero: 2.5 gives 3, -2.5 gives -3, and -0.4 gives 0. NaN and values
// outside the 32-bit range give -1, which selectStorePresets takes as "no preset".
std::int32_t roundIndex(double x) {
    const double r = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
    if (!(r > -2147483648.0 && r < 2147483647.0)) return -1;
    return static_cast<std::int32_t>(r);
}

// Callers pass the result of a call straight in, so null for success arrives here as well.
void printError(CError* error) { CError::printAndDestroy(error); }

}  // namespace

// Undo history first, then the registry mutex: undo and redo replay
// parameter changes under the history's mutex, and those reach the registry.
class CAudioParamRegistry::CProgramLock {
public:
    // Keeps its own copy of the undo pointer, so the destructor unlocks the same object that was
    // locked here. A registry without undo takes its own mutex alone.
    explicit CProgramLock(CAudioParamRegistry* registry) : mRegistry(registry), mUndo(registry->undo) {
        if (mUndo) mUndo->lockHistory();
        mRegistry->lockRegistry();
    }
    ~CProgramLock() {
        mRegistry->unlockRegistry();
        if (mUndo) mUndo->unlockHistory();
    }
    CProgramLock(const CProgramLock&) = delete;
    CProgramLock& operator=(const CProgramLock&) = delete;

private:
    CAudioParamRegistry* mRegistry;
    CAudioParamUndo* mUndo;
};

// The parameter-map mutex with the pending parameters entered.
class CAudioParamRegistry::CMapLock {
public:
    // With flush, parameters adopted a moment ago are found by the code under the lock.
    // activateDefaultPreset passes false and works on the map as it stands.
    explicit CMapLock(CAudioParamRegistry* registry, bool flush = true) : mRegistry(registry) {
        lockMutex(&mRegistry->mapMutex);
        if (flush) mRegistry->flushPendingParams();
    }
    ~CMapLock() { pthread_mutex_unlock(&mRegistry->mapMutex); }
    CMapLock(const CMapLock&) = delete;
    CMapLock& operator=(const CMapLock&) = delete;

private:
    CAudioParamRegistry* mRegistry;
};

// The registries whose program name the calling thread is setting itself,
// innermost first (a selector change inside an apply reaches another
// registry).
class CAudioParamRegistry::CNamingScope {
public:
    // The scopes form a linked list through the stack frames of one thread. They must end in the
    // reverse order of their start, which holds as long as they are plain locals.
    explicit CNamingScope(const CAudioParamRegistry* registry) : mRegistry(registry), mOuter(tInnermost) {
        tInnermost = this;
    }
    ~CNamingScope() { tInnermost = mOuter; }
    CNamingScope(const CNamingScope&) = delete;
    CNamingScope& operator=(const CNamingScope&) = delete;

    // Walks the whole list, not just the innermost scope: when registry A applies a preset whose
    // selector makes registry B apply one, A is still being named further out.
    static bool covers(const CAudioParamRegistry* registry) {
        for (const CNamingScope* scope = tInnermost; scope; scope = scope->mOuter) {
            if (scope->mRegistry == registry) return true;
        }
        return false;
    }

private:
    static thread_local const CNamingScope* tInnermost;
    const CAudioParamRegistry* mRegistry;
    const CNamingScope* mOuter;
};

thread_local const CAudioParamRegistry::CNamingScope* CAudioParamRegistry::CNamingScope::tInnermost = nullptr;

// True inside applyInitialPreset, applyPreset and setCurrentProgram of this registry, on the
// thread that runs them; another thread gets false at the same moment.
bool CAudioParamRegistry::isNamingOnThisThread() const { return CNamingScope::covers(this); }

// The mutexes have to be recursive: captureState takes registryMutex again under a CProgramLock,
// and flushPendingParams takes mapMutex again under a CMapLock.
CAudioParamRegistry::CAudioParamRegistry() : prefix(".") {
    initRecursiveMutex(&registryMutex);
    initRecursiveMutex(&mapMutex);
    initRecursiveMutex(&pendingMutex);
}

// The mutexes are destroyed last, after the listener, banks and histories that may still be in use
// under them.
CAudioParamRegistry::~CAudioParamRegistry() {
    detachAll();
    nameListener.detach();
    delete storeBank;
    freeProgramHistories();
    delete shadowHistory;
    delete shadowPreset;
    delete sessionBank;
    delete factoryBank;
    pthread_mutex_destroy(&pendingMutex);
    pthread_mutex_destroy(&mapMutex);
    pthread_mutex_destroy(&registryMutex);
}

CObject* CAudioParamRegistry::create() { return new CAudioParamRegistry; }

void CAudioParamRegistry::setStores(CAppData* global, CAppData* local) {
    sGlobalStore.store(global, std::memory_order_release);
    sLocalStore.store(local, std::memory_order_release);
    // Written last with release order, so a reader that sees the flag set also sees both pointers
    // stored above. Passing null for both switches the override off again.
    sStoresOverridden.store(global || local, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Object life

CError* CAudioParamRegistry::init() {
    // Order matters: the prefix is set first, the collector is found before parameters are asked
    // from it, and the banks are filled before the program histories are sized by them. A missing
    // factory bank is merely logged, while a bad remap text or an unreadable store bank fails the
    // init.
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    setHierarchy(getAttrString("hierarchy"));

    remapFrom.clear();
    remapTo.clear();
    const CString remap(getAttrString("def-name-remap"));
    if (!remap.isEmpty()) {
        CStringList items;
        remap.split(items, ' ', true, true);
        for (const CString* item : items) {
            CStringList pieces;
            item->split(pieces, '=', true, true);
            // "osc=vco lfo=mod" gives remapFrom "osc", "lfo" and remapTo "vco", "mod", paired by
            // index. An item that does not split into exactly two pieces fails the whole init.
            if (pieces.count() != 2) {
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   "@qorstr_CAudioParamRegistry_init_RemapError Invalid remapping string '%1' defined.",
                                   remap);
            }
            remapFrom.append(*pieces[0]);
            remapTo.append(*pieces[1]);
        }
    }

    master = getAttrBool("is-master");
    enumerated = getAttrBool("is-enumerated");
    elementEnum = getAttrBool("is-element-enum");
    id = getAttrString("id");
    globalParamStorable = getAttrBool("is-global-param-storable");
    defaultFromAppData = false;

    collector = nullptr;
    if (CError* error = findObjectByAttr("param-collector", collector, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // The pointer alone can outlast the collector, so its serial is kept for unbindAll to ask
    // whether this very object still lives. The lines below use the collector without a null test.
    collectorSerial = collector->getSerial();
    presetNaming = getAttrString("preset-naming");

    CMutexGuard guard(&registryMutex);
    currentProgram = 0;
    undo = nullptr;
    const CString undoPath(getAttrString("param-undo"));
    // Undo is optional: an unknown path or an object of another class leaves null, and the methods
    // below then record no steps.
    if (!undoPath.isEmpty()) undo = dynamic_cast<CAudioParamUndo*>(findObject(undoPath));
    const CString nameParam(getAttrString("preset-name-param"));
    if (!nameParam.isEmpty()) presetNameParam = collector->getParam(nameParam);
    const CString groupNames(getAttrString("group-names-param"));
    if (!groupNames.isEmpty()) groupNamesParam = collector->getParam(groupNames);

    if (master) {
        delete factoryBank;
        delete sessionBank;
        factoryBank = new CAudioPresetBank;
        sessionBank = new CAudioPresetBank;
        const CString file(getAttrString("file"));
        if (!file.isEmpty()) {
            if (CError* error = factoryBank->loadResource(file)) {
                // The instance still runs on the default preset, but the
                // product lost its presets: worth a line in the log.
                printError(CError::add(error, QOR_ERR_LOC, getFullName(),
                                       "@qorstr_CAudioParamRegistry_init_FactoryBank Unable to read the factory "
                                       "bank '%1'.",
                                       file));
                // After a failed read the copy runs the other way, from the newly made session
                // bank, so both banks again start from one source.
                factoryBank->setName(sessionBank->getName());
                factoryBank->copyPresets(*sessionBank);
            } else {
                sessionBank->setName(factoryBank->getName());
                sessionBank->copyPresets(*factoryBank);
            }
        }
        factoryBank->setName("Factory ROM");
        sessionBank->setName("Session Bank");
        // A master needs at least one preset, since program 0 is current from the start and
        // readDefaultPreset writes into it. With the id "synth" it is named "synth:Default", the
        // id in front being what isCompatible compares.
        if (sessionBank->getCount() == 0) sessionBank->addPreset()->setName(CString(id, ":Default"));
        // One slot per program, null until a history is swapped into it by setCurrentProgram.
        resizeProgramHistories(sessionBank->getCount());
        readDefaultPreset();
    } else if (enumerated) {
        const CString storeName(getAttrString("store-name"));
        if (!storeName.isEmpty()) {
            if (CError* error = readStoreBank(storeName)) return error;
        }
    }
    return nullptr;
}

// Replaces session preset 0 with the one stored in the local application data. A missing store or
// an empty item leaves the bank as it is; an unreadable one is logged and init goes on.
// defaultFromAppData later keeps applyInitialPreset from resetting the instance name.
void CAudioParamRegistry::readDefaultPreset() {
    CAppData* store = localStore();
    if (!store) return;
    CByteBuffer bytes;
    store->loadItem("default-preset", bytes, CAppData::kPresetTag, false);
    if (bytes.size() <= 0) return;
    CMemoryReader reader(bytes.data(), bytes.size());
    CAudioPreset preset;
    if (CError* error = preset.load(reader)) {
        printError(CError::add(error, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CAudioParamRegistry_init_DefaultPreset Unable to read the stored default "
                               "preset."));
        return;
    }
    sessionBank->getPreset(0)->assign(preset);
    defaultFromAppData = true;
}

// "/pads" means item "pads" in the global store, "pads" the same item in the local one. A missing
// store, an item without data and a count below 1 all succeed without a bank, and
// selectStorePresets then does nothing. The count in front of the bank is used for that test
// alone.
CError* CAudioParamRegistry::readStoreBank(const CString& storeName) {
    const bool global = storeName.length() > 0 && storeName[0] == '/';
    CAppData* store = global ? globalStore() : localStore();
    if (!store) return nullptr;
    const CString item = global ? CString(storeName, 1, -1) : storeName;
    CByteBuffer bytes;
    store->loadItem(item, bytes, CAppData::kListTag, false);
    if (bytes.size() <= 0) return nullptr;
    CMemoryReader reader(bytes.data(), bytes.size());
    std::int32_t count = 0;
    if (CError* error = reader.readInt32(count)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (count < 1) return nullptr;
    // The old bank goes only once there is new data to read; if that read then fails, init fails
    // with it.
    delete storeBank;
    storeBank = new CAudioPresetBank;
    if (CError* error = storeBank->load(reader)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Both registrations made here, the listener and the registry itself, are taken back in unbindAll.
CError* CAudioParamRegistry::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (presetNameParam && collector) {
        nameListener.setOwner(this);
        nameListener.attach(collector, presetNameParam);
    }
    if (collector) collector->addRegistry(this);
    return nullptr;
}

bool CAudioParamRegistry::isCollectorAlive() const {
    return collector && CUpdateNotifier::isAlive(collector, collectorSerial);
}

CError* CAudioParamRegistry::unbindAll() {
    // The parameters live in the collector: without it there is nothing to
    // leave.
    const bool alive = isCollectorAlive();
    // The same condition as in adoptParam, so that the name links made there are removed here. The
    // map lock also enters pending parameters, which have such links already.
    if (alive && presetNameParam && !enumerated && !master) {
        CMapLock lock(this);
        for (auto& node : paramMap) {
            if (node.value != presetNameParam) node.value->removePresetNameRegistry(this);
        }
    }
    // The listener is detached even when the collector is gone; the calls after it use the
    // collector and so need it alive. Dropping the deferred calls keeps one still waiting from
    // reaching the listener later.
    nameListener.detach();
    if (alive) {
        collector->removeDeferredCalls(&nameListener);
        collector->removeRegistry(this);
    }
    collector = nullptr;
    return CObject::unbindAll();
}

// ---------------------------------------------------------------------------
// Membership

void CAudioParamRegistry::setHierarchy(const CString& hierarchy) {
    // The dot closes the last part of the name: with "synth.osc" the prefix is "synth.osc.", so
    // "synth.osc.level" belongs here and "synth.oscillator" does not.
    prefix = hierarchy;
    prefix += ".";
}

// Returns whether the parameter belongs to this registry. A name equal to the prefix is refused,
// as its short name would be empty. The parameter goes into the pending list and not into the map,
// so this method does not have to wait for a thread that holds mapMutex during a long apply.
bool CAudioParamRegistry::adoptParam(const CString& fullName, CAudioParam* param) {
    if (!param || fullName.length() <= prefix.length() || !fullName.startsWith(prefix)) return false;
    {
        CMutexGuard guard(&pendingMutex);
        pendingParams.append(param);
        pendingNames.append(fullName);
    }
    if (presetNameParam && !master && !enumerated && param != presetNameParam) param->addPresetNameRegistry(this);
    return true;
}

// Moves the pending parameters into the map in two steps, copying under pendingMutex and inserting
// under mapMutex, so that the map is not waited for with pendingMutex held. The callers here
// already hold mapMutex, so another thread under a CMapLock cannot see a parameter missing from
// both places.
void CAudioParamRegistry::flushPendingParams() {
    CPoolList<CAudioParam*> params;
    CStringList names;
    {
        CMutexGuard guard(&pendingMutex);
        if (pendingParams.count == 0) return;
        for (CAudioParam* param : pendingParams) params.append(param);
        names.assign(pendingNames);
        pendingParams.clear();
        pendingNames.clear();
    }
    CMutexGuard guard(&mapMutex);
    const std::int32_t cut = prefix.length();
    // Runs backwards, so if one name was adopted twice since the last flush, the first adopted
    // parameter is written last and stays. With the prefix "synth.", cut is 6 and "synth.cutoff"
    // is entered as "cutoff".
    for (std::int32_t i = params.count - 1; i >= 0; --i) {
        paramMap.findOrInsert(CString(*names[i], cut, -1))->value = params[i];
    }
}

std::int32_t CAudioParamRegistry::getPendingCount() {
    CMutexGuard guard(&pendingMutex);
    return pendingParams.count;
}

// The list can be flushed by another thread between getPendingCount and this call, so an index
// that was valid a moment ago may give null.
CAudioParam* CAudioParamRegistry::getPendingParam(std::int32_t index) {
    CMutexGuard guard(&pendingMutex);
    return index >= 0 && index < pendingParams.count ? pendingParams[index] : nullptr;
}

// Takes the name without the prefix, and finds parameters that were still pending because the lock
// flushes first.
CAudioParam* CAudioParamRegistry::findParam(const CString& shortName) {
    CMapLock lock(this);
    const auto* node = paramMap.find(shortName);
    return node ? node->value : nullptr;
}

std::int32_t CAudioParamRegistry::getParamCount() {
    CMapLock lock(this);
    return paramMap.count();
}

// Null means either an index out of range or a program that has no history yet.
CAudioParamUndoHistory* CAudioParamRegistry::getProgramHistory(std::int32_t index) const {
    return index >= 0 && index < programHistories.count ? programHistories[index] : nullptr;
}

// Going from 5 slots to 3 deletes the histories 3 and 4 before the count drops; going from 3 to 5
// appends two null slots. The histories are owned here, so cutting the count without the loop
// would leak them.
void CAudioParamRegistry::resizeProgramHistories(std::int32_t n) {
    for (std::int32_t i = n; i < programHistories.count; ++i) delete programHistories[i];
    if (programHistories.count > n) programHistories.count = n < 0 ? 0 : n;
    while (programHistories.count < n) programHistories.append(nullptr);
}

void CAudioParamRegistry::freeProgramHistories() {
    for (CAudioParamUndoHistory* history : programHistories) delete history;
    programHistories.clear();
}

// The one rule for what presets and states carry. Parameters with shared storage are out in any
// case, and so is one without info, which is why the apply paths bind first. Persistent parameters
// count only on request, global ones only if the registry is set so.
bool CAudioParamRegistry::isStored(const CAudioParam* param, bool includePersistent) const {
    const CAudioParamInfo* info = param->getInfo();
    if (param->isSharedStorage()) return false;
    return info && (info->isStorable || (includePersistent && info->isPersistent) ||
                    (globalParamStorable && info->isGlobal));
}

// A parameter that has info is bound already. Otherwise its definition is looked up with the remap
// lists; callers skip the parameter when that fails.
bool CAudioParamRegistry::bindParam(CAudioParam* param, CAudioParamLock* lock, CAudioParamChangeContext* context) {
    if (param->getInfo()) return true;
    return param->bindDef(remapFrom, remapTo, lock, context);
}

// Call with mapMutex held. The collector creates the parameter under its full name; the map gets
// it through adoptParam and the pending list, hence the flush and the second lookup instead of
// using what getParam returns. Null if it did not arrive here.
CAudioParam* CAudioParamRegistry::findOrCreateParam(const CString& shortName) {
    if (auto* node = paramMap.find(shortName)) return node->value;
    if (!collector) return nullptr;
    CString fullName(prefix);
    fullName += shortName;
    collector->getParam(fullName);
    flushPendingParams();
    auto* node = paramMap.find(shortName);
    return node ? node->value : nullptr;
}

void CAudioParamRegistry::applyInitialPreset() {
    if (!master || !collector) return;
    {
        CMutexGuard guard(&registryMutex);
        // Program 0 keeps its name from the bank.
        CNamingScope naming(this);
        CAudioPreset* preset = sessionBank ? sessionBank->getPreset(0) : nullptr;
        if (preset) {
            // A copy, so that applying the entries does not depend on the session preset staying
            // unchanged meanwhile.
            const CAudioPreset::EntryMap entries(preset->getEntries());
            // Applied twice: first as values, persistent parameters included, then as defaults, so
            // that a later reset returns to this preset. The second pass leaves parameters without
            // an entry as they are.
            printError(applyParamSet(entries, kModeValues, true, nullptr, -1, -1, false));
            printError(applyParamSet(entries, kModeDefaults, false, nullptr, -1, -1, false));
        }
    }
    if (!defaultFromAppData) {
        CAudioParamChangeContext context;
        collector->getParam("plugin.modMain.instance-name")->reset(0, 0, nullptr, &context, false);
    }
}

// ---------------------------------------------------------------------------
// Applying and capturing

CError* CAudioParamRegistry::applyParamSet(const COrderedMap<CString, CByteBuffer>& entries, std::int32_t mode,
                                           bool includePersistent, CAudioParamChangeContext* context,
                                           std::int32_t group, std::int32_t element, bool truncate) {
    // Loads the entries into their parameters, creating and binding those not there yet. In
    // kModeValues, parameters of the map that have no entry fall back to their defaults, so the
    // result does not depend on what was set before. In kModeDefaults the entries are loaded as
    // defaults and the rest is left alone. Without a collector there is nothing to do and the call
    // succeeds.
    if (!collector) return nullptr;
    CBatch batch(collector);
    CMapLock mapLock(this);

    CAudioParamChangeList localList;
    CAudioParamChangeContext ctx;
    if (context) ctx = *context;
    // A caller that brings its own list, or wants changes applied at once, keeps control of their
    // delivery; otherwise they are gathered here and queued at the end.
    const bool local = !ctx.pendingList && !ctx.applyNow;
    if (local) ctx.pendingList = &localList;

    // A working copy of the map from which the entries met are struck out: with parameters a, b, c
    // and entries a and c, b is left and gets its default. Being a copy, it is not disturbed when
    // findOrCreateParam adds to the map.
    ParamMap absent;
    if (mode == kModeValues) absent = paramMap;

    CError* error = nullptr;
    for (const auto& entry : entries) {
        CAudioParam* param = findOrCreateParam(entry.key);
        if (!param) continue;
        // Struck out before the test for storing, so a parameter that has an entry is not reset
        // below even if the entry is skipped.
        if (mode == kModeValues) absent.erase(entry.key);
        CAudioParamLock lock(param);
        if (!bindParam(param, &lock, &ctx) || !isStored(param, includePersistent)) continue;
        // The first block that fails ends the loop. Parameters loaded before it keep their new
        // values, and the defaults and routing below are skipped; readState avoids this by calling
        // checkParamSet first.
        if (CError* loadError = param->load(entry.value, &lock, mode == kModeDefaults, &ctx, group, element, truncate)) {
            error = CError::add(loadError, QOR_ERR_LOC, getFullName());
            break;
        }
    }

    if (!error && mode == kModeValues) {
        for (auto& node : absent) {
            CAudioParam* param = node.value;
            CAudioParamLock lock(param);
            if (!bindParam(param, &lock, &ctx) || !isStored(param, includePersistent)) continue;
            param->loadDefault(group, element, truncate, &lock, &ctx);
        }
        // Routing follows once the values are final, with the same undo data and list, so that its
        // changes belong to the same step.
        if (routingProvider) routingProvider->updateRouting(ctx.undoData, ctx.pendingList);
    }

    // Whatever was written before a failure goes to the audio thread too, so
    // the audio copies follow the values.
    if (local) collector->queueChangeList(localList);
    // Parameters that came up during the apply are entered while the map is still locked.
    flushPendingParams();
    return error;
}

// Preset names have the form id, colon, display name; with the id "synth", "synth:Bass" fits and
// "drums:Kick" does not.
bool CAudioParamRegistry::isCompatible(const CAudioPreset& preset) const {
    CString category;
    CString name;
    CAudioPreset::splitName(preset.getName(), category, name);
    return category.equals(id);
}

// Applies the values first and the name last, so the preset's own name wins over whatever the
// entries or defaults did to the name parameter. A failed apply is logged and the name is set all
// the same. For the whole preset (group -1) the name goes to group 0.
void CAudioParamRegistry::applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData,
                                      bool includePersistent, std::int32_t group) {
    CNamingScope naming(this);
    CAudioParamChangeContext context;
    context.undoData = undoData;
    printError(applyParamSet(preset.getEntries(), kModeValues, includePersistent, &context, group, -1, false));
    setPresetName(preset.getName(), false, true, true, this, undoData, group < 0 ? 0 : group);
}

// Fills the preset from the live values, persistent ones included. A master keeps the name of its
// current program; another registry builds it from its id and the name parameter. The name is held
// in a local copy, because the preset may be the current program itself.
void CAudioParamRegistry::captureState(CAudioPreset& preset, std::int32_t group) {
    preset.clearEntries();
    CString name;
    if (master) {
        CMutexGuard guard(&registryMutex);
        CAudioPreset* current = sessionBank ? sessionBank->getPreset(currentProgram) : nullptr;
        if (current) name = current->getName();
    } else {
        name = CString(id, ":");
        if (presetNameParam) {
            CAudioParamLock lock(presetNameParam);
            name += presetNameParam->getString(group < 0 ? 0 : group, 0);
        }
    }
    preset.setName(name);

    CBatch batch(collector);
    CMapLock mapLock(this);
    for (auto& node : paramMap) {
        CAudioParam* param = node.value;
        CAudioParamLock lock(param);
        // No binding here: a parameter without info has no entry written. In an apply it then
        // counts as absent.
        if (!isStored(param, true)) continue;
        if (group >= 0) {
            const CAudioParamStorage& values = param->getValues();
            // A parameter that does not have this group is left out of the preset.
            if (group >= values.getGroupCount() || values.getElementCount(group) < 1) continue;
        }
        param->save(preset.setEntry(node.key), &lock, group);
    }
}

// Brings the session bank up to date before it is saved. The current program is captured in full;
// then the persistent values, which do not belong to a single program, are copied into the others.
// With 3 programs and program 1 current, they go to 0 and 2.
void CAudioParamRegistry::captureBankState() {
    CMutexGuard guard(&registryMutex);
    CAudioPreset* current = sessionBank ? sessionBank->getPreset(currentProgram) : nullptr;
    if (!current) return;
    captureState(*current, -1);

    CBatch batch(collector);
    CMapLock mapLock(this);
    for (auto& node : paramMap) {
        CAudioParam* param = node.value;
        CAudioParamLock lock(param);
        const CAudioParamInfo* info = param->getInfo();
        if (!info || !info->isPersistent || param->isSharedStorage()) continue;
        // Saved once and copied, so the programs get identical blocks.
        CByteBuffer block;
        param->save(block, &lock, -1);
        for (std::int32_t i = 0; i < sessionBank->getCount(); ++i) {
            if (i != currentProgram) sessionBank->getPreset(i)->setEntry(node.key) = block;
        }
    }
}

// Without a names parameter, groups are numbered from 1: group 0 reads "1". The sum is made in 64
// bits, so the highest group index does not overflow.
CString CAudioParamRegistry::groupName(std::int32_t group) {
    if (groupNamesParam) {
        CAudioParamLock lock(groupNamesParam);
        return groupNamesParam->getString(0, group);
    }
    return CString::fromInt64(std::int64_t{group} + 1);
}

// The preset is read and its name checked before any lock is taken or undo data made, so a bad
// stream or a foreign preset changes nothing. With undo, the whole activation is one step.
CError* CAudioParamRegistry::activatePreset(CInputStream& stream, bool includePersistent, std::int32_t group) {
    CAudioPreset preset;
    if (CError* error = preset.load(stream)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (!isCompatible(preset)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamRegistry_activatePreset_Incompatible Incompatible preset.");
    }
    CProgramLock lock(this);
    CAudioParamUndoData* undoData = nullptr;
    if (undo) {
        // With the naming text "Preset", group 1 and no names parameter, the title reads "Preset
        // activate (2)".
        CString title(presetNaming, " activate");
        if (group >= 0) {
            title += " (";
            title += groupName(group);
            title += ")";
        }
        undoData = new CAudioParamUndoData(title, false, -1);
    }
    applyPreset(preset, undoData, includePersistent, group);
    if (undo) undo->addUndoData(undoData);
    return nullptr;
}

CError* CAudioParamRegistry::activateBank(CInputStream& stream, bool includePersistent) {
    CAudioPresetBank bank;
    if (CError* error = bank.load(stream)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CProgramLock lock(this);
    if (!sessionBank) return nullptr;
    // The shorter bank sets the number: a bank of 4 loaded over 16 programs replaces programs 0 to
    // 3 and leaves the rest.
    const std::int32_t n = bank.getCount() < sessionBank->getCount() ? bank.getCount() : sessionBank->getCount();
    // A separate pass before the copy, so that an incompatible preset at the end does not leave
    // the bank half replaced.
    for (std::int32_t i = 0; i < n; ++i) {
        if (!isCompatible(*bank.getPreset(i))) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CAudioParamRegistry_activateBank_Incompatible Incompatible bank.");
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        sessionBank->getPreset(i)->assign(*bank.getPreset(i));
        if (i < programHistories.count) {
            // A kept history describes changes to values that have just been replaced, so it is
            // dropped with them.
            delete programHistories[i];
            programHistories[i] = nullptr;
        }
    }
    // The live values change only if the current program was among those replaced; otherwise the
    // listeners are just told that the program list is new.
    if (currentProgram < bank.getCount()) {
        if (undo) undo->clearHistory();
        // Copied, because applying also renames the session preset it came from.
        const CAudioPreset current(*sessionBank->getPreset(currentProgram));
        applyPreset(current, nullptr, includePersistent, -1);
    } else {
        notifyListeners(this);
    }
    return nullptr;
}

// Loads a factory preset into the current program, which also takes over its name. The factory
// bank and the program number stay, and persistent values are not touched. A bad index is ignored.
void CAudioParamRegistry::activateFactoryPreset(std::int32_t index) {
    if (!master) return;
    CProgramLock lock(this);
    if (!factoryBank || index < 0 || index >= factoryBank->getCount()) return;
    CAudioParamUndoData* undoData = undo ? new CAudioParamUndoData("ROM preset activate", false, -1) : nullptr;
    const CAudioPreset preset(*factoryBank->getPreset(index));
    applyPreset(preset, undoData, false, -1);
    if (undo) undo->addUndoData(undoData);
}

// A non-master has no banks, so it captures the live values and ignores fromFactory and index. A
// master reads from a bank, where index -1 means the current program of the session bank.
CError* CAudioParamRegistry::acquirePreset(bool fromFactory, std::int32_t index, std::int32_t group,
                                           COutputStream& stream) {
    CMutexGuard guard(&registryMutex);
    if (!master) {
        CAudioPreset preset;
        captureState(preset, group);
        if (CError* error = preset.save(stream)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    CAudioPresetBank* bank = fromFactory ? factoryBank : sessionBank;
    if (!fromFactory && index == -1) index = currentProgram;
    if (!bank || index < 0 || index >= bank->getCount()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamRegistry_acquirePreset_InvalidIndex Invalid preset index %1 specified.",
                           CString::fromInt(index));
    }
    // The bank's copy of the current program is out of date while it is being edited, so it is
    // captured first; the other programs are complete in the bank.
    if (!fromFactory && index == currentProgram) captureState(*sessionBank->getPreset(index), -1);
    if (CError* error = bank->getPreset(index)->save(stream)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CAudioParamRegistry::acquireBank(bool fromFactory, COutputStream& stream) {
    if (!master) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamRegistry_acquireBank_NotMaster Acquiring bank in a non-master "
                           "registry is an error.");
    }
    CMutexGuard guard(&registryMutex);
    // Without this the saved bank would hold the current program as it was when last captured.
    if (!fromFactory) captureBankState();
    const CAudioPresetBank* bank = fromFactory ? factoryBank : sessionBank;
    if (CError* error = bank->save(stream)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Changes the defaults, not the values or the session bank: what a later reset returns to is
// different, but what is heard now is not.
void CAudioParamRegistry::setDefaultPreset(CInputStream& stream) {
    if (!master) return;
    CAudioPreset preset;
    if (CError* error = preset.load(stream)) {
        printError(CError::add(error, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CAudioParamRegistry_setDefaultPreset_ReadError Unable to read the new "
                               "default preset."));
        return;
    }
    CMutexGuard guard(&registryMutex);
    printError(applyParamSet(preset.getEntries(), kModeDefaults, false, nullptr, -1, -1, false));
}

// A trial run of applyParamSet with the same lookup, binding and filter, but the blocks are
// checked instead of loaded. Parameters may still be created and bound by it; values from the
// entries are not taken over.
CError* CAudioParamRegistry::checkParamSet(const COrderedMap<CString, CByteBuffer>& entries, std::int32_t mode,
                                           bool includePersistent) {
    if (!collector) return nullptr;
    CBatch batch(collector);
    CMapLock mapLock(this);
    CAudioParamChangeContext context;
    for (const auto& entry : entries) {
        CAudioParam* param = findOrCreateParam(entry.key);
        if (!param) continue;
        CAudioParamLock lock(param);
        if (!bindParam(param, &lock, &context) || !isStored(param, includePersistent)) continue;
        if (CError* error = param->checkBlock(entry.value, &lock, mode == kModeDefaults, -1)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

CError* CAudioParamRegistry::writeState(COutputStream& stream) {
    CMutexGuard guard(&registryMutex);
    if (!master || !sessionBank) {
        CAudioPreset preset;
        captureState(preset, -1);
        if (CError* error = preset.save(stream)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    captureBankState();
    // The current program comes first and by itself, so the start of the record has the form of a
    // plain preset, which is also what a non-master writes. readState uses that order to accept
    // records that end here.
    CError* error = sessionBank->getPreset(currentProgram)->save(stream);
    if (!error) error = stream.writeUInt32(kSessionStateTag);
    if (!error) error = stream.writeInt32(kSessionStateVersion);
    if (!error) error = stream.writeInt32(currentProgram);
    if (!error) error = sessionBank->save(stream);
    if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Works in three stages: read everything into local objects, check the names, program number and
// parameter blocks, then apply. An error found in the first two stages returns before values or
// programs are replaced.
CError* CAudioParamRegistry::readState(CInputStream& stream) {
    CAudioPreset current;
    if (CError* error = current.load(stream)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (!isCompatible(current)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamRegistry_readState_Incompatible Incompatible preset.");
    }

    // An older record ends here. A stream that cannot tell its end (the
    // partial read fails there) reads as one that ends.
    unsigned char tag[4] = {};
    // Passed in as the wanted size and returned as the number of bytes read: 0 means a record
    // without the session part, 1 to 3 a damaged one.
    std::int32_t got = 4;
    if (CError* error = stream.read(tag, &got)) {
        CError::destroy(error);
        got = 0;
    }
    CAudioPresetBank bank;
    std::int32_t program = -1;
    const bool session = got > 0;
    if (session) {
        std::uint32_t value = 0;
        // Puts the tag together with the lowest byte first: the bytes 01 02 03 04 give 0x04030201.
        // Going from the last byte down makes tag[0] the lowest.
        for (std::int32_t i = got - 1; i >= 0; --i) value = (value << 8) | tag[i];
        if (got != 4 || value != kSessionStateTag) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CAudioParamRegistry_readState_TrailingData Unknown data after the current "
                               "values of the state.");
        }
        std::int32_t version = 0;
        CError* error = stream.readInt32(version);
        if (!error && version != kSessionStateVersion) {
            error = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                "@qorstr_CAudioParamRegistry_readState_Version Unsupported state version %1.",
                                CString::fromInt(version));
        }
        if (!error) error = stream.readInt32(program);
        if (!error) error = bank.load(stream);
        if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
        for (std::int32_t i = 0; i < bank.getCount(); ++i) {
            if (!isCompatible(*bank.getPreset(i))) {
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   "@qorstr_CAudioParamRegistry_readState_IncompatibleBank Incompatible bank.");
            }
        }
    }

    CProgramLock lock(this);
    // A non-master accepts a record with a session part but uses its current values alone.
    const bool programs = session && master && sessionBank;
    // The program must exist on both sides: with 8 presets in the record and 4 programs here,
    // program 5 is refused.
    if (programs && (program < 0 || program >= bank.getCount() || program >= sessionBank->getCount())) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamRegistry_readState_Program Invalid program %1 in the state.",
                           CString::fromInt(program));
    }
    // The check runs under the same lock as the apply, so the bank cannot change in between
    // through other callers that take it.
    if (CError* error = checkParamSet(current.getEntries(), kModeValues, true)) return error;
    for (std::int32_t i = 0; programs && i < bank.getCount() && i < sessionBank->getCount(); ++i) {
        if (CError* error = checkParamSet(bank.getPreset(i)->getEntries(), kModeValues, true)) return error;
    }

    if (!programs) {
        // With no programs to replace, restoring a state is an ordinary change that can be undone,
        // as in activatePreset.
        CAudioParamUndoData* undoData = undo ? new CAudioParamUndoData(CString(presetNaming, " activate"), false, -1)
                                             : nullptr;
        applyPreset(current, undoData, true, -1);
        if (undo) undo->addUndoData(undoData);
        return nullptr;
    }
    for (std::int32_t i = 0; i < bank.getCount() && i < sessionBank->getCount(); ++i) {
        sessionBank->getPreset(i)->assign(*bank.getPreset(i));
        if (i < programHistories.count) {
            delete programHistories[i];
            programHistories[i] = nullptr;
        }
    }
    // Has to be set before applyPreset, which stores the name in the session preset of the current
    // program. The undo history is cleared because it belongs to the values being replaced.
    currentProgram = program;
    if (undo) undo->clearHistory();
    // Naming the program after the current values tells the listeners.
    applyPreset(current, nullptr, true, -1);
    return nullptr;
}

// Resets the storable parameters to their defaults as one undo step. It takes the history lock and
// the map lock directly and not a CProgramLock, so registryMutex is not held during the resets.
void CAudioParamRegistry::activateDefaultPreset() {
    if (!master) return;
    // The history before the map: undo replays reach the map through
    // selector parameters.
    if (undo) undo->lockHistory();
    CAudioParamUndoData* undoData = undo ? new CAudioParamUndoData("Master reset", false, -1) : nullptr;
    {
        // The reset preset name renames the program (the name listener), so
        // the program list and the state keep the name the editor shows.
        CBatch batch(collector);
        CMapLock mapLock(this, false);
        CAudioParamChangeList list;
        CAudioParamChangeContext context;
        context.undoData = undoData;
        context.pendingList = &list;
        for (auto& node : paramMap) {
            CAudioParam* param = node.value;
            CAudioParamLock lock(param);
            const CAudioParamInfo* info = param->getInfo();
            // Narrower than isStored: persistent parameters that are not storable keep their
            // values, and so do global ones even where the registry stores them.
            if (info && info->isStorable && !param->isSharedStorage()) param->reset(-1, -1, &lock, &context, false);
        }
        // Reset separately, whether or not the loop has reached it.
        if (presetNameParam) presetNameParam->reset(-1, -1, nullptr, &context, false);
        if (routingProvider) routingProvider->updateRouting(undoData, &list);
        if (collector) collector->queueChangeList(list);
        // Handed over before the batch closes, so calls deferred to that point find the step
        // already in the history, which is still locked.
        if (undo) undo->addUndoData(undoData);
    }
    if (undo) undo->unlockHistory();
}

// Answers a change of a selector parameter by applying the store presets it points to. In element
// mode, element e of the selector drives element e of the parameters here; otherwise its first
// element drives the whole group. An index with no preset gives the defaults.
void CAudioParamRegistry::selectStorePresets(const CAudioParamChange& change, CAudioParamChangeContext* context) {
    CAudioPresetBank* bank = storeBank;
    if (!bank) return;
    CAudioParamChangeContext ctx;
    if (context) {
        // Delivery follows the caller, but undoData is not copied, so the values that follow from
        // the selector are not recorded in its undo step.
        ctx.pendingList = context->pendingList;
        ctx.applyNow = context->applyNow;
    }
    // A layout change writes group 0 after the layout.
    const std::int32_t group = change.group == CAudioParamChange::kLayoutGroup ? 0 : change.group;
    const std::int32_t esize = change.elementSize > 0 ? change.elementSize : 1;
    auto indexAt = [&](std::int32_t i) -> std::int32_t {
        if (!change.values || i >= change.count) return -1;
        // The selector is the first component of an element: with esize 2, element 3 of the change
        // is values[6]. An index past the bank becomes -1, and the callers treat negative ones the
        // same way.
        const std::int32_t index = roundIndex(change.values[static_cast<std::int64_t>(i) * esize]);
        return index < bank->getCount() ? index : -1;
    };

    if (elementEnum) {
        // The selector was cut to no elements, so the parameters are reset for all elements and
        // cut as well.
        if (change.truncate && change.first == 0 && change.count == 0) {
            resetParams(&ctx, group, -1, true);
            return;
        }
        for (std::int32_t i = 0; i < change.count; ++i) {
            const std::int32_t e = change.first + i;
            // Cutting waits for the last element of the change: for first 2 and count 3, elements
            // 2, 3 and 4 are written and only 4 cuts what follows it.
            const bool truncate = change.truncate && i == change.count - 1;
            const std::int32_t index = indexAt(i);
            if (index >= 0) {
                printError(applyParamSet(bank->getPreset(index)->getEntries(), kModeValues, false, &ctx, group, e,
                                         truncate));
            } else {
                resetParams(&ctx, group, e, truncate);
            }
        }
        return;
    }
    // Without element mode, element 0 alone selects, so a change that starts later has no effect.
    if (change.first > 0) return;
    const std::int32_t index = indexAt(0);
    if (index >= 0) {
        printError(applyParamSet(bank->getPreset(index)->getEntries(), kModeValues, false, &ctx, group, -1, false));
    } else {
        resetParams(&ctx, group, -1, false);
    }
}

// The counterpart of applyParamSet for "no preset": stored parameters get their defaults,
// persistent ones are left alone and routing is not updated. The rule for whose list is used is
// the same.
void CAudioParamRegistry::resetParams(CAudioParamChangeContext* context, std::int32_t group, std::int32_t element,
                                      bool truncate) {
    if (!collector) return;
    CBatch batch(collector);
    CMapLock mapLock(this);
    CAudioParamChangeList localList;
    CAudioParamChangeContext ctx;
    if (context) ctx = *context;
    const bool local = !ctx.pendingList && !ctx.applyNow;
    if (local) ctx.pendingList = &localList;
    for (auto& node : paramMap) {
        CAudioParam* param = node.value;
        CAudioParamLock lock(param);
        if (!bindParam(param, &lock, &ctx) || !isStored(param, false)) continue;
        param->loadDefault(group, element, truncate, &lock, &ctx);
    }
    if (local) collector->queueChangeList(localList);
    flushPendingParams();
}

// ---------------------------------------------------------------------------
// Programs, names and the shadow preset

void CAudioParamRegistry::notifyListeners(const void* source) {
    // Listeners get the source of the change, by which one that caused it can recognise its own;
    // key is 0 for these notices.
    CUpdateRecord record;
    record.source = source;
    record.key = 0;
    notify(&record);
}

// Counts the factory bank, while names and the current program refer to the session bank. A master
// reports at least 1, another registry 0.
std::int32_t CAudioParamRegistry::getProgramCount() {
    if (!master) return 0;
    CMutexGuard guard(&registryMutex);
    const std::int32_t n = factoryBank ? factoryBank->getCount() : 0;
    return n > 0 ? n : 1;
}

std::int32_t CAudioParamRegistry::getCurrentProgram() {
    CMutexGuard guard(&registryMutex);
    return currentProgram;
}

CString CAudioParamRegistry::getCurrentProgramName() { return getProgramName(getCurrentProgram()); }

CString CAudioParamRegistry::getProgramName(std::int32_t index) {
    if (!master) return CString();
    CMutexGuard guard(&registryMutex);
    const CAudioPreset* preset = sessionBank ? sessionBank->getPreset(index) : nullptr;
    return preset ? preset->getName() : CString();
}

// current is -1 for the factory bank and for a non-master, as the current program refers to the
// session bank.
void CAudioParamRegistry::getPresetNames(bool fromFactory, CStringList& names, std::int32_t& current) {
    names.clear();
    current = -1;
    if (!master) return;
    CMutexGuard guard(&registryMutex);
    const CAudioPresetBank* bank = fromFactory ? factoryBank : sessionBank;
    if (!bank) return;
    for (std::int32_t i = 0; i < bank->getCount(); ++i) names.append(bank->getPreset(i)->getName());
    if (!fromFactory) current = currentProgram;
}

// Leaves one program and enters another: capture the old values, swap the undo histories, then
// apply the new ones. Choosing the current program again does nothing, so its edits are not lost
// to the bank's older copy.
void CAudioParamRegistry::setCurrentProgram(std::int32_t index, const void* source) {
    if (!master) return;
    CProgramLock lock(this);
    if (!sessionBank || index < 0 || index >= sessionBank->getCount() || index == currentProgram) return;

    captureState(*sessionBank->getPreset(currentProgram), -1);
    if (undo && currentProgram < programHistories.count && index < programHistories.count) {
        // The running history is put away in the slot of the program being left, and the one kept
        // for the new program comes into use.
        undo->swapHistory(&programHistories[currentProgram], &programHistories[index]);
    }
    const CAudioPreset preset(*sessionBank->getPreset(index));
    CString category;
    CString displayName;
    CAudioPreset::splitName(preset.getName(), category, displayName);
    // Set before anything is applied, so a rename that arrives during the apply reaches the new
    // program and not the one just captured.
    currentProgram = index;

    CNamingScope naming(this);
    // Persistent values are left out, so they stay the same across programs, and there is no undo
    // data, since the step is not part of either program's history.
    printError(applyParamSet(preset.getEntries(), kModeValues, false, nullptr, -1, -1, false));
    if (presetNameParam) {
        CAudioParamChangeContext context;
        presetNameParam->setString(0, 0, displayName, const_cast<void*>(source), nullptr, &context);
    }
    notifyListeners(source);
}

// Renaming the current program makes an undo step and updates the name parameter; another program
// gets its new name in the bank alone, without undo. An index out of range is ignored.
void CAudioParamRegistry::renamePreset(std::int32_t index, const CString& displayName, const void* source) {
    if (!master) return;
    CProgramLock lock(this);
    CString fullName(id, ":");
    fullName += displayName;
    if (index == currentProgram) {
        setPresetName(fullName, true, true, true, source, nullptr, 0);
    } else if (sessionBank && index >= 0 && index < sessionBank->getCount()) {
        sessionBank->getPreset(index)->setName(fullName);
        notifyListeners(source);
    }
}

void CAudioParamRegistry::renameFromParam(const CString& fullName) {
    // The name comes from the parameter, so writeParam is false; writing it back would start
    // another round.
    setPresetName(fullName, false, true, false, this, nullptr, 0);
}

// Stores the name with the current program of a master, tells the listeners, then writes the
// display name to the name parameter: "synth:Bass" is stored in full and the parameter gets
// "Bass". Given undoData, the write joins that step; otherwise makeUndoStep decides whether it
// gets one of its own.
void CAudioParamRegistry::setPresetName(const CString& fullName, bool makeUndoStep, bool store, bool writeParam,
                                        const void* source, CAudioParamUndoData* undoData, std::int32_t group) {
    // The name may belong to the preset that is renamed.
    const CString name(fullName);
    if (master && store) {
        {
            // Held for the name alone and released before the listeners are told, unless the
            // caller holds it already.
            CMutexGuard guard(&registryMutex);
            if (CAudioPreset* current = sessionBank ? sessionBank->getPreset(currentProgram) : nullptr) {
                current->setName(name);
            }
        }
        notifyListeners(source);
    }
    if (!writeParam || !presetNameParam) return;

    CString category;
    CString displayName;
    CAudioPreset::splitName(name, category, displayName);
    CAudioParamChangeContext context;
    if (!undoData && makeUndoStep) {
        CAudioParamUndoData* step = undo ? new CAudioParamUndoData("Program name change", false, -1) : nullptr;
        context.undoData = step;
        presetNameParam->setString(group, 0, displayName, this, nullptr, &context);
        if (undo) undo->addUndoData(step);
        return;
    }
    context.undoData = undoData;
    presetNameParam->setString(group, 0, displayName, this, nullptr, &context);
}

// Keeps the live values and a copy of the undo history as the second state that
// exchangeShadowPreset switches to.
void CAudioParamRegistry::updateShadowPreset() {
    CProgramLock lock(this);
    if (!shadowPreset) shadowPreset = new CAudioPreset;
    captureState(*shadowPreset, -1);
    if (undo) undo->copyHistory(&shadowHistory);
}

void CAudioParamRegistry::exchangeShadowPreset() {
    CProgramLock lock(this);
    // On first use the shadow is a copy of the present state, so that exchange leaves the stored
    // values as they are and just creates the second state.
    if (!shadowPreset) updateShadowPreset();
    auto* fresh = new CAudioPreset;
    // Captured before the shadow is applied, as the live values are overwritten by it. Persistent
    // values are in the capture but are not applied on an exchange.
    captureState(*fresh, -1);
    applyPreset(*shadowPreset, nullptr, false, -1);
    if (undo) {
        CAudioParamUndoHistory* incoming = shadowHistory;
        // Emptied so that the swap can put the running history there while incoming comes into
        // use; what is left in incoming afterwards is deleted.
        shadowHistory = nullptr;
        undo->swapHistory(&shadowHistory, &incoming);
        delete incoming;
    }
    delete shadowPreset;
    shadowPreset = fresh;
}

// True means that the entries are acceptable, not that routing is used: a mid-side or sidechain
// setting gives false unless its flag allows it. A missing or unreadable entry counts as not used.
bool CAudioParamRegistry::usesRoutingParams(const COrderedMap<CString, CByteBuffer>& entries, bool allowMidSide,
                                            bool allowSidechain) {
    // Group 0 of an entry's storage, its values rounded; false when the
    // entry is missing or unreadable.
    auto anyValue = [&](const char* name, auto&& test) -> bool {
        const auto* node = entries.find(name);
        if (!node) return false;
        CMemoryReader reader(node->value.data(), node->value.size());
        CString defName;
        std::int32_t head[3] = {0, 0, 0};
        if (CError* error = reader.readString(defName)) {
            CError::destroy(error);
            return false;
        }
        // Peek at the record's layout so the storage accepts it.
        CMemoryReader peek(reader.data() + reader.position(), reader.size() - reader.position());
        for (std::int32_t& v : head) {
            if (CError* error = peek.readInt32(v)) {
                CError::destroy(error);
                return false;
            }
        }
        // head[1] is the element size and head[2] the data type. The second reader leaves the
        // first one at the start of the record, where storage.load must begin.
        if (head[1] < 1 || head[2] != CAudioParamStorage::kFloat) return false;
        CAudioParamStorage storage;
        storage.setLayout(head[1], head[2], false, false);
        if (CError* error = storage.load(reader)) {
            CError::destroy(error);
            return false;
        }
        if (storage.getGroupCount() < 1) return false;
        const double* values = storage.getGroupValues(0);
        const std::int32_t n = storage.getElementCount(0) * storage.getElementSize();
        for (std::int32_t i = 0; i < n; ++i) {
            if (test(roundIndex(values[i]), i)) return true;
        }
        return false;
    };
    const bool midSide = anyValue("ms-pairs", [](std::int32_t v, std::int32_t) { return v != 0; });
    // A channel mapped to itself is the neutral case: 0, 1, 2 means no sidechain, while in 0, 1, 0
    // the value at index 2 is 0 and counts as one.
    const bool sidechain = anyValue("sidechain", [](std::int32_t v, std::int32_t i) { return v != i; });
    const bool sidechainMute = anyValue("sidechain-mute", [](std::int32_t v, std::int32_t) { return v != 0; });
    return (!midSide || allowMidSide) && (!(sidechain || sidechainMute) || allowSidechain);
}

}  // namespace qor
