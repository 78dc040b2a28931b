#pragma once
// Tree object "ui:value-list": a value list whose items describe the audio
// side (channel groups, channels, inputs, outputs, routing labels, a value
// range, enumeration texts), read from the interface client and from the
// ui-param children it creates. UI thread only; owned by its parent.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueFormat.h"
#include "UI/CValueList.h"

namespace qor {

class CUIParam;

class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
public:
    enum EMode : std::int32_t {
        kManual = 0,
        kGroups = 1,
        kCurGroup = 2,
        kChannels = 3,
        kIns = 4,
        kMinMax = 5,
        kOuts = 6,
        kRoutingLabels = 7,
        kEnumValue = 8,
        kParamValues = 9,
    };
    // Kinds of ui-param children, by their own names.
    enum EKind : std::int32_t {
        kGrouping = 0,
        kGroupNames = 1,
        kInChannelNames = 2,
        kInRouting = 3,
        kMsPairs = 6,
        kSidechain = 7,
        kChannelMute = 8,
        kValue = 9,
        kGroupColor = 10,
    };
    struct CParamEntry {
        bool active = false;
        CUIParam* param = nullptr;
    };

    CValueListAudio() = default;
    ~CValueListAudio() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* generateValues(CStringList& list) override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;
    [[nodiscard]] virtual CError* onShowAllGroups(CAttrValue& value);
    [[nodiscard]] virtual CError* onValueCount(CAttrValue& value);
    [[nodiscard]] virtual CError* onGroupChange(CAttrMap& args);

    void bindGroupSelector();
    bool hasGroupSelector() { return mGroupSelector.find() != nullptr; }
    [[nodiscard]] CError* setParamActive(CUIParam* param, bool active);

    // ---- reads of the ui-param of a kind; none attached reads as empty ----

    CUIParam* paramOf(std::int32_t kind) const;
    // The kind has an active entry.
    bool isUsable(std::int32_t kind) const;
    std::int32_t elementCount(std::int32_t kind);
    // Component 0 of element n, rounded half away from zero.
    std::int32_t intValue(std::int32_t kind, std::int32_t n, std::int32_t group = -1);
    double value(std::int32_t kind, std::int32_t n, std::int32_t group = -1);
    CString text(std::int32_t kind, std::int32_t n, std::int32_t formatKind = 0);
    // The text, "?" when it is empty.
    CString name(std::int32_t kind, std::int32_t n);
    CAudioInterfaceClient* client() { return mClient.find(); }

    COrderedMap<std::int32_t, CParamEntry> paramsByKind;
    std::int32_t currentGroup = -1;
    CString format;
    std::int32_t formatKind = -1;
    bool isReady = true;
    bool isHideReserve = false;
    bool showAllGroups = false;
    std::int32_t mode = kManual;
    CPoolList<std::int32_t> requiredKinds;
    std::int32_t routingLabelMode = 0;
    std::int32_t valueCount = 0;
    double minValue = 0.0;
    double maxValue = 0.0;

private:
    [[nodiscard]] CError* createParamChild(const CString& tag, const char* name, const CString& bridge,
                                           bool withGroupSelector);
    [[nodiscard]] CError* createParamChildren();
    // Rebuilds once the list is built; attributes applied while loading only
    // store their value.
    [[nodiscard]] CError* rebuild();
    bool allEntriesActive() const;
    void appendMinMax(CStringList& list);
    void appendEnumTexts(CStringList& list);

    CValueFormat mFormat;
    CTarget<CParamGroupSelector*> mGroupSelector;
    CTarget<CAudioInterfaceClient*> mClient;
};

}  // namespace qor
