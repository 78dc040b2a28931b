#pragma once
// What travels with every parameter change besides the change: the undo step
// that records it, a list that collects it instead of the audio queue,
// whether the audio copy is written at once (only while no audio thread
// reads it), and whether the audio copy holds it already (host automation
// the audio thread wrote there first). A small record on the caller's stack;
// it owns nothing, and changes derived from it (filters) take none of the
// last flag unless the automation was `overtaken` (the audio thread wrote
// a later value since: the derived values stay out of the audio copies as
// well). With `audioCollector` set, a filter run reads and writes the audio
// copies on the audio thread (no values, no locks, no listeners).
namespace qor {

class CAudioParamChangeList;
class CAudioParamCollector;
class CAudioParamUndoData;

struct CAudioParamChangeContext {
    CAudioParamUndoData* undoData = nullptr;
    CAudioParamChangeList* pendingList = nullptr;
    bool applyNow = false;
    bool inAudioCopy = false;
    bool overtaken = false;
    CAudioParamCollector* audioCollector = nullptr;
};

}  // namespace qor
