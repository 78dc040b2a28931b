// Placement attribute texts (sizes, side lists, placements, alignments,
// opacities, z-index targets) set on a small view tree, each followed by a
// layout pass. Input: lines; the first byte of a line picks the view and the
// attribute, the rest is the text (UTF-8).
#include <cstddef>
#include <cstdint>

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

namespace {

// A palette without cache or parameter: root views require one.
class CFuzzPalette : public qor::CDynamicPalette {
public:
    static qor::CObject* create() { return new CFuzzPalette(); }
    // Each override names CObject explicitly, so CDynamicPalette's own init, child set-up and
    // detach are all bypassed. Keep the three matched: restoring one alone would pair palette
    // steps with counterparts that did not run.
    qor::CError* init() override { return qor::CObject::init(); }
    qor::CError* initChilds() override { return qor::CObject::initChilds(); }
    void detachFromParent() override { qor::CObject::detachFromParent(); }
};

// The entry point calls this for every input, but the creators belong to the process. The flag is
// set before the loop, so a registration that fails is not tried again.
void registerOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    const qor::CCreatorTableEntry entries[] = {
        {"fuzz:group", &qor::CApplication::createPlainObject, &qor::CObject::initHandlerTable},
        {"fuzz:palette", &CFuzzPalette::create, &qor::CObject::initHandlerTable},
        {"fuzz:view", &qor::CView::create, &qor::CView::initHandlerTable},
        {"ui:window-shared-data", &qor::CWindowSharedData::create, &qor::CObject::initHandlerTable},
    };
    for (const qor::CCreatorTableEntry& e : entries) {
        qor::CHandlerTable* table = qor::CHandlerTable::create();
        e.initHandlerTable(table);
        qor::CError::destroy(qor::CObject::registerCreator(e.tag, e.create, table));
    }
}

// Collects up to two attribute pairs and hands them to createChild together. An error is dropped
// and `child` starts as null, so callers must be ready for a null result.
qor::CObject* make(qor::CObject* parent, const char* tag, const char* name, const char* a1 = nullptr,
                   const char* v1 = nullptr, const char* a2 = nullptr, const char* v2 = nullptr) {
    qor::CAttrMap attrs;
    if (a1) attrs[a1].setFromString(v1);
    if (a2) attrs[a2].setFromString(v2);
    qor::CObject* child = nullptr;
    qor::CError::destroy(parent->createChild(child, tag, name, false, nullptr, &attrs));
    return child;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The position in this list is part of the input format: reordering or inserting names changes
    // what existing inputs do. `selector >> 2` gives 0 to 63, so with 34 names each one is
    // reachable, the first 30 of them by two values.
    static const char* const kAttrs[] = {
        "alignment-h",  "alignment-v",  "compact-width", "compact-height", "draw-opacity",  "inline-alignment-h",
        "inline-alignment-v", "inner-border", "is-disabled", "is-hidden", "is-inline-vertical", "is-new-inline-row",
        "is-visible",   "max-width",    "max-height",    "min-ratio-x",    "min-ratio-y",   "min-width",
        "min-height",   "offset-x",     "offset-y",      "opacity",        "opaque-border", "outer-border",
        "placement",    "ratio-x",      "ratio-y",       "scroller-width", "scroller-height", "spread",
        "width",        "height",       "placement-match", "unclip-level"};
    constexpr int kAttrCount = sizeof kAttrs / sizeof kAttrs[0];
    registerOnce();
    auto* shared = new qor::CObject;
    shared->attachEventRouter(nullptr);
    // The old shared root is kept so that it can be put back once this input's tree is gone.
    qor::CObject* previous = qor::CObject::getSharedRoot();
    qor::CObject::setSharedRoot(shared);
    auto* root = new qor::CObject;
    root->attachEventRouter(nullptr);
    qor::CObject* ui = make(root, "fuzz:group", "ui");
    make(ui, "ui:window-shared-data", "window-shared-data");
    make(ui, "fuzz:palette", "palette");
    qor::CObject* win = make(root, "fuzz:view", "win", "is-root-view", "true", "width", "400");
    // Slots follow the low two bits of the selector. They stay null when a view could not be made,
    // and "c" needs "s" as its parent.
    qor::CObject* objects[4] = {win, nullptr, nullptr, nullptr};
    if (win) {
        objects[1] = make(win, "fuzz:view", "a", "placement", "top");
        objects[2] = make(win, "fuzz:view", "s", "is-scrollable", "true", "placement", "full");
        objects[3] = objects[2] ? make(objects[2], "fuzz:view", "c", "placement", "inline") : nullptr;
    }
    // A null `win` gives a null cast, and the loop below then does not run at all.
    auto* view = dynamic_cast<qor::CView*>(win);
    int lines = 0;
    std::size_t pos = 0;
    // At most 32 lines with content are applied, which bounds the layout passes for one input;
    // empty lines do not count.
    while (view && pos < size && lines < 32) {
        std::size_t end = pos;
        while (end < size && data[end] != '\n') ++end;
        if (end > pos) {
            // For example, the line "bleft" starts with byte 98: 98 % 4 is 2, the scrollable view
            // "s", and 98 >> 2 is 24, "placement", so "left" becomes its placement.
            const std::uint8_t selector = data[pos];
            qor::CObject* object = objects[selector % 4];
            const char* name = kAttrs[(selector >> 2) % kAttrCount];
            qor::CString text;
            // A line holding just the selector gives length 0, so the attribute is set to an empty
            // text.
            text.assignUTF8(reinterpret_cast<const char*>(data + pos + 1), static_cast<std::int32_t>(end - pos - 1));
            if (object) qor::CError::destroy(object->setAttribute(name, text, true));
            // Layout starts at the root view whichever object was changed, and it also runs after
            // a refused text.
            qor::CError::destroy(view->updateArea());
            ++lines;
        }
        pos = end + 1;
    }
    // The tree goes while its shared root is still installed, and the previous root is restored
    // before `shared` is released, so the global pointer is not left on a released object.
    root->release();
    qor::CObject::setSharedRoot(previous);
    shared->release();
    return 0;
}
