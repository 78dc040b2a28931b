// Every creator tag of the product is accounted for: a tag a document names
// but nobody registered silently becomes a plain object, so the registered
// tags are checked against the product's full list and the list of those
// whose subsystem is not built yet.
#include <dlfcn.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef QOR_TEST_MODULE_PATH
#include "ModuleEntries.h"
#endif

namespace {

// ---- The product's creator tags ------------------------------------------
// One tag per line, sorted. Registering a subsystem's creators takes their
// tags off kCreatorTagsNotBuilt; once the product is complete that list is
// empty.

constexpr const char* kProductCreatorTags[] = {
    "audio:audio-env",
    "audio:cctable",
    "audio:cvt-bw",
    "audio:cvt-enum",
    "audio:cvt-freq",
    "audio:cvt-gain",
    "audio:cvt-percent",
    "audio:cvt-ratio",
    "audio:cvt-real",
    "audio:cvt-text",
    "audio:cvt-time",
    "audio:ext-param",
    "audio:ext-param-list",
    "audio:fltgen-apf1",
    "audio:fltgen-array",
    "audio:fltgen-array-item",
    "audio:fltgen-bypass",
    "audio:fltgen-firlp",
    "audio:fltgen-hbf",
    "audio:fltgen-lphp1",
    "audio:fltgen-rbj",
    "audio:fltgen-serial",
    "audio:fltgen-serial-item",
    "audio:fltgen-tarsen",
    "audio:interface-base",
    "audio:interface-client",
    "audio:modAbs",
    "audio:modBypass",
    "audio:modComplexEnv",
    "audio:modDecimator",
    "audio:modFilterFIR",
    "audio:modFilterIIR",
    "audio:modGain",
    "audio:modInterpolator",
    "audio:modLatencyUniformer",
    "audio:modLeveler",
    "audio:modMSCoder",
    "audio:modMeter",
    "audio:modMix",
    "audio:modMult",
    "audio:modNode",
    "audio:modOutput",
    "audio:modProcessSwitch",
    "audio:modRMS",
    "audio:modResampler",
    "audio:modRouter",
    "audio:modSatBeta",
    "audio:modSidechain",
    "audio:modSidechainMute",
    "audio:modSpectrum",
    "audio:modTransComp",
    "audio:param",
    "audio:param-alloc",
    "audio:param-collector",
    "audio:param-filter-bypass-group-solo",
    "audio:param-filter-bypass-ms",
    "audio:param-filter-bypass-os",
    "audio:param-filter-invert",
    "audio:param-filter-switch",
    "audio:param-registry",
    "audio:param-remap",
    "audio:param-shared-storage",
    "audio:process-bypass-state",
    "audio:process-def",
    "audio:process-link",
    "audio:viz-collector",
    "core:attr-doubler",
    "core:object",
    "core:shared-attribute",
    "core:timer",
    "font",
    "imageset",
    "other:param-interface-base-connector-uni",
    "other:param-interface-client-connector-uni",
    "ui:button-ab",
    "ui:button-base",
    "ui:button-ok",
    "ui:caption",
    "ui:color-fill",
    "ui:color-picker",
    "ui:color-swatch",
    "ui:control-array",
    "ui:control-surface",
    "ui:control-surface-layer",
    "ui:dynamic-color",
    "ui:dynamic-palette",
    "ui:dynlist-presets",
    "ui:dynlist-value-list",
    "ui:dynlist-whats-new",
    "ui:filter-response",
    "ui:frame-band",
    "ui:frame-base",
    "ui:global-settings",
    "ui:gradient-base",
    "ui:graph",
    "ui:graph-log-lines",
    "ui:graph-sample-rate",
    "ui:history",
    "ui:instance-preset-selector",
    "ui:interval-timer",
    "ui:knob",
    "ui:knob-labels",
    "ui:last-check-date",
    "ui:level-meter",
    "ui:level-meter-base",
    "ui:level-meter-listener",
    "ui:min-max",
    "ui:mouse-move-notifier",
    "ui:multichange-display",
    "ui:multichange-display-item",
    "ui:param-bridge",
    "ui:param-data",
    "ui:param-group-controller",
    "ui:param-group-selector",
    "ui:picture",
    "ui:plugin-control",
    "ui:preset-manager",
    "ui:progress-bar-base",
    "ui:quick-preset-selector",
    "ui:readout",
    "ui:readout-alt",
    "ui:ruler",
    "ui:ruler-area",
    "ui:sample-rate-monitor",
    "ui:scroller-bar",
    "ui:selector-fps",
    "ui:selector-group-minimal2",
    "ui:selector-scale",
    "ui:selector-shared-attr",
    "ui:shadow",
    "ui:simple-slider",
    "ui:spectrum",
    "ui:spectrum-container",
    "ui:spotlight-base",
    "ui:state-data",
    "ui:state-switch",
    "ui:status-line-controller",
    "ui:style",
    "ui:textview",
    "ui:textview-p",
    "ui:ui-event-bridge",
    "ui:ui-param",
    "ui:ui-param-controller",
    "ui:ui-param-converter",
    "ui:update-timer",
    "ui:update-timer-group",
    "ui:url-opener",
    "ui:value-list",
    "ui:value-list-manual",
    "ui:view",
    "ui:view-color-slot",
    "ui:view-command",
    "ui:view-state",
    "ui:viz-exchange",
    "ui:win-error-message",
    "ui:window-closer",
    "ui:window-drag",
    "ui:window-opener",
    "ui:window-renderer",
    "ui:window-shared-data",
};

// An initializer list, since a plain array cannot be empty.
constexpr std::initializer_list<const char*> kCreatorTagsNotBuilt = {};

// ---------------------------------------------------------------------------

std::vector<std::string> listOf(const char* const* begin, const char* const* end) { return {begin, end}; }

// Puts ", " before each tag except the first, so {"a", "b"} gives "a, b" and an empty list gives
// "". The tests compare this text with "", so a failure prints the offending tags by name rather
// than just a count.
std::string joined(const std::vector<std::string>& tags) {
    std::string text;
    for (const std::string& tag : tags) text += (text.empty() ? "" : ", ") + tag;
    return text;
}

// Tags of `a` that are not in `b`.
std::vector<std::string> without(const std::vector<std::string>& a, const std::set<std::string>& b) {
    // The result keeps the order of `a` and also its repeats, since `a` is walked as a list and
    // only `b` is a set. With a = {"x", "y", "x"} and b = {"y"} the result is {"x", "x"}.
    std::vector<std::string> out;
    for (const std::string& tag : a)
        if (!b.count(tag)) out.push_back(tag);
    return out;
}

// Checks the two tables against each other without loading the module, so it also runs in builds
// that have no module path.
TEST(ProductCreatorTags, ListsAreSortedWithoutRepeats) {
    // One table is an array and the other an initializer list. listOf turns both into vectors of
    // strings, which gives the loop a single element type and makes the comparison below one of
    // text, not of pointers.
    for (const auto& list : {listOf(std::begin(kProductCreatorTags), std::end(kProductCreatorTags)),
                             listOf(std::begin(kCreatorTagsNotBuilt), std::end(kCreatorTagsNotBuilt))}) {
        // Strictly less than catches a repeat as well as a wrong order. The order is by byte
        // value, so capitals come before small letters: "audio:modMSCoder" stands before
        // "audio:modMeter" because 'S' is less than 'e'. Starting at 1 lets an empty list pass
        // without a comparison.
        for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]) << "at " << list[i];
    }
    const std::vector<std::string> product(std::begin(kProductCreatorTags), std::end(kProductCreatorTags));
    const std::vector<std::string> notBuilt(std::begin(kCreatorTagsNotBuilt), std::end(kCreatorTagsNotBuilt));
    // The braces build the set that `without` looks up in. A misspelt entry in the not-built list
    // would otherwise excuse nothing and go unnoticed.
    EXPECT_EQ(joined(without(notBuilt, {product.begin(), product.end()})), "")
        << "not-built tags the product does not have";
}

