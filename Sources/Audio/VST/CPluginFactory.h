#pragma once
// The module's class factory: the factory information and the registered
// classes with their create functions. Made once by the module entry and
// kept for the life of the module; hosts call it from any thread, but
// classes are registered before the factory is handed out. A run loop on the
// context given to setHostContext is kept for the module's instances until
// setHostContext(nullptr) or the module's exit.
#include <cstdint>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qor {

class CPluginFactory : public Steinberg::IPluginFactory3 {
public:
    // Returns the new object with one reference, or null.
    using CreateFunction = Steinberg::FUnknown* (*)(void* context);

    explicit CPluginFactory(const Steinberg::PFactoryInfo& info);
    virtual ~CPluginFactory();
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    bool registerClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context);
    bool isClassRegistered(const Steinberg::FUID& cid) const;
    // Any thread: the run loop of the factory's host context with a
    // reference for the caller, or null when the host offered none.
    static Steinberg::Linux::IRunLoop* hostRunLoop();
    // The module's exit (on the host's thread): lets go of that run loop.
    static void releaseHostRunLoop();

    // IPluginFactory
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    // IPluginFactory2
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    // IPluginFactory3
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

    DECLARE_FUNKNOWN_METHODS

private:
    struct CClassEntry {
        Steinberg::PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    Steinberg::PFactoryInfo mFactoryInfo;
    std::vector<CClassEntry> mClasses;
};

}  // namespace qor
