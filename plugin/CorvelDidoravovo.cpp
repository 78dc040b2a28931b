// The plug-in's main unit: the product's identity and build information, the
// one static initialiser that sets the framework up when the module is
// loaded, and the module's own C entries (ModuleEntries.h).
#include <cstdlib>
#include <string>

#include "Audio/CAudioMeterTap.h"
#include "Audio/CAudioWrapper.h"
#include "Core/Application.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "ModuleEntries.h"
#include "ProductCreators.h"
#include "UI/CFileDialog.h"
#include "fft/fft.h"
#include "pluginterfaces/vst/ivstcomponent.h"

// Generated at build time from the files under plugin/.
extern const qor::CResourceTableEntry kCorvelResources[];

namespace {

using qor::CApplication;
using qor::CCreatorTableEntry;
using qor::CObject;

// Constant data: the initialiser below runs before any dynamic initialiser.
constexpr qor::CProductDefinition kProduct{
    .maker = "Quorbel",
    .category = "Audio Plug-Ins",
    .product = "Corvel Didoravovo",
    .buildInfo = "_build-arch-list=x86_64 arm64;_build-plat=linux-x86_64;"
                 "_bundle-id=com.quorbel.plugins.corvel-didoravovo;_is-release-version=true;_plugin-format=VST3",
    .creatorTables = kProductCreatorTables,
    .creatorTableCount = kProductCreatorTableCount,
    .resources = kCorvelResources,
    .initCpuDispatch = &fftInitCpuDispatch,
};

// Runs before every other static initialiser of the module, so that each
// step's release is registered before the static objects that later steps
// and later initialisers make: those are destroyed first at unload, while
// the pool they hold memory from still exists.
__attribute__((constructor(101))) void loadModule() {
    // Development aid: the product logs nowhere unless the environment names
    // a log file. The file is the user's, so each load appends to it.
    if (const char* path = std::getenv("QOR_LOG_FILE"); path && path[0]) {
        qor::CConsole::appendToLogFile(path);
        qor::releaseActions().add("log file", [] { qor::CConsole::setLogFilePath(nullptr); });
    }
    qor::initFramework(kProduct);
    // A dialog relay cannot outlive a previous load of the module.
    qor::CFileDialog::resetState();
}

std::string text(const qor::CString& s) {
    const qor::CString narrow = s.narrowCopy();
    return std::string(narrow.c_str(), static_cast<std::size_t>(narrow.length()));
}

void describe(CObject* object, int depth, QorModuleLineFn write, void* context) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    const qor::CString name = object->getShortName();
    line += name.isEmpty() ? std::string("(root)") : text(name);
    if (!object->getTag().isEmpty()) line.append(" [").append(text(object->getTag())).append("]");
    for (auto& attribute : object->attributes()) {
        if (attribute.key.equals("full-name")) continue;
        line.append(" ").append(text(attribute.key)).append("=\"").append(text(attribute.value.getString())).append("\"");
    }
    write(line.c_str(), context);
    for (std::int32_t i = 0; i < object->getChildCount(); ++i) describe(object->getChild(i), depth + 1, write, context);
}

}  // namespace

#define QOR_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

QOR_MODULE_ENTRY int QorModuleIsStarted(void) { return CApplication::get() ? 1 : 0; }

QOR_MODULE_ENTRY void* QorModuleCreateRoot(void) {
    if (!CApplication::get()) return nullptr;
    CObject* root = nullptr;
    if (qor::CError* error = CApplication::initRootObject(root, qor::CString::empty)) {
        qor::CError::printAndDestroy(error);
        return nullptr;
    }
    if (qor::CError* error = qor::initProductInstance()) {
        qor::CError::printAndDestroy(error);
        root->release();
        return nullptr;
    }
    return root;
}

QOR_MODULE_ENTRY void QorModuleReleaseRoot(void* root) {
    if (!root) return;
    static_cast<CObject*>(root)->release();
    qor::releaseProductInstance();
}

QOR_MODULE_ENTRY int QorModuleRootServerId(void* root) {
    return root ? static_cast<CObject*>(root)->getEventRouterId() : -1;
}

QOR_MODULE_ENTRY void QorModuleDescribeTree(void* object, QorModuleLineFn write, void* context) {
    CObject* start = object ? static_cast<CObject*>(object) : CObject::getSharedRoot();
    if (!start || !write) return;
    describe(start, 0, write, context);
}

QOR_MODULE_ENTRY void QorModuleListCreators(QorModuleLineFn write, void* context) {
    if (!write) return;
    for (const CCreatorTableEntry* table : kProductCreatorTables) {
        for (const CCreatorTableEntry* entry = table; entry->create; ++entry) {
            if (CObject::hasCreator(entry->tag)) write(entry->tag, context);
        }
    }
}

QOR_MODULE_ENTRY void QorModuleDescribeProduct(QorModuleLineFn write, void* context) {
    CObject* shared = CObject::getSharedRoot();
    CObject* project = shared ? shared->findObject("project") : nullptr;
    if (!project || !write) return;
    static constexpr const char* kNames[] = {"app-name",         "app-vendor", "app-vendor-url",      "app-vendor-email",
                                             "app-version",      "plugin-uuid", "plugin-category-vst3"};
    for (const char* name : kNames) {
        std::string line(name);
        line.append(" = ").append(text(project->getAttrString(name)));
        write(line.c_str(), context);
    }
}

QOR_MODULE_ENTRY void* QorModuleOpenMeterTap(void* component, const char* const* sources, int count) {
    // Only an instance this module made gets here: the cast finds its core.
    auto* face = static_cast<Steinberg::Vst::IComponent*>(component);
    auto* core = face ? dynamic_cast<qor::CAudioWrapper*>(face) : nullptr;
    if (!core || !core->getRoot() || !sources || count <= 0) return nullptr;
    auto* names = new qor::CString[static_cast<std::size_t>(count)];
    for (int i = 0; i < count; ++i) names[i].assignUTF8(sources[i] ? sources[i] : "");
    qor::CError* error = nullptr;
    qor::CAudioMeterTap* tap = qor::CAudioMeterTap::open(core->getRoot(), names, count, error);
    delete[] names;
    qor::CError::printAndDestroy(error);
    return tap;
}

QOR_MODULE_ENTRY int QorModuleDrainMeterTap(void* tap, QorMeterReadingFn write, void* context) {
    if (!tap) return -1;
    auto* meterTap = static_cast<qor::CAudioMeterTap*>(tap);
    if (qor::CError* error = meterTap->drain()) {
        qor::CError::printAndDestroy(error);
        return -1;
    }
    int handed = 0;
    const auto& latest = meterTap->latest();
    for (auto* source = latest.first(); source; source = latest.next(source)) {
        const std::string name = text(source->key);
        for (auto* channel = source->value.first(); channel; channel = source->value.next(channel)) {
            const qor::CAudioMeterTap::CReading& r = channel->value;
            const QorMeterReading reading{name.c_str(), r.channel, r.time, r.level, r.peak, r.lowest, r.highest};
            if (write) write(&reading, context);
            ++handed;
        }
    }
    return handed;
}

QOR_MODULE_ENTRY void QorModuleCloseMeterTap(void* tap) { delete static_cast<qor::CAudioMeterTap*>(tap); }
