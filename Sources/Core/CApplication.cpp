#include "Core/CApplication.h"

#include <atomic>

#include "Core/Application.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"

namespace qor {

namespace {

std::atomic<CApplication*> sApplication{nullptr};

// The three initialisation steps of an object that is not loaded from a
// document; each failure gets the location of its own step.
CError* initUnloaded(CObject* object) {
    if (CError* error = object->init()) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = object->initContent()) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = object->initChilds()) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

// Instances read the shared tree from the threads they are set up on, and a
// value converts to another form on its first read of that form, writing
// its cache. Every form is made here, while one thread runs; afterwards a
// read only tests a flag (a form that does not convert writes nothing).
void primeAttributeForms(CObject* object) {
    for (auto& node : object->attributes()) {
        CAttrValue& value = node.value;
        bool b = false;
        double d = 0.0;
        std::int32_t i = 0;
        (void)value.readBool(b);
        (void)value.readDouble(d);
        (void)value.readInt(i);
        (void)value.readString();
    }
    for (std::int32_t c = 0; c < object->getChildCount(); ++c) primeAttributeForms(object->getChild(c));
}

}  // namespace

CApplication* CApplication::get() { return sApplication.load(std::memory_order_acquire); }

void CApplication::set(CApplication* application) { sApplication.store(application, std::memory_order_release); }

CError* CApplication::init(const CProductDefinition& product) {
    CConsole::print("Initializing application...", true);

    CObject::initHandlerTable(CHandlerTable::global());

    for (std::int32_t i = 0; i < product.creatorTableCount; ++i) {
        if (CError* error = registerCreatorTable(product.creatorTables[i])) CError::printAndDestroy(error);
    }

    registerResources(product.resources);

    // Without its shared tree the product cannot run; a start that goes on
    // regardless only fails later, in every instance, further from the cause.
    const char* document = product.sharedDocument ? product.sharedDocument : "";
    if (CError* error = initSharedObject(document)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

void CApplication::finalize() {
    CConsole::print("Finalizing application...", true);
    delete this;
}

CError* CApplication::registerCreatorTable(const CCreatorTableEntry* table) {
    if (!table) return nullptr;
    for (const CCreatorTableEntry* entry = table; entry->create; ++entry) {
        // The table fills when the tag's first object is made.
        CHandlerTable* handlers = CHandlerTable::create();
        if (CError* error = CObject::registerCreator(CString(entry->tag ? entry->tag : ""), entry->create, handlers,
                                                     entry->initHandlerTable))
            return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

void CApplication::registerResources(const CResourceTableEntry* table) {
    if (!table) return;
    for (const CResourceTableEntry* entry = table; entry->blob; ++entry) {
        if (!CResourceReader::registerResourceBlob(entry->name, entry->blob))
            CConsole::printLine("Resource '%s' not registered: its size does not fit", entry->name ? entry->name : "");
    }
}

CError* CApplication::initSharedObject(const CString& name) {
    if (CObject::getSharedRoot()) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CApplication_initSharedObject Shared object already exists."));
    }
    CObject* root = new CObject;
    CObject::setSharedRoot(root);
    root->attachEventRouter(nullptr);

    if (!name.isEmpty()) {
        if (CError* error = CObject::loadXMLData(root, name, true)) return CError::add(error, QOR_ERR_LOC);
        primeAttributeForms(root);
        return nullptr;
    }
    return initUnloaded(root);
}

void CApplication::releaseSharedObject() {
    CObject* root = CObject::getSharedRoot();
    if (!root) return;
    CObject::setSharedRoot(nullptr);
    root->release();
}

CError* CApplication::initRootObject(CObject*& root, const CString& name) {
    if (!CObject::getSharedRoot()) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CApplication_initRootObject No shared object created."));
    }
    CObject* object = new CObject;
    object->attachEventRouter(new CNotifyServer);

    CError* error = name.isEmpty() ? initUnloaded(object) : CObject::loadXMLData(object, name, true);
    if (error) {
        object->release();
        return CError::add(error, QOR_ERR_LOC);
    }
    root = object;
    return nullptr;
}

CObject* CApplication::createPlainObject() { return new CObject; }

}  // namespace qor
