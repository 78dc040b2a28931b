/*
 * Keeps a set of slot records in step with UI parameters and turns each record into child spectrum
 * views. Parameters register by name first. A later change goes through updateParamState, which
 * writes the new values into the slots, and applySlot then creates, updates or releases the views
 * to match. Live and import slots are applied together by applyAllSlots, while static slots are
 * applied by rebuildStaticList, which also loads their stored data. Both legend lists are filled
 * from the same slot state, and their rebuilds do nothing until the parameters they need are
 * registered. Main or computed reference spectra can also be written into the static data
 * parameter.
 */
#include "UI/Controls/CSpectrumContainer.h"

#include <cmath>
#include <limits>

#include "Audio/CAudioVizData.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/QorMath.h"
#include "UI/CDynListAudio.h"
#include "UI/CSpectrumData.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValues.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

constexpr double kReferenceRate = 44100.0;
// With the rate above this gives bins 44100 / 4096 = about 10.77 Hz apart.
constexpr std::int32_t kReferenceFftSize = 4096;

// Deletes the records but not the views they point to, which are children of the container.
// Clearing the list afterwards leaves no dangling record pointers in it.
void freeSlots(CPoolList<CSpectrumContainer::Slot*>& slots) {
    for (CSpectrumContainer::Slot* slot : slots) delete slot;
    slots.clear();
}

}  // namespace

CSpectrumContainer::CSpectrumContainer() = default;

CSpectrumContainer::~CSpectrumContainer() {
    mVizExchange.unbind();
    freeSlots(mStaticSpectra);
    mImportList.unbind();
    mStaticList.unbind();
    freeSlots(mImportSlots);
    mColorSwatch.unbind();
}

CObject* CSpectrumContainer::create() { return new CSpectrumContainer; }

void CSpectrumContainer::initHandlerTable(CHandlerTable* table) {
    // The base class registers its own events first, then the container adds its four.
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "freeze", CSpectrumContainer, onFreeze);
    QOR_EVENT_HANDLER(table, "specimport-list-ready", CSpectrumContainer, onSpecimportListReady);
    QOR_EVENT_HANDLER(table, "specstatic-list-ready", CSpectrumContainer, onSpecstaticListReady);
    QOR_EVENT_HANDLER(table, "update-slot-names", CSpectrumContainer, onUpdateSlotNames);
}

// Adds the container's full name to an error on its way up, so callers wrap each failure before
// returning it.
CError* CSpectrumContainer::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// ---------------------------------------------------------------- life

CError* CSpectrumContainer::init() {
    if (CError* error = CView::init()) return located(error);
    mColorSwatch.bind(this, CString::empty, CString::empty, nullptr, "color-swatch");
    mColorSwatch.setRequired(true);
    mImportSlotCount = getAttrInt("import-slot-count");
    // A negative count must not reach resizeSlots, whose shrinking loop would run below index 0.
    // The list then starts empty and grows when the import slots parameter changes.
    if (mImportSlotCount >= 0) resizeSlots(mImportSlots, mImportSlotCount);
    mUseUnderlay = getAttrBool("use-underlay");
    mVizExchange.bind(this, "ui.viz-exchange");
    mVizExchange.setRequired(true);
    // Ties a name change in the exchange to onUpdateSlotNames through the handler table.
    mVizExchange.listen("export-slot-names-changed", "update-slot-names");
    // The main slot is active from the start and keeps exportSlot at -1, so the first
    // applyAllSlots creates its view without waiting for a parameter.
    mExtraSlot.isActive = true;
    mExtraSlot.secondaryVizName = getAttrString("viz-name-extra");
    // The underlay slot becomes active only with a group selector of its own. Otherwise applySlot
    // returns early for it and it has no views.
    if (const CString& selector = getAttrString("group-selector-extra"); !selector.isEmpty()) {
        mGroupedExtraSlot.groupSelector = selector;
        mGroupedExtraSlot.isActive = true;
        mGroupedExtraSlot.secondaryVizName = mExtraSlot.secondaryVizName;
    }
    // Clamped for the same reason as the import count: resizeSlots needs a count of 0 or more.
    resizeSlots(mStaticSpectra, std::max(0, getAttrInt("static-spectrum-count-max")));
    // Must be set before the first applySlot, because the static flag is handed to the view only
    // when it is created.
    for (Slot* slot : mStaticSpectra) slot->isStatic = true;
    bindList(mImportList, "export-specimport-list", "specimport-list-ready");
    bindList(mStaticList, "export-specstatic-list", "specstatic-list-ready");
    return nullptr;
}

