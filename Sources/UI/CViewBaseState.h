#pragma once
// The view layer of states and commands: the command lists of the view's
// events, its named states and the state timer. The state and command
// behaviour comes with its own layer work; here the operations keep their
// neutral defaults. UI thread only; part of the view object.
#include "Core/CPoolArray.h"
#include "UI/CViewBasePlacement.h"

namespace qor {

class CViewCommand;
class CViewState;

class CViewBaseState : public CViewBasePlacement {
public:
    ~CViewBaseState() override;

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // Frame time in seconds for state morphing.
    virtual double getCurrentTime();
    [[nodiscard]] virtual CError* onSetState(CAttrMap& args);
    [[nodiscard]] virtual CError* onTimer();
    [[nodiscard]] virtual CError* onUnsetState(CAttrMap& args);

    static void initHandlerTable(CHandlerTable* table);

    // Runs the command list of an event; nothing when it is empty.
    [[nodiscard]] CError* runCommand(const CString& event, CAttrMap* args);
    void addCommand(CViewCommand* command);
    void removeCommand(CViewCommand* command);
    [[nodiscard]] CError* addViewStateObject(CViewState* state);
    void removeViewState(const CString& stateName);
    std::int32_t commandCount() const { return mCommands.count; }

private:
    CPoolList<CViewCommand*> mCommands;
};

}  // namespace qor
