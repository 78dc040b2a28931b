#pragma once
// What the graph benchmarks share: registering a tag once, adding a
// definition object by tag with attributes, initialised, and a sink that
// consumes a graph's output.
#include <initializer_list>
#include <utility>

#include "Audio/CAudioProcessBase.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor::bench {

inline void registerTag(const char* tag, CCreateFn create) {
    if (CObject::hasCreator(tag)) return;
    CHandlerTable* table = CHandlerTable::create();
    CObject::initHandlerTable(table);
    if (CError* error = CObject::registerCreator(tag, create, table)) CError::printAndDestroy(error);
}

// Adds a child by tag, sets its attributes and initialises it; children
// added to it later must be followed by its initChilds again.
inline CObject* addDef(CObject* parent, const char* tag, const CString& name,
                       std::initializer_list<std::pair<const char*, const char*>> attrs = {}) {
    CObject* child = nullptr;
    CError* error = parent->addChild(child, tag, name, false);
    for (const auto& [attr, value] : attrs) {
        if (!error) error = child->setAttribute(attr, value, false);
    }
    if (!error) error = child->init();
    if (!error) error = child->initContent();
    if (!error) error = child->initChilds();
    if (error) CError::printAndDestroy(error);
    return child;
}

// Reads what reaches its port 0 (one sample, so nothing is optimised away).
class CSink : public CAudioProcessBase {
public:
    void processBlock() override {
        gatherInputs();
        if (port0->channelCount > 0) sum += port0->channelPtrs[0]->data[0];
        releaseInputs();
    }
    double sum = 0.0;
};

}  // namespace qor::bench
