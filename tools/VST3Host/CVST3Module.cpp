/*
 * Loads a plug-in library, runs its ModuleEntry and holds one factory reference until unload,
 * which undoes those steps in reverse. A non-null mHandle marks a module as loaded: load refuses a
 * second one, and the other calls that need the library check it first. Pointers from symbol() or
 * the factory must not be used after unload.
 */
#include "CVST3Module.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace qorhost {

namespace {

using ModuleEntryFn = bool (*)(void*);
using ModuleExitFn = bool (*)();
using GetFactoryFn = Steinberg::IPluginFactory* (*)();

bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

CVST3Module::~CVST3Module() {
    std::string ignored;
    // Best effort at destruction; callers that care call unload themselves.
    (void)unload(ignored);
}

std::string CVST3Module::resolveLibrary(const std::string& path) {
    if (!isFolder(path)) return path;
    // Without the trim, a trailing slash would leave the name empty. "/x/Foo.vst3/" gives
    // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". For a path with no slash, npos + 1 wraps to 0
    // and the whole path is the name.
    std::string bundle = path;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    std::string name = bundle.substr(bundle.find_last_of('/') + 1);
    if (const auto dot = name.rfind(".vst3"); dot != std::string::npos) name.erase(dot);
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

bool CVST3Module::load(const std::string& path, std::string& error) {
    if (mHandle) {
        error = "a module is loaded already";
        return false;
    }
    mLibraryPath = resolveLibrary(path);
    mHandle = dlopen(mLibraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!mHandle) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
        return false;
    }
    auto entry = reinterpret_cast<ModuleEntryFn>(dlsym(mHandle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryFn>(dlsym(mHandle, "GetPluginFactory"));
    if (!entry || !getFactory) {
        error = "the module lacks ModuleEntry or GetPluginFactory";
        dlclose(mHandle);
        mHandle = nullptr;
        return false;
    }
    if (!entry(mHandle)) {
        error = "ModuleEntry returned false";
        // ModuleEntry did not succeed, so the library is closed directly, without unload and its
        // ModuleExit call.
        dlclose(mHandle);
        mHandle = nullptr;
        return false;
    }
    mFactory = getFactory();
    if (!mFactory) {
        error = "GetPluginFactory returned null";
        // ModuleEntry has succeeded by now, so unload must run ModuleExit; its message goes to a
        // separate string to keep the one above.
        std::string ignored;
        (void)unload(ignored);
        return false;
    }
    return true;
}

Steinberg::IPluginFactory* CVST3Module::requestFactory() {
    if (!mHandle) return nullptr;
    auto getFactory = reinterpret_cast<GetFactoryFn>(dlsym(mHandle, "GetPluginFactory"));
    return getFactory ? getFactory() : nullptr;
}

bool CVST3Module::unload(std::string& error) {
    if (!mHandle) return true;
    bool ok = true;
    // The factory's code lives in the library, so it is released while that is still mapped.
    if (mFactory) {
        mFactory->release();
        mFactory = nullptr;
    }
    // A module without ModuleExit is accepted; only a false return counts as failure.
    if (auto exitFn = reinterpret_cast<ModuleExitFn>(dlsym(mHandle, "ModuleExit")); exitFn && !exitFn()) {
        error = "ModuleExit returned false";
        ok = false;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker finds a module's allocations through its globals; an
    // unloaded module takes those roots with it, so under the sanitizer the
    // image stays mapped (a later load of the same bundle shares it).
    const bool close = false;
#else
    const bool close = true;
#endif
    if (close && dlclose(mHandle) != 0) {
        const char* why = dlerror();
        error = why ? why : "dlclose failed";
        ok = false;
    }
    // Cleared even after a failure, so a later unload, such as the destructor's, does not run
    // ModuleExit twice.
    mHandle = nullptr;
    return ok;
}

void* CVST3Module::symbol(const char* name) const { return mHandle ? dlsym(mHandle, name) : nullptr; }

}  // namespace qorhost