void CSpectrumContainer::bindList(CTarget<CObject*>& link, const char* attr, const char* handler) {
    // The attribute named by `attr` holds the name of the list object, both for this link and for
    // the listener below.
    link.bind(this, CString::empty, CString::empty, nullptr, attr);
    // A list made later announces itself.
    if (!link.find()) listenObject(makeFullName(getAttrString(attr)), "view-ready", handler);
}

CError* CSpectrumContainer::initChilds() {
    // The view's own step first, so the container too sends "view-ready".
    if (CError* error = CView::initChilds()) return located(error);
    // Makes the views of the main and underlay slots. Static slots wait for rebuildStaticList,
    // which needs their parameters.
    if (CError* error = applyAllSlots()) return located(error);
    return nullptr;
}

// Surviving records keep their place and content: going from 2 to 4 leaves slots 0 and 1 alone and
// appends two default ones. Shrinking deletes from the end and does not release the views of the
// deleted records.
void CSpectrumContainer::resizeSlots(CPoolList<Slot*>& slots, std::int32_t count) {
    while (slots.count > count) delete slots[--slots.count];
    while (slots.count < count) slots.append(new Slot);
}

// ---------------------------------------------------------------- ui-params

void CSpectrumContainer::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    // The two arrays run in parallel: entry i of `slots` is the member that receives the parameter
    // named in entry i of `names`. A new parameter needs an entry at the same position in both.
    CUIParam** slots[] = {&mImportColorParam, &mImportSlotsParam,  &mUnderlayGroupParam, &mStaticColorParam,
                          &mStaticDataParam,  &mStaticEnableParam, &mStaticNameParam,    &mStaticShiftParam};
    const char* const names[] = {"ui-param-import-color",  "ui-param-import-slots", "ui-param-spec-underlay-group",
                                 "ui-param-static-color",  "ui-param-static-data",  "ui-param-static-enable",
                                 "ui-param-static-name",   "ui-param-static-shift"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (name == names[i]) {
            *slots[i] = param;
            return;
        }
    }
}

CError* CSpectrumContainer::onUIParamChanged(CUIParam* param, std::int32_t /*firstElement*/,
                                             std::int32_t /*elementCount*/) {
    // The changed range is ignored, and the whole parameter is read again.
    return updateParamState(param);
}

// The 0.0 for missing elements works as "off" for the callers: an import slot value of 0 selects
// no export slot, and a static enable of 0 lies below the 0.5 threshold.
double CSpectrumContainer::valueOf(CUIParam* param, std::int32_t element, std::int32_t group) {
    // Slots past the parameter's elements have nothing to read.
    if (!param || element < 0 || element >= param->getElementCount(group)) return 0.0;
    return param->getValues(element, group)[0];
}

