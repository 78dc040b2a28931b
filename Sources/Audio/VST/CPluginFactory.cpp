/*
 * Answers the host's class queries from a vector of registered entries, where an index is the
 * position in order of registration. createInstance looks an entry up by class id and calls its
 * create function with the stored context. The host's run loop is kept apart from the factory
 * object, in module-wide state behind a mutex, so that static calls can reach it. The vector
 * itself has no lock, so registration has to be finished before other threads read it.
 */
#include "Audio/VST/CPluginFactory.h"

#include <cstring>
#include <mutex>

#include "Platform/NeverDestroyed.h"
#include "pluginterfaces/base/ustring.h"

namespace qor {

using namespace Steinberg;

namespace {

// The fields every version of the class record shares, from the kept one.
template <class TInfo>
void copyCommon(const PClassInfo2& from, TInfo& info) {
    // Resets the whole record first, so fields that are not copied afterwards don't keep what the
    // host's memory held.
    info = TInfo();
    std::memcpy(info.cid, from.cid, sizeof(TUID));
    info.cardinality = from.cardinality;
    std::memcpy(info.category, from.category, sizeof info.category);
}

// The run loop of the context the host gave the factory, shared by the
// module's instances.
struct CFactoryRunLoop {
    std::mutex mutex;
    Linux::IRunLoop* loop = nullptr;  // a reference is held
};

CFactoryRunLoop& factoryRunLoop() { return qor::platform::neverDestroyed<CFactoryRunLoop>(); }

// Takes over the caller's reference to the new loop and gives up the one held before; null only
// clears.
void keepRunLoop(Linux::IRunLoop* loop) {
    CFactoryRunLoop& shared = factoryRunLoop();
    Linux::IRunLoop* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(shared.mutex);
        old = shared.loop;
        shared.loop = loop;
    }
    // Released after the lock is gone, so host code run by release() can come back into
    // hostRunLoop() without a deadlock.
    if (old) old->release();
}

}  // namespace

// The macro starts the reference count at one, which belongs to whoever made the factory.
CPluginFactory::CPluginFactory(const PFactoryInfo& info) : mFactoryInfo(info) { FUNKNOWN_CTOR }

// The factory itself may live until static destruction, when the host's
// loop is long gone: its reference goes in setHostContext(nullptr) or at
// the module's exit.
CPluginFactory::~CPluginFactory() { FUNKNOWN_DTOR }

void CPluginFactory::releaseHostRunLoop() { keepRunLoop(nullptr); }

Linux::IRunLoop* CPluginFactory::hostRunLoop() {
    CFactoryRunLoop& shared = factoryRunLoop();
    std::lock_guard<std::mutex> guard(shared.mutex);
    // The reference is added under the lock; otherwise keepRunLoop on another thread could release
    // the loop between the read and the addRef.
    if (shared.loop) shared.loop->addRef();
    return shared.loop;
}

// The macro's release() deletes the object when the count reaches zero, so a factory has to be
// made with new.
IMPLEMENT_REFCOUNT(CPluginFactory)

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj) {
    // A matching line adds a reference, stores the pointer and returns, so the end of the function
    // is reached only for an unknown interface id.
    QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(iid, obj, IPluginFactory3::iid, IPluginFactory3)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
    *obj = nullptr;
    return kNoInterface;
}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context) {
    // Refused here, because createInstance calls the pointer without a test.
    if (!create) return false;
    // A class id is not checked for duplicates: createInstance uses the first match, and
    // isClassRegistered lets a caller ask beforehand.
    mClasses.push_back({info, create, context});
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const {
    for (const CClassEntry& entry : mClasses)
        if (FUnknownPrivate::iidEqual(entry.info.cid, cid.toTUID())) return true;
    return false;
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    std::memcpy(info, &mFactoryInfo, sizeof(PFactoryInfo));
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return static_cast<int32>(mClasses.size()); }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    // With 3 classes, indices 0 to 2 pass; the other two info calls keep the same range.
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& from = mClasses[static_cast<size_t>(index)].info;
    copyCommon(from, *info);
    std::memcpy(info->name, from.name, sizeof info->name);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    std::memcpy(info, &mClasses[static_cast<size_t>(index)].info, sizeof(PClassInfo2));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (!info || index < 0 || index >= countClasses()) return kInvalidArgument;
    const PClassInfo2& from = mClasses[static_cast<size_t>(index)].info;
    copyCommon(from, *info);
    info->classFlags = from.classFlags;
    std::memcpy(info->subCategories, from.subCategories, sizeof info->subCategories);
    // The kept texts are 8-bit and this record's are 16-bit, so they are widened one by one, with
    // sizes given in characters, not bytes.
    UString(info->name, PClassInfo::kNameSize).fromAscii(from.name);
    UString(info->vendor, PClassInfoW::kVendorSize).fromAscii(from.vendor);
    UString(info->version, PClassInfoW::kVersionSize).fromAscii(from.version);
    UString(info->sdkVersion, PClassInfoW::kVersionSize).fromAscii(from.sdkVersion);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context) {
    Linux::IRunLoop* loop = nullptr;
    if (context && (context->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk)) {
        loop = nullptr;
    }
    // A successful query has already added the reference that is handed over here. A null context,
    // or one without a run loop, arrives as null and drops the loop of an earlier context.
    keepRunLoop(loop);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    for (const CClassEntry& entry : mClasses) {
        // The class id arrives as its 16 raw bytes, not as readable text, so it is compared as an
        // id.
        if (!FUnknownPrivate::iidEqual(entry.info.cid, cid)) continue;
        FUnknown* instance = entry.create(entry.context);
        if (!instance) return kOutOfMemory;
        const tresult result = instance->queryInterface(iid, obj);
        // The creation reference is dropped; the host keeps the one the query added.
        instance->release();
        // After a failed query the creation reference is already gone, so the host must not be
        // left with a pointer.
        if (result != kResultOk) *obj = nullptr;
        return result;
    }
    return kNoInterface;
}

}  // namespace qor
