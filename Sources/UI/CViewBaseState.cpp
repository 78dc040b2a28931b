/*
 * Layers named view states over a view's own attributes and animates the way from one look to the
 * next. Registering a state saves the view's own values. Setting, unsetting or toggling a name
 * edits the active set, and applyStates() rebuilds the result from those saved values plus the
 * active states. Opacity, width and height are eased one by one, colour state and image range
 * cross-fade together, and other attributes are set at once. Running changes are driven by the
 * window's render event until both kinds have ended; then the "state-ready" commands run.
 * Everything shares one lazily made state data block, without which most calls quietly do nothing.
 */
#include "UI/CViewBaseState.h"

#include "Core/CConsole.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringList.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"

namespace qor {

namespace {

// Names a state may not list in state-attrs. The two durations are read from the state separately
// by addViewState(), so a listed one would write the same key twice.
bool isReservedStateAttr(const CString& name) {
    return name == "full-name" || name == "state-attrs" || name == "state-name" || name == "duration" ||
           name == "morph-duration";
}

// Maps an attribute to its easing slot. With -1 the caller sets the attribute directly, without
// easing.
std::int32_t morphSlotOf(const CString& name) {
    if (name == "opacity") return CViewStateData::kOpacity;
    if (name == "width") return CViewStateData::kWidth;
    if (name == "height") return CViewStateData::kHeight;
    return -1;
}

}  // namespace

CViewBaseState::~CViewBaseState() {
    // The loops read lists that live inside the state data, so the data is deleted last. Commands
    // and states are told to let go of this view and are not deleted by these loops.
    if (!mStateData) return;
    for (auto& node : mStateData->commands) {
        for (CViewCommand* command : node.value) command->forgetOwner();
    }
    for (auto& node : mStateData->registeredStates) node.value->forgetOwner();
    delete mStateData;
    mStateData = nullptr;
}

// Adds this view's full name to an error on its way up. Null stays null, so a call's result can be
// wrapped directly in a return statement.
CError* CViewBaseState::located(CError* error) {
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

// ---------------------------------------------------------------- life cycle

CError* CViewBaseState::init() {
    // The base is initialised first. After that the state data is made up front just for views
    // that carry one of these three attributes; others get it when a state or command is first
    // added.
    if (CError* error = CViewBasePlacement::init()) return located(error);
    const CString colorState = getAttrString("color-state");
    const CString imageSetRange = getAttrString("image-set-range");
    if (colorState.isEmpty() && imageSetRange.isEmpty() && !getAttrBool("has-view-states")) return nullptr;
    CViewStateData* data = ensureStateData();
    data->base.colorState = colorState;
    data->base.imageSetRange = imageSetRange;
    // Shown, target and queued start as copies of the base look, so no cross-fade is pending and
    // the first request can start at once.
    data->shown = data->base;
    data->target = data->base;
    data->queued = data->base;
    return nullptr;
}

// Children come first, then the states that are already active are applied, with their normal
// durations because jump is false.
CError* CViewBaseState::initChilds() {
    if (CError* error = CObject::initChilds()) return located(error);
    return located(applyStates(false));
}

// Makes the data on first use; the destructor deletes it. Code that must not create it tests
// mStateData instead.
CViewStateData* CViewBaseState::ensureStateData() {
    if (!mStateData) mStateData = new CViewStateData;
    return mStateData;
}

// The unit must be the same as that of the duration attributes, because startMorph() adds
// morph-duration to this value to get the end time.
double CViewBaseState::getCurrentTime() { return 0.0; }

// ---------------------------------------------------------------- registration

CError* CViewBaseState::registerViewState(const CString& name, CViewState* state) {
    CViewStateData* data = ensureStateData();
    // Registered before it is read, so a state that fails stays known.
    data->registeredStates.findOrInsert(name)->value = state;
    // The state is read here for its attribute names; the values saved below are the view's own,
    // not the state's.
    CAttrMap scratch;
    if (CError* error = addViewState(state, scratch)) return located(error);
    for (auto& entry : scratch) {
        if (entry.key == "state-name") continue;
        CAttrValue* own = attributes().find(entry.key);
        // Remembers what the view goes back to when no state sets the attribute. If the view has
        // opacity "0.8" and the state lists opacity, "0.8" is saved; an attribute the view lacks
        // is saved as empty text. The view's own duration and morph-duration are saved too and
        // time the change back.
        data->baseValues[entry.key].setString(own ? own->getString() : CString::empty);
    }
    return nullptr;
}

// Removes the registration and nothing else: the name stays active if it was, the saved base
// values stay, and the look does not change until states are next applied.
void CViewBaseState::unregisterViewState(const CString& name) {
    if (mStateData) mStateData->registeredStates.erase(name);
}

// Replaces the contents of attrs with the state's listed values and its two durations. Clearing
// first lets applyStates() reuse one map for several states. After an error the map may be partly
// filled.
CError* CViewBaseState::addViewState(CViewState* state, CAttrMap& attrs) {
    attrs.destroy();
    const CString list = state->getAttrString("state-attrs");
    if (list.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute is empty in %1",
                           state->getFullName());
    }
    CStringList names;
    list.split(names, ' ', false, true);
    // Both durations are stored even though state-attrs may not list them, so callers can read the
    // timing of any state that was read successfully.
    attrs["duration"].setDouble(state->getAttrDouble("duration"));
    attrs["morph-duration"].setDouble(state->getAttrDouble("morph-duration"));
    for (const CString* name : names) {
        if (isReservedStateAttr(*name)) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CViewBaseState_addViewState_ReservedStateName Reserved attribute name "
                               "specified in state-attrs in %1",
                               state->getFullName());
        }
        // Doubled blanks give empty names, which name no attribute.
        if (name->isEmpty()) continue;
        // The name comes from state-attrs but the value from the state's attribute of that name,
        // so "opacity" in the list picks up the state's own opacity.
        attrs[*name].setFromString(state->getAttrString(*name));
    }
    return nullptr;
}

