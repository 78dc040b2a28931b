#pragma once
// What the editor's visualisation exchange implements to receive the
// visualisation traffic of the audio interface client: processing start
// and stop, the clearing of the client, and the bodies of "viz-data" and
// "export-slot-names". Called on the UI thread; not owned by the client.
#include "Core/CCheckedObject.h"

namespace qor {

class CError;
class CMemoryReader;

class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    virtual ~CAudioInterfaceVizProcessor();

    virtual void startViz() = 0;
    virtual void stopViz() = 0;
    virtual void clearClient() = 0;
    // The reader stands at the body of "viz-data": stream time, groups of
    // visualisation records, i32 0.
    [[nodiscard]] virtual CError* processVizData(CMemoryReader& reader) = 0;
    // The reader stands at the body of "export-slot-names": the count, then
    // (slot, name) pairs.
    [[nodiscard]] virtual CError* processExportSlotNames(CMemoryReader& reader) = 0;
};

}  // namespace qor