CError* CSpectrumContainer::updateParamState(CUIParam* param) {
    // Needed before the comparisons below, since members of unregistered parameters are null too
    // and a null `param` would match one of them.
    if (!param) return nullptr;
    // Colours are the last step for the import side: the other two import branches end by calling
    // this one, which rebuilds the labels and applies the slots. It calls neither of them back, so
    // the recursion is one level deep.
    if (param == mImportColorParam) {
        mExtraSlot.colorIndex = layout::roundToInt(valueOf(param, 0));
        // Without the underlay option, the underlay colour is simply element 1 of the colour
        // parameter.
        if (!mUseUnderlay) {
            mGroupedExtraSlot.colorIndex = layout::roundToInt(valueOf(param, 1));
        } else if (!mUnderlayGroupParam) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CSpectrumContainer_updateParamState_NoUnderlayGroup Unable to find underlay "
                               "group UI parameter.");
        } else {
            // The group parameter counts from 1, with values below 1 meaning no group. A value of
            // 3 reads element 0 of group 2, while 0 gives colour 0.
            const std::int32_t group = layout::roundToInt(valueOf(mUnderlayGroupParam, 0));
            mGroupedExtraSlot.colorIndex = group < 1 ? 0 : layout::roundToInt(valueOf(param, 0, group - 1));
        }
        if (CError* error = rebuildImportList()) return located(error);
        if (CError* error = applyAllSlots()) return located(error);
        return nullptr;
    }
    if (param == mImportSlotsParam) {
        // Covers existing slots beyond the parameter's elements as well. With 4 slots and 2
        // elements, slots 2 and 3 read 0, become inactive and lose their views at the next
        // applySlot.
        const std::int32_t n = std::max(mImportSlots.count, param->getElementCount());
        for (Slot* slot : mImportSlots) {
            slot->isActive = false;
            slot->secondaryVizName = mExtraSlot.secondaryVizName;
        }
        CVizExchange* exchange = mVizExchange.find();
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t v = layout::roundToInt(valueOf(param, i));
            if (i >= mImportSlots.count) {
                resizeSlots(mImportSlots, i + 1);
                // Added slots show the secondary stream at once, like the others.
                mImportSlots[i]->secondaryVizName = mExtraSlot.secondaryVizName;
            }
            Slot& slot = *mImportSlots[i];
            // The parameter counts export slots from 1. A value of 3 shows export slot 2, and 0
            // gives -1 and an inactive slot.
            slot.exportSlot = v - 1;
            slot.isActive = v > 0;
            slot.isImported = true;
            CString title;
            // -1 marks an option the exchange did not fill in. The slot then keeps its earlier
            // colour or fill.
            std::int32_t option1 = -1;
            std::int32_t option2 = -1;
            if (exchange) CDynListAudio::getItem(exchange, v - 1, title, &option1, &option2);
            if (option1 >= 0) slot.colorIndex = option1;
            if (option2 >= 0) slot.isFilled = option2 != 0;
        }
        // Only the slot records have changed so far. The colour branch carries them to the labels
        // and views, so without a colour parameter they wait until it is handled.
        if (!mImportColorParam) return nullptr;
        if (CError* error = updateParamState(mImportColorParam)) return located(error);
        return nullptr;
    }
    // The group decides which element the underlay colour is read from, so the colours have to be
    // worked out again.
    if (param == mUnderlayGroupParam) {
        if (!mImportColorParam) return nullptr;
        if (CError* error = updateParamState(mImportColorParam)) return located(error);
        return nullptr;
    }
    // A change to one of these five re-reads them all, because each static slot combines values
    // from every one.
    if (param == mStaticColorParam || param == mStaticDataParam || param == mStaticEnableParam ||
        param == mStaticNameParam || param == mStaticShiftParam) {
        if (CError* error = rebuildStaticList()) return located(error);
    }
    return nullptr;
}

// ---------------------------------------------------------------- slots

CError* CSpectrumContainer::applyAllSlots() {
    // The underlay precedes the main slot, so on the first pass its view is created first. Static
    // slots are not handled here.
    if (CError* error = applySlot(mGroupedExtraSlot)) return located(error);
    if (CError* error = applySlot(mExtraSlot)) return located(error);
    for (Slot* slot : mImportSlots) {
        if (CError* error = applySlot(*slot)) return located(error);
    }
    return nullptr;
}

// Sets only what may change on a living view. The export slot, group selector and stream name are
// given at creation, which is why applySlot makes new views when the export slot changes. Errors
// go back as they are, since applySlot adds the location.
CError* CSpectrumContainer::updateView(CSpectrum* view, const Slot& slot) {
    if (CError* error = view->setAttrInt("is-hidden", slot.isVisible ? 0 : 1, true)) return error;
    if (CError* error = view->setAttrInt("color-index", slot.colorIndex, true)) return error;
    if (CError* error = view->setAttrInt("is-filled", slot.isFilled ? 1 : 0, true)) return error;
    if (CError* error = view->setAttrInt("is-imported", slot.isImported ? 1 : 0, true)) return error;
    return view->setAttrDouble("gain-shift", slot.gainShift, true);
}

