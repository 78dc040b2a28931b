// The module's VST 3 entries: the factory, and the load and unload calls
// (the framework starts and stops with the module itself; the unload call
// stops the module's report thread and lets go of the factory's run loop).
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginFactory.h"
#include "Audio/VST/CVST3ProductInfo.h"
#include "Audio/VST/CVST3ReportThread.h"
#include "Core/CObject.h"

namespace {

using namespace Steinberg;

// The cached factory keeps a reference of its own, so a host that releases
// every reference it got and asks again never receives a freed factory.
class CFactoryHolder {
public:
    ~CFactoryHolder() {
        if (factory) factory->release();
    }
    qor::CPluginFactory* factory = nullptr;
};

CFactoryHolder gFactory;

}  // namespace

extern "C" {

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (gFactory.factory) {
        gFactory.factory->addRef();
        return gFactory.factory;
    }
    qor::CObject* shared = qor::CObject::getSharedRoot();
    qor::CObject* project = shared ? shared->findObject("project") : nullptr;
    PClassInfo2 probe;
    if (!qor::CVST3ProductInfo::readClassInfo(project, probe)) return nullptr;

    static const PFactoryInfo factoryInfo = [project] {
        PFactoryInfo info;
        qor::CVST3ProductInfo::readFactoryInfo(project, info);
        return info;
    }();
    auto* factory = new qor::CPluginFactory(factoryInfo);
    static const PClassInfo2 classInfo = probe;
    factory->registerClass(classInfo, &qor::CAudioWrapperVST3::createInstance, nullptr);
    gFactory.factory = factory;
    // One reference for the cache, the creation one for the caller.
    factory->addRef();
    return factory;
}

SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) {
    qor::CVST3ReportThread::get().moduleEntered();
    return true;
}
// Never waits for the report thread while it is inside a host call. The
// last exit lets go of the host's run loop here, on the host's thread, not
// at static destruction.
SMTG_EXPORT_SYMBOL bool ModuleExit() {
    if (qor::CVST3ReportThread::get().moduleExited()) qor::CPluginFactory::releaseHostRunLoop();
    return true;
}
SMTG_EXPORT_SYMBOL bool bundleEntry(void*) {
    qor::CVST3ReportThread::get().moduleEntered();
    return true;
}
SMTG_EXPORT_SYMBOL bool bundleExit() {
    if (qor::CVST3ReportThread::get().moduleExited()) qor::CPluginFactory::releaseHostRunLoop();
    return true;
}

}  // extern "C"