#ifdef QOR_TEST_MODULE_PATH

// Called by the module once per tag. The context must be the vector of strings handed over with
// the callback. push_back makes a string of its own from the line, so the list stays usable after
// the module and its memory are gone.
void collect(const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

// Asks the built module for its registered tags, unloads it, and then compares three sets:
// registered, product and not built. Together the checks demand that registered and not built do
// not overlap and that their union is exactly the product's list.
TEST(ProductCreatorTags, EveryTagIsRegisteredOrListedAsNotBuilt) {
    // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the load
    // with a message instead of ending the process at the first call. RTLD_LOCAL keeps the
    // module's symbols out of the lookup of libraries loaded later.
    void* module = dlopen(QOR_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto listCreators = reinterpret_cast<QorModuleListCreatorsFn>(dlsym(module, "QorModuleListCreators"));
    ASSERT_NE(listCreators, nullptr);
    std::vector<std::string> registered;
    listCreators(&collect, &registered);
    // From here on listCreators points into an unloaded module and must not be called. The
    // comparisons below work on the copied strings alone.
    ASSERT_EQ(dlclose(module), 0) << dlerror();

    const std::set<std::string> product(std::begin(kProductCreatorTags), std::end(kProductCreatorTags));
    const std::set<std::string> notBuilt(std::begin(kCreatorTagsNotBuilt), std::end(kCreatorTagsNotBuilt));
    const std::set<std::string> registeredSet(registered.begin(), registered.end());
    // The set drops repeats while the vector keeps them, so the sizes differ as soon as one tag
    // was reported twice.
    EXPECT_EQ(registeredSet.size(), registered.size()) << "a tag is registered twice";

    // Catches a tag that was registered under a misspelt name or is missing from the product's
    // list.
    EXPECT_EQ(joined(without(registered, product)), "") << "registered tags that are not the product's";
    std::vector<std::string> builtNow;
    // Collects the tags that are in both lists. While the not-built list is empty nothing can be
    // collected, and the check below passes trivially.
    for (const std::string& tag : registered)
        if (notBuilt.count(tag)) builtNow.push_back(tag);
    EXPECT_EQ(joined(builtNow), "") << "registered now: take them off kCreatorTagsNotBuilt";
    // A tag counts as accounted for when it is registered or listed as not built. If "ui:knob"
    // were in neither, the check below would compare "ui:knob" with "" and name it in the failure.
    std::set<std::string> accounted(registeredSet);
    accounted.insert(notBuilt.begin(), notBuilt.end());
    EXPECT_EQ(joined(without({product.begin(), product.end()}, accounted)), "")
        << "product tags neither registered nor listed as not built";
}

#endif

}  // namespace
