/*
 * Runs the base set-up first and passes its error on with this definition's name; otherwise parses
 * the latency table.
 */
#include "Audio/Processes/CModLatencyUniformerDef.h"

#include "Core/CError.h"

namespace qor {

CError* CModLatencyUniformerDef::init() {
    if (CError* error = CModProcessDef<CModLatencyUniformer>::init()) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    parseLatencies(getAttrString("latencies"));
    return nullptr;
}

}  // namespace qor
