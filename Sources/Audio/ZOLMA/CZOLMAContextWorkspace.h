#pragma once
// Base of the objects the kernels keep in their context (the instance's
// block-buffer arena) under a key: the context owns them and deletes them
// through the keyed-object destructor when it goes. Audio thread only.
#include "Audio/CBlockBufferArena.h"

namespace qor {

class CZOLMAContextWorkspace : public CBlockBufferArena::CKeyedObject {
public:
    CZOLMAContextWorkspace() = default;
    ~CZOLMAContextWorkspace() override = default;
};

}  // namespace qor
