/*
 * Supplies scenes of controls with all they need: tag registrations, image sets built in memory,
 * the document text and a view that logs its events. The pixel helpers fill layers,
 * registerImageSet packs them into an image set file and registers it as a resource under a name,
 * and controlDocument writes those names into the scene document. Asking for a set's name
 * registers the set on the first call, so controlDocument needs no preparation for images. It
 * doesn't register any tags, so a caller has to do that before loading the document.
 */
#include "UI/Headless/ControlSceneSupport.h"

#include <deque>
#include <mutex>

#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CResourceReader.h"
#include "Other/ImageSetTestSupport.h"
#include "UI/CGlobalSettings.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CViewCommand.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CFrameBand.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CStatusLineController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor::test {

std::string errorText(CError* error) {
    // The text is copied into a std::string before the record is destroyed; the caller's pointer
    // must not be used afterwards.
    std::string text = CError::getText(error).narrowCopy().c_str();
    CError::destroy(error);
    return text;
}

void registerControlCreators() {
    static std::once_flag once;
    // Only the first call registers. Threads that call at the same time wait until it has
    // finished, so the tags are in place whenever this function returns.
    std::call_once(once, [] {
        registerSceneCreators();
        // Several tags can build one class: "ui:frame-base" and "ui:shadow" both create a CFrame.
        // A row that names a base class's table function, as "ui:frame-band" does with CFrame's,
        // gets the handlers of that base.
        const CCreatorTableEntry entries[] = {
            {"test:recorder", &CRecorderView::create, &CRecorderView::initHandlerTable},
            {"ui:caption", &CCaption::create, &CCaption::initHandlerTable},
            {"ui:color-fill", &CColorFill::create, &CView::initHandlerTable},
            {"ui:frame-band", &CFrameBand::create, &CFrame::initHandlerTable},
            {"ui:frame-base", &CFrame::create, &CFrame::initHandlerTable},
            {"ui:gradient-base", &CGradientBase::create, &CView::initHandlerTable},
            {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable},
            {"ui:knob-labels", &CKnobLabels::create, &CKnobLabels::initHandlerTable},
            {"ui:mouse-move-notifier", &CMouseMoveNotifier::create, &CView::initHandlerTable},
            {"ui:picture", &CPicture::create, &CView::initHandlerTable},
            {"ui:ruler-area", &CRulerArea::create, &CView::initHandlerTable},
            {"ui:scroller-bar", &CScrollerBar::create, &CScrollerBar::initHandlerTable},
            {"ui:shadow", &CFrame::create, &CFrame::initHandlerTable},
            {"ui:spotlight-base", &CSpotlightBase::create, &CView::initHandlerTable},
            {"ui:status-line-controller", &CStatusLineController::create, &CFrame::initHandlerTable},
            {"ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable},
            {"ui:view-command", &CViewCommand::create, &CObject::initHandlerTable},
            {"ui:win-error-message", &CWinErrorMessage::create, &CWinErrorMessage::initHandlerTable},
            {"ui:window-drag", &CWinDrag::create, &CFrame::initHandlerTable},
        };
        for (const CCreatorTableEntry& e : entries) registerSceneCreator(e.tag, e.create, e.initHandlerTable);
    });
}

// There is no once flag here, so each call repeats the registrations, the scene's own tags
// included.
void registerLevelMeterCreators() {
    registerSceneCreators();
    registerSceneCreator("ui:level-meter", &CLevelMeter::create, &CLevelMeter::initHandlerTable);
    registerSceneCreator("ui:level-meter-listener", &CLevelMeterListener::create,
                         &CLevelMeterListener::initHandlerTable);
    registerSceneCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    registerSceneCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
}

namespace {

// Colours are listed in r, g, b order in the tables below; the swap to the stored order happens
// where the pixels are appended.
struct Rgb {
    std::uint8_t r, g, b;
};

// Depth-4 pixels are stored b, g, r, a.
Bytes solid(std::int32_t w, std::int32_t h, Rgb a, Rgb b, bool splitColumns) {
    Bytes pixels;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            // The second colour starts at the middle: with a width of 8 and splitColumns set,
            // columns 0..3 take a and 4..7 take b. Without the flag the rows are divided in the
            // same way.
            const bool second = splitColumns ? x >= w / 2 : y >= h / 2;
            const Rgb c = second ? b : a;
            pixels.insert(pixels.end(), {c.b, c.g, c.r, 255});
        }
    }
    return pixels;
}

