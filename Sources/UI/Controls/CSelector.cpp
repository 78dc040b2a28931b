/*
 * Builds a row of button children from a bound title list or, without one, from a plain count, and
 * tracks which button is active. Each button carries command children that turn its mouse events
 * into events on the selector, with the button's index as parameter, so a release ends in
 * setActiveButton. A change of the list's values runs rebuildButtons, which retires the old row,
 * makes a new one and then checks that the active index still stands for the same key. The
 * separator and the list binding must be set before the first build, because the build reads both.
 */
#include "UI/Controls/CSelector.h"

#include "Core/CError.h"
#include "Core/CStringList.h"

namespace qor {

namespace {

// The commands each button runs on the selector.
struct CButtonCommand {
    const char* name;
    const char* onEvent;
    const char* runEvent;
    // Name of an event parameter to hand on to the selector; null leaves
    // "run-event-forward-params" unset.
    const char* forward;
};
// Each runEvent must match an event name registered in initHandlerTable, since makeButton
// addresses these commands to the selector itself.
const CButtonCommand kButtonCommands[] = {
    {"cmd-release", "mouse-release", "button-released", nullptr},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r", nullptr},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r", nullptr},
    {"cmd-release-r", "mouse-release-r", "button-released-r", nullptr},
    {"cmd-enter", "mouse-enter", "button-enter", nullptr},
    {"cmd-exit", "mouse-exit", "button-exit", nullptr},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton", "xbutton"},
};

}  // namespace

CSelector::~CSelector() { mTitleList.unbind(); }

void CSelector::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "active-button", CSelector, attrActiveButton);
    QOR_EVENT_HANDLER_ARGS(table, "button-released", CSelector, onButtonReleased);
    QOR_EVENT_HANDLER_ARGS(table, "button-enter", CSelector, onButtonEnter);
    QOR_EVENT_HANDLER_ARGS(table, "button-exit", CSelector, onButtonExit);
    QOR_EVENT_HANDLER_ARGS(table, "button-cancelled-r", CSelector, onButtonCancelledR);
    QOR_EVENT_HANDLER_ARGS(table, "button-pressed-r", CSelector, onButtonPressedR);
    QOR_EVENT_HANDLER_ARGS(table, "button-released-r", CSelector, onButtonReleasedR);
    QOR_EVENT_HANDLER_ARGS(table, "button-xbutton", CSelector, onButtonXbutton);
    QOR_EVENT_HANDLER(table, "rebuild-buttons", CSelector, onRebuildButtons);
}

CError* CSelector::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CSelector::initChilds() {
    if (CError* error = CView::initChilds()) return located(error);
    mSeparator = getAttrString("separator-char");
    mTitleList.bind(this, CString::empty, CString::empty, nullptr, "button-title-list");
    mTitleList.listen("values-changed", "rebuild-buttons");
    if (CError* error = rebuildButtons()) return located(error);
    // Comes after the build because setActiveButton matches the index against existing buttons; on
    // an empty row it would only end at -1.
    if (CError* error = setActiveButton(getAttrInt("active-button"), false)) return located(error);
    return nullptr;
}

// Cuts at the last separator, so a text may contain the separator itself: with "|", the title
// "a|b|c" has it last at 3, which gives the text "a|b" and the key "c". With no separator set, or
// none found, text and key are both the whole title.
CString CSelector::displayText(const CString& title) const {
    const std::int32_t at = mSeparator.isEmpty() ? -1 : title.findLast(mSeparator);
    return at < 0 ? title : CString(title, 0, at);
}

CString CSelector::keyOf(const CString& title) const {
    const std::int32_t at = mSeparator.isEmpty() ? -1 : title.findLast(mSeparator);
    return at < 0 ? title : CString(title, at + mSeparator.length(), -1);
}

CError* CSelector::rebuildButtons() {
    CString previousTitle;
    for (std::int32_t i = 0; i < mButtons.count; ++i) {
        CObject* old = mButtons[i];
        // Keeps the full title, not the displayed one, because restoreActiveButton needs the key
        // that displayText cuts off.
        if (i == mActiveButton) previousTitle = old->getAttrString("real-title");
        // The old button stays a child until its posted release runs, so without this it would
        // show beside the new row.
        if (CError* error = old->setAttrInt("is-hidden", 1, true)) return located(error);
        // The new button takes the old name at once; the old one goes later.
        old->rename("retired-button");
        old->postReleaseChild();
    }
    mButtons.clear();

    std::int32_t count = getAttrInt("button-count");
    CStringList titles;
    // A list that is found overrides "button-count", even when it is empty and so yields no
    // buttons. Without a list the count stands and each title becomes "?".
    if (CValueList* list = mTitleList.find()) {
        titles = list->items;
        count = titles.count();
    }

    // One map serves the whole row: the entries set here are shared, while the loop overwrites the
    // active flag and both titles for each button.
    CAttrMap attrs;
    if (const CString& border = getAttrString("button-inner-border"); !border.isEmpty()) attrs.setText("inner-border", border);
    attrs.setInt("is-right-click-allowed", getAttrBool("is-right-click-allowed") ? 1 : 0);
    attrs.setText("placement", "left");
    // An empty width is refused by the view; unset means the button's own.
    if (const CString& width = getAttrString("button-width"); !width.isEmpty()) attrs.setText("width", width);
    if (const CString& height = getAttrString("button-height"); !height.isEmpty()) attrs.setText("height", height);
    if (const CString& color = getAttrString("button-color"); !color.isEmpty()) attrs.setText("color", color);

    for (std::int32_t n = 0; n < count; ++n) {
        // mActiveButton survives the rebuild, so the new button at that index starts out active.
        // Calling setActiveButton with the same index would not mark it, as that returns early on
        // an unchanged index.
        attrs.setInt("is-active", n == mActiveButton ? 1 : 0);
        const CString title = n < titles.count() ? *titles[n] : CString("?");
        // Literal: list texts may come from users or presets.
        attrs.findOrInsert("real-title").setLiteralFromString(title);
        attrs.findOrInsert("title").setLiteralFromString(displayText(title));
        if (CError* error = makeButton(n, attrs)) return located(error);
    }

    if (CError* error = updateArea()) return located(error);
    if (CError* error = updateButtons()) return located(error);
    if (CError* error = restoreActiveButton(previousTitle)) return located(error);
    return nullptr;
}

