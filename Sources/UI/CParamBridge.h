#pragma once
// Tree object "ui:param-bridge": the editor's image of one audio parameter.
// Listens to the parameter named by "param" through the interface client,
// keeps its information and a cache of its values, and turns the writes of
// its ui-params into change, reset and undo requests; every change of the
// cache raises "param-change". UI thread only; owned by its parent.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceParamListener.h"
#include "UI/CUIParamValues.h"

namespace qor {

class CAudioParamConverter;
class CAudioParamInfo;
class CByteBuffer;

class CParamBridge : public CObject, public CParamInterfaceParamListener {
public:
    // Most doubles one change may carry: the audio side's change reader
    // refuses larger ones.
    static constexpr std::int64_t kMaxChangeDoubles = std::int64_t{1} << 20;

    CParamBridge();
    ~CParamBridge() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    CError* unbindAll() override;

    [[nodiscard]] virtual CError* attrParam(CAttrValue& value);
    [[nodiscard]] virtual CError* onReset(CAttrMap& args);
    [[nodiscard]] CError* onParamInfo(CMemoryReader& reader) override;
    void onParamChange(const CAudioParamChange& change) override;

    // ---- information ----

    bool hasInfo() const { return mInfo != nullptr; }
    const CAudioParamInfo* getInfo() const { return mInfo; }
    bool isSingleGroup() const;
    std::int32_t getElementSize() const;
    const CAudioParamStorage& getCache() const { return mCache; }

    // ---- conversions by component; 0 or empty without information ----

    double normalizedToPlain(std::int32_t c, double x) const;
    double plainToNormalized(std::int32_t c, double v) const;
    double normalizedToDisplay(std::int32_t c, double x) const;
    double displayToNormalized(std::int32_t c, double d) const;
    void valueToText(CString& out, std::int32_t c, std::int32_t decimals, double value) const;
    void normalizedToText(CString& out, std::int32_t c, std::int32_t decimals, double x) const;
    double textToValue(const CString& text, std::int32_t c, bool* ok = nullptr) const;

    // ---- reads (group g, element e, component c) ----

    std::int32_t getElementCount(std::int32_t g) const;
    void getValues(std::int32_t g, std::int32_t e, CUIParamValues& out) const;
    void getNormalizedValues(std::int32_t g, std::int32_t e, CUIParamValues& out) const;
    void getValueText(std::int32_t g, std::int32_t e, std::int32_t c, CString& out, std::int32_t decimals) const;
    // The empty block when there is no such item.
    const CByteBuffer& getRawValue(std::int32_t g, std::int32_t e, std::int32_t c) const;
    double getDefaultValue(std::int32_t e, std::int32_t c) const;
    double getDefaultNormalized(std::int32_t e, std::int32_t c) const;

    // ---- writes: one change request each ----

    void setNormalizedValue(std::int32_t g, std::int32_t e, const CUIParamValues& values);
    void setNormalizedValues(std::int32_t g, std::int32_t first, std::int32_t count, const CUIParamValues* values,
                             bool replacing);
    void setValue(std::int32_t g, std::int32_t e, const CUIParamValues& values);
    void setValueText(std::int32_t g, std::int32_t e, std::int32_t c, const CString& text);
    // The bytes move into a new raw item; `bytes` is left empty.
    void setRawValue(std::int32_t g, std::int32_t e, std::int32_t c, CByteBuffer& bytes);

    // ---- group copy, undo, reset ----

    void copyGroup(std::int32_t source, std::int32_t target, std::int32_t undoId);
    void beginUndo(std::int32_t group, bool mergeable, std::int32_t mergeId, const CPoolList<std::int32_t>* groups,
                   bool keep);
    void submitUndo();
    void setUndoId(std::int32_t undoId);
    void resetParam(std::int32_t group, std::int32_t element, std::int32_t undoId, bool doCreateUndo,
                    bool useFirstElement);

    bool isChangedUnderOpenUndo() const { return mChangedUnderOpenUndo; }
    std::int32_t getOpenUndoId() const { return mOpenUndoId; }
    std::int32_t getListenerId() const { return mListenerId; }
    // The client when its link resolves (logged when it does not).
    CAudioInterfaceClient* getClient();

private:
    const CAudioParamConverter* converterOf(std::int32_t c) const;
    // Group after the single-group mapping; -1 stays -1.
    std::int32_t mapGroup(std::int32_t g) const;
    // The cached element, or the default element by the lookup rule.
    const double* lookUp(std::int32_t g, std::int32_t e) const;
    const double* defaultElement(std::int32_t e) const;
    // `values` holds count × element size plain values; `data` the items
    // they refer to (null: the cache's).
    void sendChange(std::int32_t g, std::int32_t first, std::int32_t count, const double* values, bool replacing,
                    const CAudioParamData* data = nullptr);
    void dropInfo();
    // A change that would write exactly what the cache holds.
    bool holdsAlready(const CAudioParamChange& change) const;
    CString groupName(std::int32_t group);

    std::int32_t mListenerId = -1;
    bool mChangedUnderOpenUndo = false;
    CAudioParamInfo* mInfo = nullptr;
    CAudioParamStorage mCache;
    std::int32_t mOpenUndoId = -1;
    CTarget<CAudioInterfaceClient*> mClient;
};

}  // namespace qor
