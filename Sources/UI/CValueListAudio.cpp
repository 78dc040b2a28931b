/*
 * Fills the value list from audio state: parameter names and values, channel and group counts of
 * the interface client, or steps through a range, as "mode" selects. init parses the mode, notes
 * the parameters it cannot do without in requiredKinds, binds the client and the group selector
 * where needed, and creates the parameter children. The onUIParam callbacks maintain paramsByKind
 * and isReady. Client events, group changes, parameter changes and new attribute values end in the
 * inherited updateValues, which calls generateValues here for the items.
 */
#include "UI/CValueListAudio.h"

#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CRoutingLabels.h"
#include "UI/CUIParam.h"

namespace qor {

namespace {

struct CNamed {
    const char* text;
    std::int32_t value;
};

constexpr CNamed kModes[] = {
    {"manual", CValueListAudio::kManual},
    {"audio-groups", CValueListAudio::kGroups},
    {"audio-curgroup", CValueListAudio::kCurGroup},
    {"audio-channels", CValueListAudio::kChannels},
    {"audio-ins", CValueListAudio::kIns},
    {"audio-min-max", CValueListAudio::kMinMax},
    {"audio-outs", CValueListAudio::kOuts},
    {"audio-routing-labels", CValueListAudio::kRoutingLabels},
    {"audio-enum-value", CValueListAudio::kEnumValue},
    {"audio-param-values", CValueListAudio::kParamValues},
};

constexpr CNamed kKinds[] = {
    {"ui-param-grouping", CValueListAudio::kGrouping},
    {"ui-param-group-names", CValueListAudio::kGroupNames},
    {"ui-param-in-channel-names", CValueListAudio::kInChannelNames},
    {"ui-param-in-routing", CValueListAudio::kInRouting},
    {"ui-param-ms-pairs", CValueListAudio::kMsPairs},
    {"ui-param-sidechain", CValueListAudio::kSidechain},
    {"ui-param-channel-mute", CValueListAudio::kChannelMute},
    {"ui-param-value", CValueListAudio::kValue},
    {"ui-param-group-color", CValueListAudio::kGroupColor},
};

// Two names share the value 2. A text not listed gives -1 in init, and appendMinMax then lists
// element texts instead of positions in the range.
constexpr CNamed kFormatIds[] = {
    {"knob-circle", 1},
    {"automation-string", 2},
    {"normal", 2},
};

template <std::size_t N>
std::int32_t lookUp(const CNamed (&table)[N], const CString& text, std::int32_t fallback) {
    for (const CNamed& entry : table) {
        if (text == entry.text) return entry.value;
    }
    return fallback;
}

// The client event after which each mode rebuilds; null: none.
const char* clientEventOf(std::int32_t mode) {
    // The answer also decides whether init binds the client and whether generateValues looks it
    // up. A mode that reads the client there has to be named here, or its pointer stays null.
    switch (mode) {
    case CValueListAudio::kGroups:
        return "update-group-count";
    case CValueListAudio::kChannels:
        return "update-internal-channel-count";
    case CValueListAudio::kIns:
    case CValueListAudio::kOuts:
    case CValueListAudio::kRoutingLabels:
        return "update-io-channel-counts";
    default:
        return nullptr;
    }
}

// Large enough for any checked format of one number.
constexpr std::int32_t kFormatRoom = 128;
// A parameter maximum that means "no real range".
constexpr std::int32_t kNoEnumRange = 8388608;

}  // namespace

CValueListAudio::~CValueListAudio() {
    mGroupSelector.unbind();
    mClient.unbind();
    paramsByKind.destroy();
}

CObject* CValueListAudio::create() { return new CValueListAudio; }

void CValueListAudio::initHandlerTable(CHandlerTable* table) {
    CValueList::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "routing-label-show-all-groups", CValueListAudio, onShowAllGroups);
    QOR_ATTR_HANDLER(table, "value-count", CValueListAudio, onValueCount);
    QOR_EVENT_HANDLER_ARGS(table, "group-change", CValueListAudio, onGroupChange);
}

