/*
 * Builds instances with no real host behind them. A call to makeInstance first goes through
 * setUpProduct, which creates the stores, registers the tags, turns the XML source into bytes,
 * hands those to the resource reader under a name and loads a new shared root by that same name;
 * only then is a wrapper created and initialised. The order matters, because loading needs both
 * the tags and the resource in place. The outcome of the set-up is kept in a static, so further
 * calls reuse the one shared root, or the one failure.
 */
#pragma once
// The product's shared root for programs that build plug-in instances
// outside the module (fuzz targets, benchmarks): the tags of the product's
// shared document registered as the module registers them, application-data
// stores over a scratch folder, an application object, and the document
// compiled from its source and loaded as the shared root. Set up once per
// program, on the calling thread; the process's end takes it down and
// removes the scratch folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassMSDef.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassOSDef.h"
#include "Audio/ParamFilters/CAudioParamFilterInvertDef.h"
#include "Audio/ParamFilters/CAudioParamFilterSwitchDef.h"
#include "Audio/Processes/CModBypassDef.h"
#include "Audio/Processes/CModDecimatorDef.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/Processes/CModGainDef.h"
#include "Audio/Processes/CModInterpolatorDef.h"
#include "Audio/Processes/CModLevelerDef.h"
#include "Audio/Processes/CModMSCoderDef.h"
#include "Audio/Processes/CModMeterDef.h"
#include "Audio/Processes/CModMixDef.h"
#include "Audio/Processes/CModMultDef.h"
#include "Audio/Processes/CModNodeDef.h"
#include "Audio/Processes/CModOutputDef.h"
#include "Audio/Processes/CModRMSDef.h"
#include "Audio/Processes/CModResamplerDef.h"
#include "Audio/Processes/CModRouterDef.h"
#include "Audio/Processes/CModSatBetaDef.h"
#include "Audio/Processes/CModSidechainDef.h"
#include "Audio/Processes/CModSidechainMuteDef.h"
#include "Audio/Processes/CModSpectrumDef.h"
#include "Audio/Processes/CModTransCompDef.h"
#include "Core/Application.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "DocumentCompiler.h"
#include "Other/CParamInterfaceUni.h"

