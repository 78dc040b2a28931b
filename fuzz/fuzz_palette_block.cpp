// Palette blocks from outside bytes, applied to a palette of three colours:
// a malformed block returns an error and still leaves every colour active
// with its ramps built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

using namespace qor;

namespace {

// For setup steps only, where an error means the harness itself is broken; errors caused by the
// input bytes are destroyed in the entry point instead.
void need(CError* error) {
    if (error) {
        CError::printAndDestroy(error);
        std::abort();
    }
}

// A tag that already has a creator is left as it is, so registering twice does no harm.
void registerTag(const char* tag, CCreateFn create, CInitHandlerTableFn init) {
    if (CObject::hasCreator(tag)) return;
    CHandlerTable* table = CHandlerTable::create();
    init(table);
    need(CObject::registerCreator(tag, create, table));
}

// Keeps the order of construction: the child joins its parent first, then gets all its attributes,
// and only then run init() and initContent(), which can therefore rely on them.
CObject* build(CObject* parent, const char* tag, const char* name,
               std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CObject* out = nullptr;
    need(parent->addChild(out, tag, name, false));
    for (const auto& [attr, value] : attrs) need(out->setAttribute(attr, value, false));
    need(out->init());
    need(out->initContent());
    return out;
}

// The root gets its event router and becomes the shared root before any child is built. It is
// never released, because the palette under it serves all later inputs.
CDynamicPalette* makePalette() {
    registerTag("ui:dynamic-palette", &CDynamicPalette::create, &CObject::initHandlerTable);
    registerTag("ui:dynamic-color", &CDynamicColor::create, &CDynamicColor::initHandlerTable);
    auto* root = new CObject;
    root->attachEventRouter(nullptr);
    CObject::setSharedRoot(root);
    auto* palette = static_cast<CDynamicPalette*>(build(root, "ui:dynamic-palette", "palette", {}));
    build(palette, "ui:dynamic-color", "A",
          {{"palette", "palette"}, {"gradient-size", "2"}, {"tone", "FE5555"}, {"editable-features", "bcot"}});
    // Built after A, which it names in copy-default-from.
    build(palette, "ui:dynamic-color", "B",
          {{"palette", "palette"}, {"gradient-size", "1"}, {"copy-default-from", "A"}, {"editable-features", "bt"},
           {"is-hoverable", "1"}});
    build(palette, "ui:dynamic-color", "C", {{"palette", "palette"}, {"gradient-size", "3"}});
    return palette;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    // Made on the first call and kept, so each block is applied to whatever the earlier ones left
    // behind; a failure may need more than one input to show again.
    static CDynamicPalette* palette = makePalette();
    CByteBuffer block;
    block.assign(data, static_cast<std::int32_t>(size));
    if (CError* error = palette->applyBlock(block)) CError::destroy(error);
    // The checks from here on run whether the block was accepted or refused: the applying flag
    // must be down again, even after an error.
    if (palette->isApplying) std::abort();
    for (auto& node : palette->colors) {
        CDynamicColor* color = node.value;
        // The data pointer is tested before hasRamps() is called through it, so a colour without
        // data aborts here and is not dereferenced.
        if (!color->isActive || !color->data || !color->data->hasRamps()) std::abort();
    }
    return 0;
}
