#pragma once
// A VST 3 module loaded the way a Linux host loads it: dlopen of the bundle's
// shared object, ModuleEntry, GetPluginFactory; unloading releases the
// factory, calls ModuleExit and dlclose. Main thread only; owns the factory
// reference and the library handle.
#include <string>

#include "pluginterfaces/base/ipluginbase.h"

namespace qorhost {

class CVST3Module {
public:
    CVST3Module() = default;
    ~CVST3Module();
    CVST3Module(const CVST3Module&) = delete;
    CVST3Module& operator=(const CVST3Module&) = delete;

    // `path`: a ".vst3" bundle folder or the shared object itself. False with
    // a message in `error` when any step fails (nothing stays loaded).
    bool load(const std::string& path, std::string& error);
    // False when ModuleExit or dlclose report a failure.
    bool unload(std::string& error);

    Steinberg::IPluginFactory* factory() const { return mFactory; }
    // GetPluginFactory once more, with the reference it adds (null when
    // nothing is loaded).
    Steinberg::IPluginFactory* requestFactory();
    const std::string& libraryPath() const { return mLibraryPath; }
    // An exported symbol of the loaded library, or null.
    void* symbol(const char* name) const;
    // The shared object inside a bundle folder (the path itself otherwise).
    static std::string resolveLibrary(const std::string& path);

private:
    void* mHandle = nullptr;
    Steinberg::IPluginFactory* mFactory = nullptr;
    std::string mLibraryPath;
};

}  // namespace qorhost
