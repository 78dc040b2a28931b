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
    // Set while the core makes ahead what parts the host may never use: keys
    // a definition leaves unbound on purpose are not reported for them.
    bool makingAhead = false;
};

}  // namespace qor