CError* CSelector::makeButton(std::int32_t index, CAttrMap& attrs) {
    CObject* button = nullptr;
    CError* error = createChild(button, getAttrString("button-tag"), CString("button", CString::fromInt(index)), false,
                                nullptr, &attrs);
    // A half-made button joins the row too, so the next rebuild retires it.
    if (button) mButtons.append(button);
    if (error) return error;

    // The index travels as a parameter record below the button: the commands name this holder in
    // "run-event-params", and onButtonReleased looks the value up as "index". The holder must
    // therefore exist before the commands are made.
    CObject* holder = nullptr;
    if (CError* e = button->createChild(holder, getAttrString("run-event-params-tag"), "run-event-params")) return e;
    CAttrMap record;
    record.setText("attr", "index");
    record.setInt("value", index);
    CObject* param = nullptr;
    if (CError* e = holder->createChild(param, getAttrString("param-data-tag"), "param", false, nullptr, &record)) return e;

    const CString& commandTag = getAttrString("view-command-tag");
    for (const CButtonCommand& command : kButtonCommands) {
        CAttrMap commandAttrs;
        commandAttrs.setText("on-event", command.onEvent);
        commandAttrs.setText("run-event", command.runEvent);
        commandAttrs.setText("run-event-target", getFullName());
        commandAttrs.setText("run-event-params", holder->getFullName());
        if (command.forward) commandAttrs.setText("run-event-forward-params", command.forward);
        CObject* made = nullptr;
        if (CError* e = button->createChild(made, commandTag, command.name, false, nullptr, &commandAttrs)) return e;
    }
    return nullptr;
}

CError* CSelector::setActiveButton(std::int32_t index, bool /*fromUser*/) {
    if (index == mActiveButton) return nullptr;
    // Stays -1 unless the loop meets the index, so a negative or too large one clears the flag on
    // the whole row and leaves no button active.
    mActiveButton = -1;
    for (std::int32_t i = 0; i < mButtons.count; ++i) {
        if (i == index) mActiveButton = i;
        if (CError* error = mButtons[i]->setAttrInt("is-active", i == index ? 1 : 0, true)) return located(error);
    }
    return nullptr;
}

CError* CSelector::restoreActiveButton(const CString& previousTitle) {
    // With no active button, or no title from an earlier row as on the first build, there is
    // nothing to compare and the state stays as it is.
    if (mActiveButton < 0 || previousTitle.isEmpty()) return nullptr;
    // A row that ends before the active index has no current title: the
    // first button takes over as for a changed key.
    if (mActiveButton < mButtons.count &&
        keyOf(previousTitle) == keyOf(mButtons[mActiveButton]->getAttrString("real-title"))) {
        // Only the key counts: with "|" as separator, an active "Low|1" that returns as "Small|1"
        // at the same index stays active, while "Low|2" there hands over to button 0.
        return nullptr;
    }
    // Differs from 0, so setActiveButton does its full pass even if button 0 was the active one.
    // On an empty row that pass ends at -1.
    mActiveButton = -2;
    if (CError* error = setActiveButton(0, false)) return located(error);
    return nullptr;
}

CError* CSelector::updateButtons() {
    if (CError* error = setActiveButton(mActiveButton, false)) return located(error);
    return nullptr;
}

CError* CSelector::attrActiveButton(CAttrValue& value) {
    if (CError* error = setActiveButton(value.getInt(0), false)) return located(error);
    return nullptr;
}

CError* CSelector::onButtonReleased(CAttrMap& args) {
    CAttrValue* index = args.find("index");
    // A missing or non-numeric index becomes -1, which clears the active button.
    if (CError* error = setActiveButton(index ? index->getString().toInt(-1) : -1, true)) return located(error);
    return nullptr;
}

// These handlers do nothing in the base; a subclass overrides those it needs, and the commands
// that lead to them are made for each button regardless.
CError* CSelector::onButtonEnter(CAttrMap& /*args*/) { return nullptr; }
CError* CSelector::onButtonExit(CAttrMap& /*args*/) { return nullptr; }
CError* CSelector::onButtonCancelledR(CAttrMap& /*args*/) { return nullptr; }
CError* CSelector::onButtonPressedR(CAttrMap& /*args*/) { return nullptr; }
CError* CSelector::onButtonReleasedR(CAttrMap& /*args*/) { return nullptr; }
CError* CSelector::onButtonXbutton(CAttrMap& /*args*/) { return nullptr; }

CError* CSelector::onRebuildButtons() {
    if (CError* error = rebuildButtons()) return located(error);
    return nullptr;
}

}  // namespace qor
