#pragma once
// Tree object "ui:dynamic-palette": the editor's colour scheme. Holds the
// computed data of every dynamic colour (kept between runs in the
// "ui-palette-cache" item), applies its parameter's palette block to the
// colours and writes edits back, fills the colour editor's list, and hands
// out ramps by colour name. UI thread only; its colours are its children.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Other/CColor.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor {

class CDynamicColor;
class CDynamicColorData;

// Six lower-case hex digits of 0xRRGGBB; the empty text for -1.
CString formatHexColor(std::int32_t color);

class CDynamicPalette : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr const char* kCacheItem = "ui-palette-cache";

    CDynamicPalette();
    ~CDynamicPalette() override;

    static CObject* create();

    // Loads the cache (a damaged one is logged and dropped), registers the
    // palette parameter and builds the fallback grey.
    [[nodiscard]] CError* init() override;
    // The first application of the block and the colour list.
    [[nodiscard]] CError* initChilds() override;
    // Saves the cache when dirty, then leaves the tree.
    void detachFromParent() override;
    [[nodiscard]] virtual CError* onPaletteParamChanged(const CUIParamUpdateInfo& info);
    [[nodiscard]] CError* onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) override;

    [[nodiscard]] CError* loadCache();
    // The cache bytes into `colorData`; records read before a failure stay.
    [[nodiscard]] CError* readCache(const std::uint8_t* bytes, std::int32_t size);
    void saveCache();
    // Applies the parameter's block: every colour is activated and
    // recomputed and one "dynamic-palette-updated" is emitted, also when the
    // block is malformed (its error is returned afterwards).
    [[nodiscard]] CError* applyPalette();
    [[nodiscard]] CError* applyBlock(const CByteBuffer& block);
    [[nodiscard]] CError* storePalette();
    // The block of the editable colours' current values, in key order.
    [[nodiscard]] CError* writeBlock(CByteBuffer& bytes) const;
    [[nodiscard]] CError* buildColorList();
    [[nodiscard]] CError* onColorChanged();

    // A ramp for the name at a gradient position; never null (an unknown
    // name is logged and gets the grey fallback).
    CColor* findColor(const CString& colorName, double position);
    CColor* getGradientColor(CDynamicColor* color, double position);
    CColor* getHoverColor(CDynamicColor* color, double position);
    // The record for the name, replaced when its gradient size or hover
    // presence differ. A replaced record a colour may still hold is
    // retired until the palette goes.
    CDynamicColorData* getColorData(const CString& colorName, std::int32_t gradientSize, bool hoverable);
    void registerColor(CDynamicColor* color, const CString& colorName, const CString& hoverColorName);

    COrderedMap<CString, CDynamicColorData*> colorData;
    COrderedMap<CString, CDynamicColor*> colors;
    COrderedMap<CString, CDynamicColor*> hoverColors;
    CColor fallbackColor;
    bool isCacheDirty = false;
    std::int32_t paletteParamIndex = -1;
    bool isApplying = false;

private:
    CUIParam* paletteParam() const;
    [[nodiscard]] CError* readBlock(const CByteBuffer& block);
    [[nodiscard]] CError* restoreDefaults(CDynamicColor* color);
    void dropColorData();
    void logTime(const char* which, std::int64_t since);

    COrderedMap<const CDynamicColorData*, bool> mHandedOut;
    CPoolList<CDynamicColorData*> mRetired;
};

}  // namespace qor
