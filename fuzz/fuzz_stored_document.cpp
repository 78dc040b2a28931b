// Arbitrary bytes loaded as an embedded stored document into a fresh root:
// string table, node stream, template records and their instances. Objects
// of the tag "fz:object" fail a handler on the attribute "fail" and create a
// child from the template named by the attribute "make" while they load.
#include <cstddef>
#include <cstdint>

#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"

namespace {

class CFuzzObject : public qor::CObject {
public:
    static qor::CObject* create() { return new CFuzzObject; }
    static void initHandlerTable(qor::CHandlerTable* table) {
        qor::CObject::initHandlerTable(table);
        QOR_ATTR_HANDLER(table, "fail", CFuzzObject, onFail);
        QOR_ATTR_HANDLER(table, "make", CFuzzObject, onMake);
    }
    qor::CError* onFail(qor::CAttrValue& /*value*/) {
        return qor::CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_CFuzzObject_onFail_Fail Refused.");
    }
    qor::CError* onMake(qor::CAttrValue& value) {
        qor::CObject* child = nullptr;
        return createChild(child, value.getString(), "made", true);
    }
};

void setUp() {
    qor::CHandlerTable* table = qor::CHandlerTable::create();
    CFuzzObject::initHandlerTable(table);
    qor::CError::destroy(qor::CObject::registerCreator("fz:object", &CFuzzObject::create, table));
    // Objects stay writable while a shared root exists.
    auto* shared = new qor::CObject;
    shared->attachEventRouter(nullptr);
    qor::CObject::setSharedRoot(shared);
    // Small bounds keep runaway inputs fast.
    qor::CObject::setStoredNodeLimits(64, 4000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (setUp(), true);
    (void)ready;
    if (size > (1u << 20)) return 0;

    const qor::CString name("fuzz.qdoc");
    qor::CResourceReader::registerResource(name, data, static_cast<std::int32_t>(size));
    auto* root = new qor::CObject;
    root->attachEventRouter(nullptr);
    qor::CObject* target = nullptr;
    qor::CError::destroy(root->addChild(target, "fz:object", "target"));
    qor::CError::destroy(qor::CObject::loadXMLData(target, name, (size & 1) != 0));
    // Templates that point into the input go with the tree, before it goes.
    root->release();
    qor::CResourceReader::registerResource(name, nullptr, 0);
    return 0;
}
