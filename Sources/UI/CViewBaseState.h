#pragma once
// The view layer of states and commands: named states declared by
// "ui:view-state" children, eased "opacity", "width" and "height", the
// cross-fade between appearances driven by the window's "render", and the
// command lists that the view's events run. UI thread only; part of the view
// object, which owns its state data.
#include "UI/CViewBasePlacement.h"
#include "UI/CViewStateData.h"

namespace qor {

class CViewCommand;
class CViewState;

class CViewBaseState : public CViewBasePlacement {
public:
    ~CViewBaseState() override;

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // Frame time in seconds: the clock of every state animation.
    virtual double getCurrentTime();
    [[nodiscard]] virtual CError* onSetState(CAttrMap& args);
    [[nodiscard]] virtual CError* onTimer();
    [[nodiscard]] virtual CError* onUnsetState(CAttrMap& args);

    static void initHandlerTable(CHandlerTable* table);

    // ---- states ----
    // The object life-cycle state keeps its name next to the view states.
    using CObject::setState;
    CViewStateData* getStateData() const { return mStateData; }
    CViewStateData* ensureStateData();
    [[nodiscard]] CError* registerViewState(const CString& name, CViewState* state);
    void unregisterViewState(const CString& name);
    // Reads a state object's "duration", "morph-duration" and listed
    // attributes into `attrs`.
    [[nodiscard]] CError* addViewState(CViewState* state, CAttrMap& attrs);
    // Blank-separated names; `jump` applies the change with zero durations.
    [[nodiscard]] CError* setState(const CString& names, bool jump);
    [[nodiscard]] CError* unsetState(const CString& names, bool jump);
    // The whole text is looked up as one name.
    [[nodiscard]] CError* toggleState(const CString& name, bool jump);
    [[nodiscard]] CError* applyStates(bool jump);
    [[nodiscard]] CError* startAttrMorph(std::int32_t slot, const CString& name, const CString& targetText,
                                         double duration);
    [[nodiscard]] CError* advanceAttrMorphs();
    [[nodiscard]] CError* advanceAttrMorph(std::int32_t slot, bool& running);
    [[nodiscard]] CError* startMorph(const CViewAppearance& appearance, double morphDuration);
    void updateMorph();

    // ---- commands ----
    void addCommand(const CString& event, CViewCommand* command);
    void removeCommand(const CString& event, CViewCommand* command);
    // Runs the commands bound to `event`; `args` are the event's arguments
    // (null when there is no event).
    [[nodiscard]] CError* runCommand(const CString& event, CAttrMap* args);
    std::int32_t commandCount() const { return mStateData ? mStateData->commandCount() : 0; }

protected:
    // One listen to the window's "render" serves every per-frame user of the
    // view ("timer"): the object system keeps one handler per event.
    void listenToWindow();
    void stopListening();
    // Whether a derived layer still needs frames once the states are still.
    virtual bool keepsRenderTicks() const { return false; }

private:
    [[nodiscard]] CError* changeStates(const CString& names, bool jump, bool set);
    [[nodiscard]] CError* runOneCommand(CViewCommand* command, const CString& event, CAttrMap* args);
    [[nodiscard]] CError* runEventAction(CViewCommand* command, const CString& event, CAttrMap* args);
    [[nodiscard]] CError* runStateReady();
    [[nodiscard]] CError* located(CError* error);

    CViewStateData* mStateData = nullptr;
};

}  // namespace qor