// ---------------------------------------------------------------- setting states

CError* CViewBaseState::setState(const CString& names, bool jump) { return changeStates(names, jump, true); }

CError* CViewBaseState::unsetState(const CString& names, bool jump) { return changeStates(names, jump, false); }

// Edits the active set for every blank-separated name first and applies once at the end, so
// setting "a b" makes one transition, not two. Without state data or names it succeeds and does
// nothing.
CError* CViewBaseState::changeStates(const CString& names, bool jump, bool set) {
    if (!mStateData || names.isEmpty()) return nullptr;
    CStringList pieces;
    names.split(pieces, ' ', true, true);
    for (const CString* name : pieces) {
        if (set) {
            // Setting an active name again adds no second entry. The name need not be registered;
            // it then counts as active but contributes no attributes.
            mStateData->activeStates.findOrInsert(*name);
        } else {
            mStateData->activeStates.erase(*name);
        }
    }
    // Runs even if the active set did not change, so setting an active state again reapplies its
    // values.
    return located(applyStates(jump));
}

// Expects a single name, since the whole text is looked up as one key before the choice between
// setting and unsetting.
CError* CViewBaseState::toggleState(const CString& name, bool jump) {
    if (!mStateData || name.isEmpty()) return nullptr;
    if (mStateData->isActive(name)) return located(unsetState(name, jump));
    return located(setState(name, jump));
}

CError* CViewBaseState::onSetState(CAttrMap& args) {
    const CString names = args.getString("state");
    return located(setState(names, false));
}

CError* CViewBaseState::onUnsetState(CAttrMap& args) {
    const CString names = args.getString("state");
    return located(unsetState(names, false));
}