CError* CValueListAudio::init() {
    if (CError* error = CValueList::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const CString& modeText = getAttrString("mode");
    mode = lookUp(kModes, modeText, -1);
    // An empty mode fails as well, since no entry of the table is empty. Unknown format ids and
    // parameter names are tolerated instead.
    if (mode < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1"),
                           modeText);
    }
    isHideReserve = getAttrBool("is-hide-reserve");
    if (mode == kCurGroup) {
        // A kind in requiredKinds holds the list back until its parameter has registered, see
        // setParamActive.
        requiredKinds.append(kGroupNames);
        bindGroupSelector();
    } else if (mode == kMinMax) {
        format = getAttrString("format");
        // An unusable format becomes "%g". An empty one is kept and makes the items computed from
        // the range empty.
        mFormat.set(format, "%g");
        maxValue = getAttrDouble("max-value");
        minValue = getAttrDouble("min-value");
        formatKind = lookUp(kFormatIds, getAttrString("format-id"), -1);
    } else if (mode == kEnumValue || mode == kParamValues) {
        requiredKinds.append(kValue);
    }
    if (const char* event = clientEventOf(mode)) {
        mClient.bind(this, "ui.interface-client");
        mClient.setRequired(true);
        if (!mClient.find()) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate interface "
                               "client.");
        }
        // Passed on as "update-values", whose handler the base class registers, so a changed count
        // rebuilds the list without a handler of its own here.
        mClient.listen(event, "update-values");
        if (mode == kGroups) requiredKinds.append(kGroupNames);
        if (mode == kRoutingLabels) {
            for (std::int32_t kind : {kInRouting, kGroupNames, kInChannelNames, kGrouping}) requiredKinds.append(kind);
            const CString& labelText = getAttrString("routing-label-mode");
            routingLabelMode = CRoutingLabels::parseMode(labelText);
            if (routingLabelMode < 0) {
                return CError::add(
                    nullptr, QOR_ERR_LOC, getFullName(),
                    CString("@qorstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label mode "
                            "specified: %1"),
                    labelText);
            }
            // These two label modes do without a selector; in the others currentGroup follows it.
            if (routingLabelMode != CRoutingLabels::kActiveGroups &&
                routingLabelMode != CRoutingLabels::kActiveGroupsWithChannels)
                bindGroupSelector();
        }
    }
    // Comes last, because a child that reports while it is being created is judged by the mode and
    // the required kinds, which must be complete by then.
    if (CError* error = createParamChildren()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// `name` has to be one of the names in kKinds, by which onUIParamRegistered recognises the
// parameter; others are ignored there.
CError* CValueListAudio::createParamChild(const CString& tag, const char* name, const CString& bridge,
                                          bool withGroupSelector) {
    // Without the template the list runs without this kind.
    if (!hasTemplate(tag)) return nullptr;
    CAttrMap args;
    args.setString("bridge", bridge);
    if (withGroupSelector) args.setString("group-selector", getAttrString("group-selector"));
    CObject* child = nullptr;
    if (CError* error = createChild(child, tag, name, true, nullptr, &args))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CValueListAudio::createParamChildren() {
    const CString tag = getAttrString("ui-param-tag");
    switch (mode) {
    case kGroups:
    case kCurGroup:
        return createParamChild(tag, "ui-param-group-names", "ui.group-names-bridge", false);
    case kIns:
        return createParamChild(tag, "ui-param-in-channel-names", "ui.in-channel-names-bridge", false);
    case kMinMax:
    case kEnumValue:
    case kParamValues: {
        const CString bridge = getAttrString("bridge");
        // Without a bridge no parameter is created. appendMinMax then computes from minValue and
        // maxValue, which is why init does not require kValue for kMinMax; the other two modes
        // have nothing to generate.
        if (bridge.isEmpty()) return nullptr;
        return createParamChild(tag, "ui-param-value", bridge, true);
    }
    case kRoutingLabels: {
        // The same four kinds that init requires for this mode.
        static constexpr const char* kAlways[][2] = {
            {"ui-param-in-channel-names", "ui.in-channel-names-bridge"},
            {"ui-param-group-names", "ui.group-names-bridge"},
            {"ui-param-grouping", "ui.grouping-bridge"},
            {"ui-param-in-routing", "ui.in-routing-bridge"},
        };
        static constexpr const char* kWhenBridged[][2] = {
            {"ui-param-ms-pairs", "ui.ms-pairs-bridge"},
            {"ui-param-sidechain", "ui.sidechain-bridge"},
            {"ui-param-channel-mute", "ui.sidechain-mute-bridge"},
        };
        for (const auto& [name, bridge] : kAlways) {
            if (CError* error = createParamChild(tag, name, bridge, false)) return error;
        }
        for (const auto& [name, bridge] : kWhenBridged) {
            // These kinds are not required, so the list can become ready without them. Once
            // registered, however, they count in allEntriesActive like the others.
            if (!findObject(bridge)) continue;
            if (CError* error = createParamChild(tag, name, bridge, false)) return error;
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

void CValueListAudio::bindGroupSelector() {
    mGroupSelector.bind(this, CString::empty, CString::empty, nullptr, "group-selector");
    mGroupSelector.setRequired(true);
    mGroupSelector.listen("group-change", "group-change");
    // Without a selector the group stays as it is until one announces itself.
    if (CParamGroupSelector* selector = mGroupSelector.find()) currentGroup = selector->getSelectedGroup();
}

CError* CValueListAudio::rebuild() {
    // During loading the handlers just store their value, and the build in CValueList::initChilds
    // picks it up.
    if (getState() < kComplete) return nullptr;
    if (CError* error = updateValues()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CValueListAudio::onShowAllGroups(CAttrValue& value) {
    const bool show = value.getBool(false);
    if (show == showAllGroups) return nullptr;
    showAllGroups = show;
    return rebuild();
}

CError* CValueListAudio::onValueCount(CAttrValue& value) {
    const std::int32_t count = value.getInt(0);
    if (count == valueCount) return nullptr;
    valueCount = count;
    return rebuild();
}

CError* CValueListAudio::onGroupChange(CAttrMap& args) {
    // An event without an index counts as -1, no group, which kCurGroup shows as "?".
    const std::int32_t index = args.getInt("index", -1);
    if (index == currentGroup) return nullptr;
    currentGroup = index;
    return rebuild();
}

// ---------------------------------------------------------------------------
// Ui-params

void CValueListAudio::onUIParamRegistered(CUIParam* param) {
    const std::int32_t kind = lookUp(kKinds, param->getShortName(), -1);
    if (kind < 0) return;
    // There is one entry for each kind: a later parameter of the same kind takes the place of the
    // earlier one.
    CParamEntry& entry = paramsByKind.findOrInsert(kind)->value;
    entry.param = param;
    entry.active = param->checkActive();
}

// The callback returns nothing, so an error ends here: it is printed and destroyed.
void CValueListAudio::onUIParamActivated(CUIParam* param) { CError::printAndDestroy(setParamActive(param, true)); }

void CValueListAudio::onUIParamDeactivated(CUIParam* param) { CError::printAndDestroy(setParamActive(param, false)); }

CError* CValueListAudio::onUIParamChanged(CUIParam* /*param*/, std::int32_t /*firstElement*/,
                                          std::int32_t /*elementCount*/) {
    // Which elements changed does not matter. The whole list is built again, and updateValues
    // stays silent if the result is the same.
    if (CError* error = updateValues()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

bool CValueListAudio::allEntriesActive() const {
    // An empty map counts as active, so a mode that uses no parameters is not held back by this
    // test.
    for (const auto& node : paramsByKind) {
        if (!node.value.active) return false;
    }
    return true;
}

CError* CValueListAudio::setParamActive(CUIParam* param, bool active) {
    // As long as a required kind has not registered, the list is not ready and nothing is rebuilt.
    for (std::int32_t kind : requiredKinds) {
        if (!paramsByKind.contains(kind)) {
            isReady = false;
            return nullptr;
        }
    }
    const bool wasReady = allEntriesActive();
    for (auto& node : paramsByKind) {
        // Matched by pointer, not by kind, so a parameter that has been replaced no longer affects
        // the entry.
        if (node.value.param == param) node.value.active = active;
    }
    isReady = allEntriesActive();
    // Rebuilds only when the overall state flips. With two inactive entries, activating the first
    // changes nothing and activating the second fills the list; deactivating either one then
    // empties it.
    if (isReady == wasReady) return nullptr;
    if (CError* error = updateValues()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CUIParam* CValueListAudio::paramOf(std::int32_t kind) const {
    const auto* node = paramsByKind.find(kind);
    return node ? node->value.param : nullptr;
}

bool CValueListAudio::isUsable(std::int32_t kind) const {
    const auto* node = paramsByKind.find(kind);
    // Stricter than paramOf, which also returns a parameter that is registered but inactive.
    return node && node->value.active;
}

std::int32_t CValueListAudio::elementCount(std::int32_t kind) {
    CUIParam* param = paramOf(kind);
    return param ? param->getElementCount(-1) : 0;
}

double CValueListAudio::value(std::int32_t kind, std::int32_t n, std::int32_t group) {
    CUIParam* param = paramOf(kind);
    // A missing parameter reads as 0.0, so callers that must tell it from a real zero have to ask
    // paramOf or isUsable first.
    return param ? param->getValues(n, group)[0] : 0.0;
}

std::int32_t CValueListAudio::intValue(std::int32_t kind, std::int32_t n, std::int32_t group) {
    return CUIParam::roundedInt(value(kind, n, group));
}

CString CValueListAudio::text(std::int32_t kind, std::int32_t n, std::int32_t formatKind) {
    CString out;
    if (CUIParam* param = paramOf(kind)) param->getValueText(n, out, formatKind);
    return out;
}

CString CValueListAudio::name(std::int32_t kind, std::int32_t n) {
    CString out = text(kind, n);
    // Covers both an empty name and a missing parameter, so each item made from a name has
    // something to show.
    if (out.isEmpty()) out = "?";
    return out;
}

// ---------------------------------------------------------------------------
// Items

CError* CValueListAudio::generateValues(CStringList& list) {
    if (!isReady) {
        // Also drops the "---" and manual items that updateValues has put in: a list that is not
        // ready is entirely empty.
        list.clear();
        return nullptr;
    }
    CAudioInterfaceClient* audio = nullptr;
    if (clientEventOf(mode)) {
        audio = mClient.find();
        // Unlike above, the fixed items stay when the client is not found.
        if (!audio) return nullptr;
    }
    switch (mode) {
    case kManual:
        return CValueList::generateValues(list);
    case kGroups:
        if (!paramOf(kGroupNames)) return nullptr;
        for (std::int32_t g = 0; g < audio->getGroupCount(); ++g) list.append(name(kGroupNames, g));
        return nullptr;
    case kCurGroup:
        if (!paramOf(kGroupNames)) return nullptr;
        list.append(currentGroup == -1 ? CString("?") : name(kGroupNames, currentGroup));
        return nullptr;
    case kChannels:
        for (std::int32_t c = 0; c < audio->getInternalChannelCount(); ++c) list.append(CString::fromInt(c + 1));
        return nullptr;
    case kIns: {
        if (!paramOf(kInChannelNames)) return nullptr;
        const std::int32_t n = audio->getInputChannelCount();
        const std::int32_t s = audio->getSidechainChannelCount();
        for (std::int32_t c = 0; c < n; ++c) {
            // The last s inputs are the sidechain channels and are put in parentheses: with n = 6
            // and s = 2 these are indexes 4 and 5.
            if (c >= n - s) {
                CString item("(");
                item += name(kInChannelNames, c);
                item += ")";
                list.append(item);
            } else {
                list.append(name(kInChannelNames, c));
            }
        }
        return nullptr;
    }
    case kMinMax:
        appendMinMax(list);
        return nullptr;
    case kOuts:
        for (std::int32_t c = 1; c <= audio->getOutputChannelCount(); ++c) list.append(CString("OUT", CString::fromInt(c)));
        return nullptr;
    case kRoutingLabels: {
        CRoutingLabels labels(*this);
        if (CError* error = labels.build(list)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    case kEnumValue:
        appendEnumTexts(list);
        return nullptr;
    case kParamValues:
        for (std::int32_t i = 0; i < elementCount(kValue); ++i) list.append(text(kValue, i, 1));
        return nullptr;
    default:
        return nullptr;
    }
}

void CValueListAudio::appendMinMax(CStringList& list) {
    CUIParam* param = paramOf(kValue);
    for (std::int32_t i = 0; i < valueCount; ++i) {
        // Spreads the items evenly over 0 to 1, both ends included: five items give 0, 0.25, 0.5,
        // 0.75 and 1. A single item sits in the middle, which also avoids dividing by zero.
        const double t = valueCount == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(valueCount - 1);
        if (param) {
            if (formatKind == -1) {
                list.append(text(kValue, i));
            } else {
                CString item;
                // Without a bridge the item stays empty but is still appended, so the list keeps
                // valueCount generated entries.
                if (CParamBridge* bridge = param->getBridge()) bridge->normalizedToText(item, 0, formatKind, t);
                list.append(item);
            }
        } else {
            char buffer[kFormatRoom];
            // From -60 to 0 with five items, the second has t = 0.25 and formats -45. Text that
            // does not fit is cut to 127 characters.
            mFormat.format(minValue + (maxValue - minValue) * t, buffer, kFormatRoom);
            list.appendCString(buffer);
        }
    }
}

void CValueListAudio::appendEnumTexts(CStringList& list) {
    CUIParam* param = paramOf(kValue);
    if (!param) return;
    CParamBridge* bridge = param->getBridge();
    const bool indexMode = getAttrBool("is-enum-index-mode");
    // 64 bits wide, so that the loops up to and including `last` can step past the largest 32-bit
    // value and end.
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (indexMode) {
        first = getAttrInt("enum-min-index");
        last = getAttrInt("enum-max-index");
    } else {
        first = CUIParam::roundedInt(param->getMinValue(0));
        last = CUIParam::roundedInt(param->getMaxValue(0));
    }
    // A range of a single value gives no items either. Both tests apply to the index attributes as
    // well.
    if (last == kNoEnumRange || last <= first) return;
    auto textOf = [&](std::int64_t i) {
        CString item;
        if (indexMode) {
            // In index mode i selects an element of the parameter; otherwise it is a value of
            // element 0 that the bridge turns into text.
            item = text(kValue, static_cast<std::int32_t>(i));
        } else if (bridge) {
            bridge->valueToText(item, 0, 0, static_cast<double>(i));
        }
        return item;
    };
    // A range whose first text is "Reserve" is listed as plain numbers instead of texts.
    if (!indexMode && textOf(first) == "Reserve") {
        const bool withValue = !separatorChar.isEmpty() && addEmptyValue;
        for (std::int64_t i = first; i <= last; ++i) {
            // The empty item "---" stands for 0.
            if (i == 0 && addEmptyValue) continue;
            CString item = CString::fromInt64(i);
            // The number is repeated as a tail that updateValues cuts from the shown text but
            // keeps in `items`. With "|" and a range of -1 to 1 the items are "---", "-1|-1" and
            // "1|1".
            if (withValue) {
                item += separatorChar;
                item += CString::fromInt64(i);
            }
            list.append(item);
        }
        return;
    }
    for (std::int64_t i = first; i <= last; ++i) {
        CString item = textOf(i);
        // Ends the list at the first "Reserve" and does not just skip it: if 5 is the first such
        // value in 0 to 7, the items are those of 0 to 4.
        if (!indexMode && isHideReserve && item == "Reserve") return;
        list.append(item);
    }
}

}  // namespace qor
