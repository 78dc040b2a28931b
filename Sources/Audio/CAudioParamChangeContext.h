#pragma once
// What travels with every parameter change besides the change: the undo step
// that records it, a list that collects it instead of the audio queue, and
// whether the audio copy is written at once (only while no audio thread
// reads it). A small record on the caller's stack; it owns nothing.
namespace qor {

class CAudioParamChangeList;
class CAudioParamUndoData;

struct CAudioParamChangeContext {
    CAudioParamUndoData* undoData = nullptr;
    CAudioParamChangeList* pendingList = nullptr;
    bool applyNow = false;
};

}  // namespace qor