CError* CSpectrumContainer::applySlot(Slot& slot) {
    // An inactive slot, or one now pointing at another export slot, gives up both views. Moving
    // from export slot 0 to 2 releases the old pair, and the code below makes a new one. A fresh
    // main slot also enters here (0 against -1), but has no views to release.
    if (slot.builtForSlot != slot.exportSlot || !slot.isActive) {
        for (CSpectrum** view : {&slot.primary, &slot.secondary}) {
            // The pointer is cleared right after the release is posted, so no later call reaches a
            // view that is on its way out.
            if (*view) (*view)->postReleaseChild();
            *view = nullptr;
        }
        if (!slot.isActive) return nullptr;
    }
    // An existing primary view already matches the export slot, so updating is enough. A changed
    // secondaryVizName is not picked up on this path.
    if (slot.primary) {
        if (CError* error = updateView(slot.primary, slot)) return located(error);
        if (slot.secondary) {
            if (CError* error = updateView(slot.secondary, slot)) return located(error);
        }
        return nullptr;
    }
    if (CError* error = createSlotSpectrum(slot.primary, slot.groupSelector, CString::empty, slot.colorIndex,
                                           slot.isFilled, slot.gainShift, slot.isImported, slot.exportSlot, -1,
                                           slot.isStatic, slot.isVisible)) {
        return located(error);
    }
    // Static slots show stored data and get no secondary view.
    if (!slot.secondaryVizName.isEmpty() && !slot.isStatic) {
        if (CError* error = createSlotSpectrum(slot.secondary, slot.groupSelector, slot.secondaryVizName,
                                               slot.colorIndex, slot.isFilled, slot.gainShift, slot.isImported,
                                               slot.exportSlot, -1, false, slot.isVisible)) {
            return located(error);
        }
    }
    // Recorded only after creation succeeded. The next call with the same export slot then updates
    // the views instead of replacing them.
    slot.builtForSlot = slot.exportSlot;
    return nullptr;
}

CError* CSpectrumContainer::createSlotSpectrum(CSpectrum*& view, const CString& groupSelector,
                                               const CString& secondaryVizName, std::int32_t colorIndex,
                                               bool isFilled, double gainShift, bool isImported,
                                               std::int32_t exportSlot, std::int32_t exportGroup, bool isStatic,
                                               bool isVisible) {
    CAttrMap attrs;
    attrs.setInt("is-hidden", isVisible ? 0 : 1);
    attrs.setInt("color-index", colorIndex);
    attrs.setInt("is-filled", isFilled ? 1 : 0);
    attrs.setInt("is-imported", isImported ? 1 : 0);
    attrs.setInt("export-slot", exportSlot);
    attrs.setInt("export-group", exportGroup);
    attrs.setDouble("gain-shift", gainShift);
    // Import views have an export slot of 0 or more and get the lower number. Main, underlay and
    // static slots keep -1 and get the higher one.
    attrs.setString("z-index", exportSlot >= 0 ? "1 ^" : "100 ^");
    if (!groupSelector.isEmpty()) attrs.setString("group-selector", groupSelector);
    if (!secondaryVizName.isEmpty()) {
        attrs.setInt("is-secondary", 1);
        attrs.setString("viz-name", secondaryVizName);
    }
    // Comes after the secondary block so that the static viz-name is the one that stays.
    if (isStatic) {
        attrs.setInt("is-static", 1);
        attrs.setString("viz-name", CString::empty);
    }
    CSpectrum* made = nullptr;
    CError* error = createChild(made, getAttrString("spectrum-tag"), "spectrum", true, nullptr, &attrs);
    // Stored before the error check, so the slot holds whatever createChild handed back, even when
    // it also reports an error.
    view = made;
    if (error) return located(error);
    return nullptr;
}

// ---------------------------------------------------------------- label lists

