#pragma once
// Base of the objects the kernels keep in their context (the instance's
// block-buffer arena) under a key: the context owns them and deletes them
// through this virtual destructor when it goes. Audio thread only.
#include "Core/CCheckedObject.h"

namespace qor {

class CZOLMAContextWorkspace : public CCheckedObject {
public:
    CZOLMAContextWorkspace() = default;
    CZOLMAContextWorkspace(const CZOLMAContextWorkspace&) = delete;
    CZOLMAContextWorkspace& operator=(const CZOLMAContextWorkspace&) = delete;
    virtual ~CZOLMAContextWorkspace() = default;
};

}  // namespace qor
