#pragma once
// What every process of one plug-in instance shares: the audio environment,
// the block-buffer arena, the parameter collector and the visualisation
// collector. The plug-in core owns one per instance; containers hand theirs
// to their children.
namespace qor {

class CAudioEnv;
class CAudioParamCollector;
class CAudioVizCollector;
class CBlockBufferArena;

struct CAudioProcessContext {
    CAudioEnv* audioEnv = nullptr;
    CBlockBufferArena* bufferArena = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;  // null: the meters and analysers send nothing
};

}  // namespace qor