CError* CViewBaseState::applyStates(bool jump) {
    // Until the object is complete the active names are just kept; a later call picks them up.
    if (!mStateData || getState() < kComplete) return nullptr;
    CViewStateData& data = *mStateData;
    // Starts from a copy of the saved own values on each call, so an attribute whose state was
    // unset falls back by itself and no undo step is needed.
    CAttrMap values(data.baseValues);
    double duration = data.baseValues.getDouble("duration");
    double morph = data.baseValues.getDouble("morph-duration");
    CString names;
    CAttrMap scratch;
    for (const auto& active : data.activeStates) {
        if (!names.isEmpty()) names += " ";
        names += active.key;
        auto* registered = data.registeredStates.find(active.key);
        // An unregistered name still goes into the state names of the new look, but has no values
        // or timing to add.
        if (!registered) continue;
        if (CError* error = addViewState(registered->value, scratch)) return located(error);
        // The registered active state last in name order decides the timing.
        duration = scratch.getDouble("duration");
        morph = scratch.getDouble("morph-duration");
        for (auto& entry : scratch) {
            if (entry.key == "duration" || entry.key == "morph-duration") continue;
            if (entry.key == "color-state") {
                const CString& text = entry.value.getString();
                CAttrValue& colorState = values["color-state"];
                // Colour states add up across active states, while a leading slash starts afresh.
                // With "ab" gathered so far, "cd" gives "abcd" and "/cd" gives "cd".
                if (text.startsWith("/")) {
                    colorState.setString(CString(text, 1, -1));
                } else {
                    CString joined(colorState.getString());
                    joined += text;
                    colorState.setString(joined);
                }
            } else {
                // For other attributes the later state in name order replaces the value of an
                // earlier one.
                values[entry.key] = entry.value;
            }
        }
    }
    // A jump uses the same path with zero durations, so the final values, events and "state-ready"
    // follow the usual order.
    if (jump) {
        duration = 0.0;
        morph = 0.0;
    }
    // Starts from the look now shown, so a colour state or image range that no entry mentions is
    // carried over.
    CViewAppearance target = data.shown;
    target.stateNames = names;
    bool crossFade = false;
    for (auto& entry : values) {
        const CString& text = entry.value.getString();
        if (entry.key == "color-state") {
            target.colorState = text;
            crossFade = true;
        } else if (entry.key == "image-set-range") {
            target.imageSetRange = text;
            crossFade = true;
        } else if (const std::int32_t slot = morphSlotOf(entry.key); slot >= 0) {
            if (CError* error = startAttrMorph(slot, entry.key, text, duration)) return located(error);
        } else if (CError* error = setAttribute(entry.key, text, true)) {
            return located(error);
        }
    }
    // Started once after the loop, so a change of both colour state and image range shares a
    // single fade. It uses morph-duration, while the eased attributes use duration.
    if (crossFade) return located(startMorph(target, morph));
    return nullptr;
}

// ---------------------------------------------------------------- attribute easing

CError* CViewBaseState::startAttrMorph(std::int32_t slot, const CString& name, const CString& targetText,
                                       double duration) {
    CViewStateData& data = *ensureStateData();
    CAttrMorph& morph = data.morphs[slot];
    double number = 0.0;
    if (slot != CViewStateData::kOpacity && !targetText.isEmpty() && !CAttrMorph::readNumber(targetText, number)) {
        // A layout keyword ("compact") has no value to ease towards; it is
        // set as it stands, and "state-ready" still waits for the next frame.
        morph.attrName = name;
        // Marks the slot as finished so that an easing still under way there cannot overwrite the
        // keyword on the next frame.
        morph.finished = 1;
        if (CError* error = setAttribute(name, targetText, true)) return located(error);
        // Brings the running flag up to date for the other slots. Even if none is running, the
        // next render tick finds nothing animating and runs "state-ready".
        if (CError* error = advanceAttrMorphs()) return located(error);
        listenToWindow();
        return nullptr;
    }
    // The start value is the attribute as it stands now. Each step writes its value back to the
    // attribute, so a change that interrupts another continues from the current position instead
    // of springing back.
    const CString fromText = getAttrString(name);
    morph.begin(name, fromText, targetText, getCurrentTime(), duration);
    data.animRunning = 1;
    // Takes the first step at once. If no slot is running afterwards, there is no need to wait for
    // a frame and "state-ready" runs directly.
    if (CError* error = advanceAttrMorphs()) return located(error);
    if (data.animRunning) {
        listenToWindow();
        return nullptr;
    }
    return runStateReady();
}