Bytes checker(std::int32_t size, std::int32_t cell, Rgb a, Rgb b) {
    Bytes pixels;
    for (std::int32_t y = 0; y < size; ++y) {
        for (std::int32_t x = 0; x < size; ++x) {
            // The parity of the cell indices picks the colour. With cells of 6, pixel (7, 2) is in
            // cell (1, 0), sum 1, and gets b; pixel (7, 7) is in cell (1, 1), sum 2, and gets a.
            const Rgb c = ((x / cell) + (y / cell)) % 2 ? b : a;
            pixels.insert(pixels.end(), {c.b, c.g, c.r, 255});
        }
    }
    return pixels;
}

// A full-colour layer in slot 0 with four bytes per pixel. Width and height are narrowed to 16
// bits, so both have to fit.
Bytes colourLayer(std::int32_t w, std::int32_t h, Rgb a, Rgb b, bool splitColumns) {
    return rawLayer(0, 1.0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h), 4, solid(w, h, a, b, splitColumns));
}

const std::string& registerImageSet(const char* name, const std::vector<std::pair<std::uint32_t, Bytes>>& images) {
    // A deque doesn't move its elements when it grows at the end. The name reference returned and
    // the data pointer given to registerResource therefore stay valid for the rest of the run,
    // however many sets follow.
    static std::deque<Bytes> kept;
    static std::deque<std::string> names;
    ByteWriter payload;
    payload.u32(0);  // no ranges
    payload.u32(static_cast<std::uint32_t>(images.size()));
    // Each image is its id followed directly by its bytes. The picture set thus reads 0 ranges, 2
    // images, id 0 with its bytes, id 1 with its bytes.
    for (const auto& [id, bytes] : images) payload.u32(id).raw(bytes);
    kept.push_back(imageSetFile(payload.bytes));
    names.emplace_back(name);
    // Registers the kept copy, not the local payload, which is gone when this function returns.
    CResourceReader::registerResource(CString(name), kept.back().data(), static_cast<std::int32_t>(kept.back().size()));
    return names.back();
}

}  // namespace

const std::string& frameImageSetResource() {
    // The static's initializer runs once, on the first call, so the set is registered a single
    // time and later calls return the same name.
    static const std::string& name = [&]() -> const std::string& {
        const Bytes fill(6 * 6, 255);
        // Two-tone images change colour halfway: image 0 at column 4 of 8, image 1 at row 4 of 8.
        // Images 4, 6 and 7 pass one colour twice, so their split leaves no seam.
        return registerImageSet(
            "control-frames.is",
            {
                {0, image({colourLayer(8, 6, {60, 230, 230}, {30, 140, 140}, true)})},
                {1, image({colourLayer(10, 8, {230, 120, 0}, {140, 70, 0}, false)})},
                {2, image({colourLayer(6, 8, {200, 0, 200}, {110, 0, 110}, false)})},
                {3, image({colourLayer(8, 8, {230, 230, 60}, {140, 140, 30}, true)})},
                {4, image({colourLayer(10, 6, {40, 40, 220}, {40, 40, 220}, true)})},
                {5, image({rawLayer(0, 1.0, 6, 6, 1, fill)})},
                {6, image({colourLayer(10, 8, {220, 40, 40}, {220, 40, 40}, true)})},
                {7, image({colourLayer(6, 8, {40, 220, 40}, {40, 220, 40}, true)})},
                {8, image({rawLayer(0, 1.0, 12, 12, 4, checker(12, 6, {250, 250, 250}, {90, 90, 90}))})},
            });
    }();
    return name;
}