CError* CSpectrumContainer::rebuildImportList() {
    // Replaces all labels rather than matching them up: the old ones are hidden and posted for
    // release, then one is made for each active import slot.
    CObject* list = mImportList.find();
    if (!list || !mImportSlotsParam || !mImportColorParam) return nullptr;
    for (std::int32_t i = 0; i < list->getChildCount(); ++i) {
        CObject* old = list->getChild(i);
        // Hidden at once so that old labels don't show beside the new ones until their release is
        // carried out.
        if (CError* error = old->setAttrInt("is-hidden", 1, true)) return located(error);
        old->postReleaseChild();
    }
    CVizExchange* exchange = mVizExchange.find();
    CColorSwatch* swatch = mColorSwatch.find();
    for (Slot* slot : mImportSlots) {
        if (!slot->isActive || !slot->isVisible) continue;
        CString title;
        std::int32_t option1 = -1;
        std::int32_t option2 = -1;
        // Title, colour and fill come from the exchange at this moment, not from the copies in the
        // slot record.
        if (exchange) CDynListAudio::getItem(exchange, slot->exportSlot, title, &option1, &option2);
        CAttrMap attrs;
        attrs.findOrInsert("title").setFromString(title);
        attrs.findOrInsert("color").setFromString(swatch ? swatch->getColor(option1) : CString::empty);
        attrs.setInt("is-filled", option2 != 0 ? 1 : 0);
        CObject* label = nullptr;
        if (CError* error = list->createChild(label, getAttrString("export-label-tag"), "label", true, nullptr, &attrs))
            return located(error);
    }
    return nullptr;
}

CError* CSpectrumContainer::rebuildStaticList() {
    // All five values are needed for each slot, so changes made while parameters are still
    // registering have no effect here.
    if (!mStaticColorParam || !mStaticDataParam || !mStaticEnableParam || !mStaticNameParam || !mStaticShiftParam)
        return nullptr;
    CObject* list = mStaticList.find();
    CStringList names;
    CStringList colors;
    for (std::int32_t i = 0; i < mStaticSpectra.count; ++i) {
        Slot& slot = *mStaticSpectra[i];
        // A disabled static slot is hidden, not deactivated. Its view survives, and
        // getStaticSpectrum still returns it.
        slot.isActive = true;
        slot.isVisible = valueOf(mStaticEnableParam, i) >= 0.5;
        slot.colorIndex = layout::roundToInt(valueOf(mStaticColorParam, i));
        CString shift;
        // The shift is parsed from the parameter's text. Text that is not a number gives a shift
        // of 0.0.
        mStaticShiftParam->getValueText(i, shift, 0);
        bool ok = false;
        const double parsed = parseDouble(shift.narrowCopy().c_str(), &ok);
        slot.gainShift = ok ? parsed : 0.0;
        if (CError* error = applySlot(slot)) return located(error);
        if (!slot.primary) continue;
        // Has to follow applySlot, which makes the view that receives the data.
        if (CError* error = slot.primary->loadStaticData(mStaticDataParam, i)) return located(error);
        // Only visible spectra with exactly one channel, and data in it, get a label. Names and
        // colours are appended together, so index i means the same spectrum in both lists.
        if (!list || slot.primary->getChannelCount() != 1 || !slot.primary->channelHasData(0) || !slot.isVisible)
            continue;
        CString name;
        mStaticNameParam->getValueText(i, name, 0);
        names.append(name);
        CColorSwatch* swatch = slot.primary->getColorSwatch();
        colors.append(swatch ? swatch->getColor(slot.primary->getAttrInt("color-index")) : CString::empty);
    }
    if (!list) return nullptr;
    // Labels still waiting for their release are no longer counted.
    CPoolList<CObject*> labels;
    // Unlike the import labels, these are reused: surplus ones are dropped, missing ones added,
    // and the rest only get new text and colour.
    for (std::int32_t i = 0; i < list->getChildCount(); ++i) {
        CObject* child = list->getChild(i);
        if (!child->getAttrBool("is-released")) labels.append(child);
    }
    // Surplus labels go later through the parent, like the import labels:
    // a label may be the one whose event is running.
    std::int32_t first = 0;
    // Surplus labels are taken from the front. With 5 labels and 3 names, `first` stops at 2:
    // labels 0 and 1 go, and labels 2 to 4 take names 0 to 2.
    for (; labels.count - first > names.count(); ++first) {
        CObject* old = labels[first];
        // This mark keeps the next rebuild from counting the label if it is still in the list by
        // then.
        if (CError* error = old->setAttrInt("is-released", 1, true)) return located(error);
        if (CError* error = old->setAttrInt("is-hidden", 1, true)) return located(error);
        old->postReleaseChild();
    }
    // With 2 labels and 4 names, `first` is 0 and two labels are appended. Afterwards exactly
    // names.count() labels follow `first`, which keeps `first + i` below in range.
    while (labels.count - first < names.count()) {
        CObject* label = nullptr;
        if (CError* error = list->createChild(label, getAttrString("export-label-tag"), "label", true))
            return located(error);
        labels.append(label);
    }
    for (std::int32_t i = 0; i < names.count(); ++i) {
        CObject* label = labels[first + i];
        if (CError* error = label->setAttribute("title", *names[i], true)) return located(error);
        if (CError* error = label->setAttribute("color", *colors[i], true)) return located(error);
    }
    return nullptr;
}