CError* CViewBaseState::advanceAttrMorphs() {
    if (!mStateData) return nullptr;
    // The flag is rebuilt on each pass: it ends as 1 if at least one slot still runs. It is set
    // before the error check, so a failing step does not hide that its slot is running.
    mStateData->animRunning = 0;
    for (std::int32_t slot = 0; slot < CViewStateData::kSlotCount; ++slot) {
        bool running = false;
        CError* error = advanceAttrMorph(slot, running);
        if (running) mStateData->animRunning = 1;
        if (error) return located(error);
    }
    return nullptr;
}

CError* CViewBaseState::advanceAttrMorph(std::int32_t slot, bool& running) {
    CAttrMorph& morph = mStateData->morphs[slot];
    if (morph.finished) return nullptr;
    if (morph.advance(getCurrentTime())) running = true;
    // The value is written after the step that reports the end as well, so the attribute receives
    // its final value. Percentages go back as text to keep their unit.
    if (morph.isPercent) return located(setAttribute(morph.attrName, morph.percentText(), true));
    return located(setAttrDouble(morph.attrName, morph.value, true));
}

// ---------------------------------------------------------------- cross-fade

CError* CViewBaseState::startMorph(const CViewAppearance& appearance, double morphDuration) {
    CViewStateData& data = *ensureStateData();
    const double now = getCurrentTime();
    // Shown and target having the same states means no fade is under way, so the request becomes
    // the target now. Otherwise the running fade keeps its target and times.
    if (data.shown.hasSameStates(data.target)) {
        data.target = appearance;
        data.morphStart = now;
        data.morphEnd = now + morphDuration;
    }
    // During a fade only the latest request waits; it starts when the fade
    // passes 0.95.
    data.queued = appearance;
    data.morphDuration = morphDuration;
    data.morphRunning = 1;
    // Takes the first step at once. The running flag is cleared there if the requested look has
    // the same states as the shown one, and "state-ready" then runs without waiting.
    updateMorph();
    if (data.morphRunning) {
        listenToWindow();
        return nullptr;
    }
    return runStateReady();
}

// Advances the fade by one step; the state data must exist. A fade ends in two calls: one makes
// the target the shown look, the next finds both alike and clears the running flag.
void CViewBaseState::updateMorph() {
    CViewStateData& data = *mStateData;
    if (!data.shown.hasSameStates(data.target)) {
        const double span = data.morphEnd - data.morphStart;
        // A zero span counts as complete, which avoids a division by zero and makes a jump finish
        // in one step. With start 10, end 14 and time 12, ease() gets 0.5.
        const double f = span <= 0.0 ? 1.0 : CAttrMorph::ease((getCurrentTime() - data.morphStart) / span);
        data.morphFraction = f;
        if (f > 0.95) {
            const double now = getCurrentTime();
            data.shown = data.target;
            // The queued look becomes the next target. If no newer request came in, it equals the
            // look just shown and the next call stops; otherwise a new fade starts now with the
            // latest duration.
            data.target = data.queued;
            data.morphStart = now;
            data.morphEnd = now + data.morphDuration;
            data.morphFraction = 0.0;
        }
    } else {
        data.morphRunning = 0;
    }
    invalidate();
}

// ---------------------------------------------------------------- frame timer

CError* CViewBaseState::onTimer() {
    if (!mStateData) return nullptr;
    if (mStateData->morphRunning) updateMorph();
    if (mStateData->animRunning) {
        if (CError* error = advanceAttrMorphs()) return located(error);
    }
    // Both the cross-fade and the easings must have ended before "state-ready" runs, so the slower
    // of the two decides the moment.
    if (mStateData->isAnimating()) return nullptr;
    if (CError* error = runStateReady()) return error;
    // A "state-ready" command may have started the next change, which
    // listens again.
    if (!mStateData->isAnimating() && !keepsRenderTicks()) stopListening();
    return nullptr;
}

CError* CViewBaseState::runStateReady() { return located(runCommand("state-ready", nullptr)); }

