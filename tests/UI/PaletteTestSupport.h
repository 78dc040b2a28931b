#pragma once
// A tree for palette tests: a root that runs events on this thread, the
// shared root pointing at it, a private application-data folder, the
// colour tags registered, and a listener counting the palette's events.
// Hand-made palette blocks and cache bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/CObject.h"
#include "Core/ServicesTestSupport.h"
#include "Other/ImageSetTestSupport.h"

namespace qor {
class CDynamicColor;
class CDynamicPalette;
class CParamBridge;
class CUIParam;
}  // namespace qor

namespace qor::test {

// "test:palette-listener": counts what it hears, by event name.
class CPaletteListener : public CObject {
public:
    static CObject* create() { return new CPaletteListener; }
    static void initHandlerTable(CHandlerTable* table);
    CError* onUpdated();
    CError* onFromParam();
    CError* onValuesChanged();
    int updated = 0;
    int fromParam = 0;
    int valuesChanged = 0;
};

class CPaletteScope {
public:
    CPaletteScope();
    ~CPaletteScope();
    CPaletteScope(const CPaletteScope&) = delete;
    CPaletteScope& operator=(const CPaletteScope&) = delete;

    // Loads `colors` (XML children of the palette) under a palette named
    // "palette" with the parameter "ui-param-palette", a value list "colors"
    // and a listener "ears" attached to both.
    CError* load(const std::string& colors);
    // Loads a whole palette document (the product's): its "ui" object gets
    // the bridge "ui-palette-bridge" its parameter names; the palette is
    // then "ui.palette".
    CError* loadPaletteDocument(const std::string& documentText);
    // Releases the tree (saving the cache) without ending the scope.
    void releaseTree();

    CDynamicPalette* palette() const;
    CDynamicColor* color(const char* name) const;
    CUIParam* param() const;
    CPaletteListener* ears() const;
    // Stores bytes as the cache item (nullptr bytes: removes nothing).
    void storeCache(const Bytes& bytes);
    Bytes storedCache();

    CObject* root = nullptr;

private:
    CError* loadWith(const std::string& document, const char* bridgePath, const char* palettePath,
                     const char* listPath);

    std::string mPalettePath = "palette";
    CObject* mPreviousShared = nullptr;
    qor::testing::ScratchFolder mScratch{"palette"};
    std::string mOldPrefs;
    bool mHadPrefs = false;
    bool mOwnStores = false;
    CString mOldModuleFolder;
};

// A raw parameter as the audio side describes it: one element holding an
// item index, laid out with one empty block.
void describeRawParam(CParamBridge* bridge);

struct BlockEntry {
    std::string name;
    double brightness, contrast, opacity;
    std::int32_t tone, tone2, tone3;
};
Bytes paletteBlock(std::uint32_t version, const std::vector<BlockEntry>& entries, bool terminated = true);

// A cache record by hand: inputs, n flat colours of `rgb` (opacity 1), and a
// hover colour when asked.
Bytes cacheRecord(double brightness, double contrast, double opacity, std::int32_t tone, std::int32_t n,
                  std::uint8_t rgb, bool hover);

}  // namespace qor::test