// ---------------------------------------------------------------- events

CError* CSpectrumContainer::onFreeze(CAttrMap& args) {
    // Passes the event with its own arguments to whichever of a slot's two views exist. The first
    // failure stops the forwarding. Static spectra are left out, as their data is stored and not
    // live.
    auto forward = [&args](Slot& slot) -> CError* {
        for (CSpectrum* view : {slot.primary, slot.secondary}) {
            if (!view) continue;
            if (CError* error = view->runEvent("freeze", args)) return error;
        }
        return nullptr;
    };
    if (CError* error = forward(mExtraSlot)) return located(error);
    if (CError* error = forward(mGroupedExtraSlot)) return located(error);
    for (Slot* slot : mImportSlots) {
        if (CError* error = forward(*slot)) return located(error);
    }
    return nullptr;
}

CError* CSpectrumContainer::onSpecimportListReady() {
    // Fills a list that was not there yet when init bound the link.
    if (CError* error = rebuildImportList()) return located(error);
    return nullptr;
}

CError* CSpectrumContainer::onSpecstaticListReady() {
    if (CError* error = rebuildStaticList()) return located(error);
    return nullptr;
}

CError* CSpectrumContainer::onUpdateSlotNames() {
    if (!mImportSlotsParam) return nullptr;
    // Running the slots branch again reads titles, colours and fills anew from the exchange, then
    // updates labels and views.
    if (CError* error = updateParamState(mImportSlotsParam)) return located(error);
    return nullptr;
}

// ---------------------------------------------------------------- outward

void CSpectrumContainer::clearLiveSpectra() {
    // Import and static spectra keep their data. Only the main and underlay views are cleared.
    for (Slot* slot : {&mExtraSlot, &mGroupedExtraSlot}) {
        if (!slot->isActive) continue;
        if (slot->primary) slot->primary->clearData();
        if (slot->secondary) slot->secondary->clearData();
    }
}

CSpectrum* CSpectrumContainer::getStaticSpectrum(std::int32_t index) const {
    // Also null while the slot has no view yet, so callers must check the result even for a valid
    // index.
    return index >= 0 && index < mStaticSpectra.count ? mStaticSpectra[index]->primary : nullptr;
}

bool CSpectrumContainer::hasMainSpectrumData(std::int32_t index) const {
    // Other indices give null and so false, as does a secondary view that was never made.
    const CSpectrum* view = index == 0 ? mExtraSlot.primary : index == 1 ? mExtraSlot.secondary : nullptr;
    return view && view->hasData();
}