void CViewBaseState::listenToWindow() {
    CViewBasePlacement* root = getRootView();
    // The window path is taken from the root view and resolved relative to it below. Without a
    // root the path is empty, so the root pointer is not used there.
    const CString path = root ? root->getAttrString("window") : CString::empty;
    // The name is enough to listen by: the window may be made after its views.
    const CString window = path.isEmpty() ? CString() : root->makeFullName(path);
    if (window.isEmpty()) return;
    CString& listened = ensureStateData()->listenedWindow;
    // If the root now names another window, the old one is dropped first, so ticks do not come
    // from both.
    if (!listened.isEmpty() && listened != window) unlistenObject(listened, "render");
    // The window's "render" event arrives here as "timer", the name that initHandlerTable() binds
    // to onTimer().
    listenObject(window, "render", "timer");
    listened = window;
}

void CViewBaseState::stopListening() {
    if (!mStateData || mStateData->listenedWindow.isEmpty()) return;
    unlistenObject(mStateData->listenedWindow, "render");
    // Clearing the name makes a second call do nothing and lets the next listenToWindow() start
    // afresh.
    mStateData->listenedWindow = CString();
}

// ---------------------------------------------------------------- commands

void CViewBaseState::addCommand(const CString& event, CViewCommand* command) {
    // Creates the state data if needed, so a view without any state attributes can still hold
    // commands.
    ensureStateData()->addCommand(event, command);
}

void CViewBaseState::removeCommand(const CString& event, CViewCommand* command) {
    if (mStateData) mStateData->removeCommand(event, command);
}

// Runs the commands of one event in list order and stops at the first error. An event without
// commands is a success.
CError* CViewBaseState::runCommand(const CString& event, CAttrMap* args) {
    if (!mStateData) return nullptr;
    const CViewStateData::CCommandList* list = mStateData->findCommands(event);
    if (!list) return nullptr;
    // Commands may detach themselves or their siblings while the list runs:
    // walk a copy and run only those the live list still holds, so a removed
    // command is never touched again.
    CPoolList<CViewCommand*> snapshot;
    for (CViewCommand* command : *list) snapshot.append(command);
    for (CViewCommand* command : snapshot) {
        if (CError* error = runOneCommand(command, event, args)) return error;
    }
    return nullptr;
}

// Runs one command's actions in a fixed order: event, state changes, set attribute, toggle
// attribute, reset shared attribute. The conditions are tested once, before the first action, so a
// state the command sets itself does not stop its later actions.
CError* CViewBaseState::runOneCommand(CViewCommand* command, const CString& event, CAttrMap* args) {
    // Checked again before each action: an action may release the command.
    auto listed = [&] { return mStateData->holdsCommand(event, command); };
    if (!listed()) return nullptr;
    const CViewStateData& data = *mStateData;
    const CString& whenSet = command->getAttrString("condition-state-set");
    // A condition also fails while anything is animating. The command is then skipped for this
    // event, not postponed.
    if (!whenSet.isEmpty() && (!data.isActive(whenSet) || data.isAnimating())) return nullptr;
    const CString& whenUnset = command->getAttrString("condition-state-unset");
    if (!whenUnset.isEmpty() && (data.isActive(whenUnset) || data.isAnimating())) return nullptr;

    if (!command->getAttrString("run-event").isEmpty()) {
        if (CError* error = runEventAction(command, event, args)) return located(error);
    }
    struct StateAction {
        const char* attr;
        CError* (CViewBaseState::*apply)(const CString&, bool);
    };
    static constexpr StateAction kStateActions[] = {{"set-state", &CViewBaseState::setState},
                                                    {"unset-state", &CViewBaseState::unsetState},
                                                    {"toggle-state", &CViewBaseState::toggleState}};
    for (const StateAction& action : kStateActions) {
        if (!listed()) return nullptr;
        const CString names = command->getAttrString(action.attr);
        if (names.isEmpty()) continue;
        auto* view = dynamic_cast<CViewBaseState*>(findObject(command->getAttrString("state-target")));
        // A target that is missing or is not a view with states is skipped, unlike the attribute
        // actions below, which fall back to this view.
        if (!view) continue;
        if (CError* error = (view->*action.apply)(names, false)) return located(error);
    }
    if (!listed()) return nullptr;
    if (const CString name = command->getAttrString("set-attr"); !name.isEmpty()) {
        CObject* target = findObject(command->getAttrString("set-attr-target"));
        if (!target) target = this;
        CString value = command->getAttrString("set-attr-value");
        // A command run with a message (a failure's reason) shows that instead.
        if (const CString& from = command->getAttrString("set-attr-value-arg"); !from.isEmpty() && args) {
            // The fixed set-attr-value stays in use when the arguments do not contain the named
            // entry.
            if (CAttrValue* given = args->find(from)) value = given->getString();
        }
        if (CError* error = target->setAttribute(name, value, true)) return located(error);
    }
    if (!listed()) return nullptr;
    if (const CString name = command->getAttrString("toggle-attr"); !name.isEmpty()) {
        CObject* target = findObject(command->getAttrString("toggle-attr-target"));
        if (!target) target = this;
        CAttrValue* current = target->attributes().find(name);
        // A missing attribute counts as off, so the first toggle sets it to 1.
        const bool on = current && current->getBool(false);
        if (CError* error = target->setAttrInt(name, on ? 0 : 1, true)) return located(error);
    }
    if (!listed()) return nullptr;
    if (const CString path = command->getAttrString("reset-shared-attr"); !path.isEmpty()) {
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(path))) {
            const CString defaultText = shared->getAttrString("def-value");
            if (CError* error = shared->storeValue(defaultText)) return located(error);
        }
    }
    return nullptr;
}

