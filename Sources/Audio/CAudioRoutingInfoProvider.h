#pragma once
// Recomputes the plug-in's routing parameters from the current parameter
// values after a registry applied a preset. Implemented by the plug-in core,
// which serialises the call under its own routing mutex; called on the
// applying thread.
namespace qor {

class CAudioParamChangeList;
class CAudioParamUndoData;

class CAudioRoutingInfoProvider {
public:
    virtual ~CAudioRoutingInfoProvider() = default;
    // Writes the routing parameters recording into `undo` (may be null) and
    // appending the changes to `list` (null: the parameters queue them).
    virtual void updateRouting(CAudioParamUndoData* undo, CAudioParamChangeList* list) = 0;
};

}  // namespace qor