const std::string& pictureImageSetResource() {
    static const std::string& name = [&]() -> const std::string& {
        // The halves meet at column 20 in image 0 and at column 8 in image 1.
        return registerImageSet("control-picture.is",
                                {
                                    {0, image({colourLayer(40, 20, {250, 120, 0}, {240, 240, 240}, true)})},
                                    {1, image({colourLayer(16, 8, {200, 30, 200}, {40, 200, 60}, true)})},
                                });
    }();
    return name;
}

const std::string& scrollerImageSetResource() {
    static const std::string& name = [&]() -> const std::string& {
        // Builds a one-byte-per-pixel layer with the same level everywhere, for example 4 × 6 = 24
        // bytes of 160, and leaves its colour to the slot.
        auto mask = [](std::int16_t slot, std::int16_t w, std::int16_t h, std::uint8_t level) {
            return image({rawLayer(slot, 1.0, w, h, 1, Bytes(static_cast<std::size_t>(w * h), level))});
        };
        return registerImageSet("control-scroller.is", {
                                                           {0, mask(0, 4, 6, 160)},
                                                           {1, mask(0, 6, 6, 255)},
                                                           {2, mask(0, 6, 6, 255)},
                                                           {3, mask(1, 10, 10, 255)},
                                                           {4, mask(1, 10, 10, 255)},
                                                       });
    }();
    return name;
}

std::string controlDocument(const std::string& body, double width, double height, const std::string& rootAttrs) {
    std::string xml = sceneDocument(body, width, height);
    // Relies on sceneDocument writing the root tag in exactly this form, with the name as its
    // first attribute.
    const std::string root = "<test:draw-view name=\"win\"";
    const std::size_t at = xml.find(root);
    // The attributes go in first because they lie behind `at`. Inserting the image sets first
    // would shift the tag and make this offset wrong.
    xml.insert(at + root.size(), " " + rootAttrs);
    // The sets become siblings ahead of the root view, so they come before the views that refer to
    // them. Each call in this expression also registers its set if that hasn't happened yet.
    xml.insert(at, "<imageset name=\"frames\" file=\"" + frameImageSetResource() + "\"/><imageset name=\"pictures\" file=\"" +
                       pictureImageSetResource() + "\"/><imageset name=\"scroller\" file=\"" +
                       scrollerImageSetResource() + "\"/>");
    return xml;
}

// ---- recorder ----

void CRecorderView::initHandlerTable(CHandlerTable* table) {
    // The view's handlers come first and "record" is added to them. The mouse methods need no
    // entry here because they override inherited virtuals.
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "record", CRecorderView, onRecord);
}

void CRecorderView::note(const char* event, CAttrMap& args) {
    std::string line = event;
    // The keys are written in this fixed order and empty values are skipped, so a press with x 12,
    // y 5 and no delta logs "mouse-press x=12 y=5".
    for (const char* key : {"x", "y", "delta"}) {
        const CString& v = args.getString(key);
        if (!v.isEmpty()) line += std::string(" ") + key + "=" + v.narrowCopy().c_str();
    }
    log.push_back(line);
}

CError* CRecorderView::onMousePress(CAttrMap& args) {
    note("mouse-press", args);
    return nullptr;
}

CError* CRecorderView::onMouseMove(CAttrMap& args) {
    note("mouse-move", args);
    return nullptr;
}

CError* CRecorderView::onMouseRelease(CAttrMap&) {
    // Each release returns a new error carrying the view's full name and logs nothing, so a test
    // can follow a handler's failure to where it is reported. Whoever receives the error has to
    // free it, for example through errorText.
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_Recorder_Fail Release refused");
}

CError* CRecorderView::onRecord(CAttrMap& args) {
    note("record", args);
    return nullptr;
}

}  // namespace qor::test