// Sends the command's event to each target in turn. Arguments are built afresh for every target,
// so one handler's changes to them do not reach the next.
CError* CViewBaseState::runEventAction(CViewCommand* command, const CString& event, CAttrMap* args) {
    const CString eventName = command->getAttrString("run-event");
    const CString paramsPath = command->getAttrString("run-event-params");
    const bool bridged = command->getAttrBool("is-run-event-bridged");
    CStringList targets;
    command->getAttrString("run-event-target").split(targets, ' ', true, true);
    CStringList forwarded;
    // Without arguments the forward list stays empty, which keeps the loop below from using a null
    // args pointer.
    if (args) command->getAttrString("run-event-forward-params").split(forwarded, ' ', true, true);
    for (const CString* path : targets) {
        // An earlier target's handler may have released the command.
        if (!mStateData->holdsCommand(event, command)) return nullptr;
        CObject* target = findObject(*path);
        // Parameters are looked up from the command, whereas targets are looked up from this view,
        // so relative paths start at different objects.
        CObject* params = command->findObject(paramsPath);
        CAttrMap runArgs;
        if (params) {
            for (std::int32_t i = 0; i < params->getChildCount(); ++i) {
                CObject* child = params->getChild(i);
                if (child->getTag() != "ui:param-data") {
                    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                       "@qorstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', "
                                       "expected <param>.",
                                       child->getTag());
                }
                runArgs.findOrInsert(child->getAttrString("attr")).setFromString(child->getAttrString("value"));
            }
            if (const CString& popupTag = params->getAttrString("popup-tag"); !popupTag.isEmpty()) {
                runArgs.setString("popup-tag", popupTag);
            }
        }
        // Forwarded arguments are added last and so replace a fixed parameter or popup-tag of the
        // same name.
        for (const CString* name : forwarded) {
            if (CAttrValue* value = args->find(*name)) runArgs.findOrInsert(*name) = *value;
        }
        if (!target) {
            const CString path8 = path->narrowCopy();
            const CString event8 = event.narrowCopy();
            CConsole::printLineAbout(getFullName(), "Target not found: '%s' (command %s)", path8.c_str(), event8.c_str());
            // A missing target is logged and the remaining targets still get the event.
            continue;
        }
        if (bridged) {
            // Runs later on the target's thread; its errors are printed there.
            target->postEvent(getFullName(), eventName, runArgs);
        } else if (CError* error = target->runEvent(eventName, runArgs)) {
            // An error from a direct call ends the action, so later targets are not reached.
            return located(error);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- handler table

void CViewBaseState::initHandlerTable(CHandlerTable* table) {
    CViewBasePlacement::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "set-state", CViewBaseState, onSetState);
    QOR_EVENT_HANDLER(table, "timer", CViewBaseState, onTimer);
    QOR_EVENT_HANDLER_ARGS(table, "unset-state", CViewBaseState, onUnsetState);
}

}  // namespace qor