CError* CSpectrumContainer::storeMainSpectrum(std::int32_t element, std::int32_t index) {
    CSpectrum* view = index == 0 ? mExtraSlot.primary : index == 1 ? mExtraSlot.secondary : nullptr;
    // A missing view or data parameter is not an error, and nothing is stored.
    if (!view || !mStaticDataParam) return nullptr;
    if (CError* error = view->storeStaticData(mStaticDataParam, element)) return located(error);
    // Enabled only after the data is stored, so a failed store does not switch the element on.
    if (mStaticEnableParam) mStaticEnableParam->setValue(element, -1, CUIParamValues::single(1.0));
    return nullptr;
}

double CSpectrumContainer::referenceLevel(std::int32_t curve, double f) {
    // The weighting formulas work on the squared frequency. `f` must be above 0, since the
    // logarithms diverge there.
    const double F = f * f;
    // This is a natural logarithm, so one octave adds ln 2 = 0.693. In case 1 the factor 4.328
    // thus gives 3 dB less per octave: -45 dB at 1000 Hz and -48 dB at 2000 Hz. Cases 2 and 3 fall
    // by 6 and 4.5 dB.
    const double octaves = std::log(f / 1000.0);
    switch (curve) {
        case 0:
            return -45.0;
        case 1:
            return -4.32808512266689 * octaves - 45.0;
        case 2:
            return -8.65617024533378 * octaves - 45.0;
        case 3:
            return -6.4921276840003355 * octaves - 45.0;
        case 4:
            // The constants added to F are squared corner frequencies, such as 20.6² = 424.36 and
            // 12200² = 1.4884e8. The offset after each weighting brings its level to about -45 dB
            // at 1000 Hz, in line with the slopes.
            return kDbPerNeper * std::log(1.4884e8 * F * F /
                                          ((F + 1.4884e8) * (F + 424.36) *
                                           std::sqrt((F + 544496.4099999999) * (F + 11599.29)))) -
                   43.0;
        case 5:
            return kDbPerNeper *
                       std::log(1.4884e8 * f * F / ((F + 1.4884e8) * (F + 424.36) * std::sqrt(F + 25122.25))) -
                   44.83;
        case 6:
            return kDbPerNeper * std::log(1.4884e8 * F / ((F + 1.4884e8) * (F + 424.36))) - 44.94;
        case 7:
            // The slope of case 3 plus a band limit with corners at 40 Hz (1600) and 11500 Hz
            // (1.3225e8).
            return -6.4921276840003355 * octaves - 44.94 +
                   kDbPerNeper * std::log(1.3225e8 * F / ((F + 1.3225e8) * (F + 1600.0)));
        default:
            return std::numeric_limits<double>::quiet_NaN();
    }
}

CError* CSpectrumContainer::storeReferenceSpectrum(std::int32_t element, std::int32_t curve) {
    // The range check keeps the NaN of an unknown curve out of the stored data.
    if (!mStaticDataParam || curve < 0 || curve >= kReferenceCurves) return nullptr;
    CAudioVizDataSpectrum record;
    record.sampleRate = kReferenceRate;
    record.fftSize = kReferenceFftSize;
    record.mode = 2;
    record.timeSpan = 60.0;
    record.windowType = 0;
    // 4096 / 2 + 1 = 2049 bins, from 0 Hz up to half the sample rate.
    const std::int32_t bins = kReferenceFftSize / 2 + 1;
    record.setValueCount(bins);
    double* levels = record.getValues();
    // Bin 1 lies at about 10.77 Hz and bin 2048 at 22050 Hz.
    for (std::int32_t i = 1; i < bins; ++i) levels[i] = referenceLevel(curve, i * kReferenceRate / kReferenceFftSize);
    // Bin 0 is 0 Hz, where referenceLevel has no finite value, so it borrows its neighbour's
    // level.
    levels[0] = levels[1];
    CSpectrumData data;
    data.fromVizSpectrum(record, "1", "C", false);
    CByteBuffer bytes;
    // The parameter is written only after saving succeeded. An error leaves the stored element as
    // it was.
    if (CError* error = data.saveToBuffer(bytes)) return located(error);
    mStaticDataParam->setRawValue(element, 0, bytes);
    if (mStaticEnableParam) mStaticEnableParam->setValue(element, -1, CUIParamValues::single(1.0));
    return nullptr;
}

}  // namespace qor