namespace qor::product {

// The host side of an instance, doing nothing.
class CQuietWrapper : public CAudioWrapper {
public:
    // The four notifications are dropped, so a parameter change or edit gesture reported by the
    // instance reaches nobody. A program that wants to observe them needs its own wrapper class.
    void extParamChanged(std::int32_t, double) override {}
    void programChanged() override {}
    void beginEdit(std::int32_t) override {}
    void endEdit(std::int32_t) override {}
};

// A tag is registered unless it is taken already.
inline void registerTag(const char* tag, CCreateFn create, CInitHandlerTableFn init = &CObject::initHandlerTable) {
    // The first registration wins. If a program registered "imageset" with its real class, the
    // later call from registerProductTags returns here, before a table is created, and the real
    // class stays.
    if (CObject::hasCreator(tag)) return;
    CHandlerTable* table = CHandlerTable::create();
    // The table is filled before it is handed over together with the creator.
    init(table);
    // A registration error is discarded without a message; set-up carries on with the next tag.
    CError::destroy(CObject::registerCreator(tag, create, table));
}

// Every tag of the product's shared document.
inline void registerProductTags() {
    // With no third argument, the default applies and CObject::initHandlerTable fills the table.
    registerTag("core:object", &CApplication::createPlainObject);
    // Nothing here draws: the editor's image-set objects stay plain objects
    // (a program may register the real class first, with the sets embedded).
    registerTag("imageset", &CApplication::createPlainObject);
    // The calls from here on do not depend on each other, since each names a different tag. An
    // element newly used in the shared document needs its tag added to this list.
    registerTag("audio:audio-env", &CAudioEnv::create);
    registerTag("audio:cctable", &CAudioCCTable::create);
    registerTag("audio:cvt-real", &CAudioParamConverterReal::create);
    registerTag("audio:cvt-text", &CAudioParamConverterText::create);
    registerTag("audio:ext-param", &CAudioExtParam::create);
    registerTag("audio:ext-param-list", &CAudioExtParamList::create);
    // Passes the class's own table function; left out, the tag would silently get the plain
    // CObject table instead. The enum converter below does the same.
    registerTag("audio:interface-base", &CAudioInterfaceBase::create, &CAudioInterfaceBase::initHandlerTable);
    registerTag("audio:modNode", &CModNodeDef::create);
    registerTag("audio:modOutput", &CModOutputDef::create);
    registerTag("audio:param", &CAudioParamDef::create);
    registerTag("audio:param-collector", &CAudioParamCollector::create);
    registerTag("audio:param-registry", &CAudioParamRegistry::create);
    registerTag("audio:viz-collector", &CAudioVizCollector::create);
    registerTag("audio:cvt-enum", &CAudioParamConverterEnum::create, &CAudioParamConverterEnum::initHandlerTable);
    registerTag("audio:cvt-freq", &CAudioParamConverterFreq::create);
    registerTag("audio:cvt-gain", &CAudioParamConverterGain::create);
    registerTag("audio:cvt-percent", &CAudioParamConverterPercent::create);
    registerTag("audio:cvt-time", &CAudioParamConverterTime::create);
    registerTag("audio:fltgen-array", &CAudioFilterGenArray::create);
    registerTag("audio:fltgen-array-item", &CAudioFilterGenArrayItem::create);
    registerTag("audio:fltgen-hbf", &CAudioFilterHBFGen::create);
    registerTag("audio:fltgen-rbj", &CAudioFilterRBJGen::create);
    registerTag("audio:modBypass", &CModBypassDef::create);
    registerTag("audio:modDecimator", &CModDecimatorDef::create);
    registerTag("audio:modFilterIIR", &CModFilterIIRDef::create);
    registerTag("audio:modGain", &CModGainDef::create);
    registerTag("audio:modInterpolator", &CModInterpolatorDef::create);
    registerTag("audio:modLeveler", &CModLevelerDef::create);
    registerTag("audio:modMSCoder", &CModMSCoderDef::create);
    registerTag("audio:modMeter", &CModMeterDef::create);
    registerTag("audio:modMix", &CModMixDef::create);
    registerTag("audio:modMult", &CModMultDef::create);
    registerTag("audio:modRMS", &CModRMSDef::create);
    registerTag("audio:modResampler", &CModResamplerDef::create);
    registerTag("audio:modRouter", &CModRouterDef::create);
    registerTag("audio:modSatBeta", &CModSatBetaDef::create);
    registerTag("audio:modSidechain", &CModSidechainDef::create);
    registerTag("audio:modSidechainMute", &CModSidechainMuteDef::create);
    registerTag("audio:modSpectrum", &CModSpectrumDef::create);
    registerTag("audio:modTransComp", &CModTransCompDef::create);
    registerTag("audio:param-alloc", &CAudioParamAllocDef::create);
    registerTag("audio:param-filter-bypass-ms", &CAudioParamFilterBypassMSDef::create);
    registerTag("audio:param-filter-bypass-os", &CAudioParamFilterBypassOSDef::create);
    registerTag("audio:param-filter-invert", &CAudioParamFilterInvertDef::create);
    registerTag("audio:param-filter-switch", &CAudioParamFilterSwitchDef::create);
    registerTag("audio:param-remap", &CAudioParamRemapDef::create);
    registerTag("audio:process-bypass-state", &CAudioProcessBypassStateDef::create);
    registerTag("audio:process-def", &CAudioProcessDef::create);
    registerTag("audio:process-link", &CAudioProcessLinkDef::create);
    registerTag("other:param-interface-base-connector-uni", &CParamInterfaceBaseConnectorUni::create);
}

// The source text of the product's shared document.
inline std::string productDocumentText() {
    // QOR_PLUGIN_DIR must be defined by the build as a string literal, because it is joined to the
    // file name at compile time: "/src/plugin" would give "/src/plugin/SharedData.xml". A file
    // that cannot be read yields an empty string, not an error.
    std::ifstream in(QOR_PLUGIN_DIR "/SharedData.xml");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Stores, application, tags and the shared root, once; false when the
// document does not load (its error printed).
inline bool setUpProduct() {
    // The language runs this initialiser once, even if several threads arrive together, and
    // because the function is inline all source files share the same static. A failed set-up is
    // remembered as false and not tried again.
    static const bool ready = [] {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array. Being static, it can be used by the exit handler without a capture and outlives
        // this lambda.
        static char folder[] = "/tmp/qor-product-XXXXXX";
        if (!::mkdtemp(folder)) return false;
        // Registered before the stores exist, so it runs after their ends.
        std::atexit([] {
            // The overload taking an error code does not throw for file system errors; an
            // exception leaving an exit handler would terminate the process.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        ::setenv("QOR_PREFERENCES_DIR", folder, 1);
        // Comes after the environment variable is set, so that the stores are made over the
        // scratch folder and not the user's own preferences.
        initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
        // An application object the program has already installed is kept.
        if (!CApplication::get()) CApplication::set(new CApplication);
        // Has to precede the load below, which creates objects through these tags.
        registerProductTags();
        // Static so that the bytes registered below by pointer and size stay valid until the
        // process ends, well after this lambda returns.
        static const tools::DocumentResult compiled = tools::compileDocument(productDocumentText(), "SharedData.xml");
        if (!compiled.ok) return false;
        // The name is the key: loadXMLData below asks for the same "SharedData.xml" and so gets
        // these compiled bytes.
        CResourceReader::registerResource(CString("SharedData.xml"), compiled.bytes.data(),
                                          static_cast<std::int32_t>(compiled.bytes.size()));
        auto* shared = new CObject;
        shared->attachEventRouter(nullptr);
        // Set before loading, so code that runs during the load can already reach the shared root.
        CObject::setSharedRoot(shared);
        if (CError* error = shared->loadXMLData(CString("SharedData.xml"), false)) {
            // Printing comes first, since the error cannot be used once destroyed.
            CError::printToStdout(error);
            CError::destroy(error);
            return false;
        }
        return true;
    }();
    return ready;
}

// A ready instance over the product's shared root, or null (its set-up
// error printed).
inline CQuietWrapper* makeInstance() {
    // The first call pays for the whole set-up; later ones only read the stored result.
    if (!setUpProduct()) return nullptr;
    auto* core = new CQuietWrapper;
    // A non-null result means failure: the error is printed and destroyed, and the half-made
    // wrapper deleted, so the caller has nothing to clean up when it gets null.
    if (CError* error = core->init()) {
        CError::printToStdout(error);
        CError::destroy(error);
        delete core;
        return nullptr;
    }
    // Runs only once init has succeeded. No pointer to the wrapper is kept in this function, so
    // disposing of it is up to the caller.
    core->finishInit();
    return core;
}

}  // namespace qor::product
