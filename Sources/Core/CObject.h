#pragma once
// Base of every runtime object: a node of a named tree with children, an
// attribute map, the handler table of its tag and the notify server of its
// tree. A tree is built, searched and changed by one thread at a time (its
// owner); a parent owns its children, and an object ends through release().
#include <pthread.h>

#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringMap.h"

namespace qor {

class CNotifyServer;
class CObject;
class CObjectEventBridge;
class CPosInputStream;
class CStoredNodeData;
class CStoredStringTable;

// Makes a new object of one class; null when no memory was available.
using CCreateFn = CObject* (*)();
// Fills the handler table of one tag (base class first).
using CInitHandlerTableFn = void (*)(CHandlerTable* table);

// One entry of a static creator table; a table ends at a null `create`.
struct CCreatorTableEntry {
    const char* tag;
    CCreateFn create;
    CInitHandlerTableFn initHandlerTable;
};

class CObject : public CCheckedObject {
public:
    enum State : std::int32_t {
        kCreated = 0,
        kInitDone = 1,
        kInContent = 2,
        kComplete = 3,
        kLoaded = 4,
    };

    CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    // Objects end through release(), which unlinks them first.
    virtual ~CObject();

    // Initialisation steps, run by the creator's caller in this order.
    [[nodiscard]] virtual CError* init();
    [[nodiscard]] virtual CError* initContent();
    [[nodiscard]] virtual CError* initChilds();
    // Called on the parent after `child` was appended.
    [[nodiscard]] virtual CError* onAddChild(CObject* child);
    // Unlinks `child` from this object's lists; the child itself is untouched.
    virtual void removeChild(CObject* child);
    // Drops listener registrations and attribute bindings in both directions.
    virtual CError* unbindAll();
    virtual void detachFromParent();
    // A bound source passes a changed value on; the handler runs at once.
    [[nodiscard]] virtual CError* setAttrValue(CObject* source, const CString& name, const CAttrValue& value);
    // Handler of "release-child-bridged": releases the object named "sender".
    [[nodiscard]] virtual CError* onReleaseChildBridged(CAttrMap& args);

    static void initHandlerTable(CHandlerTable* table);

    // ---- Creators and children ----

    // Fails when the tag is registered already (the first registration stays).
    // `fill`, when given, fills `table` before the tag's first object is
    // made: a process that never makes one (a host without an editor and
    // the views) never pays for the table.
    [[nodiscard]] static CError* registerCreator(const CString& tag, CCreateFn create, CHandlerTable* table,
                                                 CInitHandlerTableFn fill = nullptr);
    static bool hasCreator(const CString& tag);
    // Frees the creator registry (unload).
    static void releaseCreatorRegistry();

    // Creates a child by tag (run-time templates first when asked), names and
    // links it and tells this object; the child is not initialised. On
    // failure `child` is unchanged, except that an onAddChild error leaves
    // the linked child in it.
    [[nodiscard]] CError* addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates = true);

    // Adds a child (run-time templates first), gives it its attributes and
    // runs its three initialisation steps. With `templateOnly` the tag must
    // name a run-time template visible from here. The template's attributes
    // come first, then `attrs`, then `storedAttrs` (kept by the child, owned
    // by the caller, applied by its init). A failing step leaves the partly
    // initialised child in `child`.
    [[nodiscard]] CError* createChild(CObject*& child, const CString& tag, const CString& name, bool templateOnly = false,
                                      CAttrMap* storedAttrs = nullptr, CAttrMap* attrs = nullptr);
    // The same for a child that must be a T: a child of another class is
    // released again and the call fails.
    template <class T>
    [[nodiscard]] CError* createChild(T*& child, const CString& tag, const CString& name, bool templateOnly = false,
                                      CAttrMap* storedAttrs = nullptr, CAttrMap* attrs = nullptr) {
        child = nullptr;
        CObject* made = nullptr;
        CError* error = createChildOfClass(made, tag, name, templateOnly, storedAttrs, attrs,
                                           [](CObject* o) { return dynamic_cast<T*>(o) != nullptr; });
        child = dynamic_cast<T*>(made);
        return error;
    }

    // ---- Stored documents ----

    // Loads the stored document `name` (an embedded resource, else the file
    // of that path) into `object`: the root node's attributes and children
    // go to the object itself. Every created child is initialised; with
    // `initialise` the object runs its own steps too. A damaged document is
    // refused before anything is built.
    [[nodiscard]] static CError* loadXMLData(CObject* object, const CString& name, bool initialise);
    [[nodiscard]] CError* loadXMLData(const CString& name, bool initialise) { return loadXMLData(this, name, initialise); }
    // Reads and decodes the string table of a document from a stream at the
    // document's start.
    [[nodiscard]] static CError* readStringTable(CStoredStringTable* table, CPosInputStream& stream);
    // Applies the node at `cursor` (which must end by `end`) to this object
    // and moves the cursor past it. `inPlace`: the bytes outlive the objects,
    // so template payloads are referenced, not copied. `skipHeader` skips the
    // 4 reserved bytes before the node. Children are added with template
    // search when `useTemplates` is set.
    [[nodiscard]] CError* loadStoredNode(const unsigned char*& cursor, const unsigned char* end, CStoredStringTable* table,
                                         bool inPlace, bool initialise, bool skipHeader, bool skipAttributes,
                                         bool skipChildren, bool useTemplates = true);
    // Bounds on what one load may build (per thread, counted from the
    // outermost load): how deeply nodes and template instances nest, and how
    // many objects are created. They stop runaway documents, such as a
    // template that contains an instance of itself.
    static void setStoredNodeLimits(std::int32_t maxDepth, std::int32_t maxObjects);
    static void getStoredNodeLimits(std::int32_t& maxDepth, std::int32_t& maxObjects);

    // The one process-wide shared root ("shared::"), or null.
    static CObject* getSharedRoot();
    static void setSharedRoot(CObject* root);

    // ---- Names and paths ----

    const CString& getFullName() { return getAttrString("full-name"); }
    // The text after the last "." of the full name.
    CString getShortName();
    bool isDescendantOf(const CString& name);
    bool isSelfOrDescendantOf(const CString& name);
    CObject* findChild(const CString& name);

    CObject* findObject(const CString& path);
    CString makeFullName(const CString& path);
    CString fullNameOf(const CString& path);

    // The attribute's text as a path from this object. An empty attribute
    // gives null (an error when `required`).
    [[nodiscard]] CError* findObjectByAttr(const CString& attrName, CObject*& out, bool required);
    template <class T>
    [[nodiscard]] CError* findObjectByAttr(const CString& attrName, T*& out, bool required) {
        CObject* found = out;
        if (CError* error = findObjectByAttr(attrName, found, required)) return error;
        if (!found) {
            out = nullptr;
            return nullptr;
        }
        T* typed = dynamic_cast<T*>(found);
        if (!typed) return attrCastError(attrName);
        out = typed;
        return nullptr;
    }
    [[nodiscard]] CError* findObjectChecked(const CString& path, CObject*& out);
    template <class T>
    [[nodiscard]] CError* findObjectChecked(const CString& path, T*& out) {
        CObject* found = nullptr;
        if (CError* error = findObjectChecked(path, found)) return error;
        T* typed = dynamic_cast<T*>(found);
        if (!typed) return pathCastError(path);
        out = typed;
        return nullptr;
    }

    // ---- Attributes ----

    const CString& getAttrString(const char* name) {
        CAttrValue* v = mAttributes.find(name);
        return v ? v->getString() : CString::empty;
    }
    const CString& getAttrString(const CString& name) {
        CAttrValue* v = mAttributes.find(name);
        return v ? v->getString() : CString::empty;
    }
    bool getAttrBool(const char* name) {
        CAttrValue* v = mAttributes.find(name);
        return v ? v->getBool(false) : false;
    }
    std::int32_t getAttrInt(const char* name) {
        CAttrValue* v = mAttributes.find(name);
        return v ? v->getInt(0) : 0;
    }
    double getAttrDouble(const char* name) {
        CAttrValue* v = mAttributes.find(name);
        return v ? v->getDouble(0.0) : 0.0;
    }
    void* getAttrPointer(const char* name) {
        CAttrValue* v = mAttributes.find(name);
        return v ? v->getPointer() : nullptr;
    }
    bool hasAttr(const char* name) { return mAttributes.find(name) != nullptr; }

    [[nodiscard]] CError* setAttrInt(const CString& name, std::int32_t value, bool handlerNow) {
        if (mReadOnly || name.isEmpty()) return nullptr;
        CAttrValue& entry = mAttributes.findOrInsert(name);
        entry.setInt(value);
        return typedSetError(finishTypedSet(name, entry, handlerNow));
    }
    [[nodiscard]] CError* setAttrDouble(const CString& name, double value, bool handlerNow) {
        if (mReadOnly || name.isEmpty()) return nullptr;
        CAttrValue& entry = mAttributes.findOrInsert(name);
        entry.setDouble(value);
        return typedSetError(finishTypedSet(name, entry, handlerNow));
    }
    [[nodiscard]] CError* setAttrPointer(const CString& name, void* value, bool handlerNow) {
        if (mReadOnly || name.isEmpty()) return nullptr;
        CAttrValue& entry = mAttributes.findOrInsert(name);
        entry.setPointer(value);
        return typedSetError(finishTypedSet(name, entry, handlerNow));
    }

    // Sets an attribute from text: brace references are expanded, the text
    // is typed, the handler runs (handlerNow) or waits for initContent, and
    // bound targets follow.
    [[nodiscard]] CError* setAttribute(const CString& name, const CString& text, bool handlerNow);
    // The same without expansion: the text is stored literally and bound
    // targets receive it literally.
    [[nodiscard]] CError* setAttrText(const CString& name, const CString& text, bool handlerNow);
    // The same from a typed value; a string is expanded like a text.
    [[nodiscard]] CError* applyAttrValue(const CString& name, const CAttrValue& value, bool handlerNow);
    [[nodiscard]] CError* callAttrHandler(const CString& name, CAttrValue& value, bool handlerNow);
    [[nodiscard]] CError* runDeferredAttrHandlers();
    [[nodiscard]] CError* propagateAttr(const CString& name, const CAttrValue& value);
    // Resolves a live reference "object attribute" (the text after "*") for
    // the attribute `name` being set: records the binding and gives the
    // source attribute's current text in `out`.
    [[nodiscard]] CError* bindAttrReference(const CString& name, const CString& reference, CString& out);
    // Every attribute of `attrs` in name order, handlers waiting; with
    // runDeferred the waiting handlers run afterwards.
    [[nodiscard]] CError* applyStoredAttrs(CAttrMap& attrs, bool runDeferred);
    // Expands the brace references of `text` in place as a text for the
    // attribute `name`; `replaced` counts the references resolved.
    [[nodiscard]] CError* expandAttrText(const CString& name, CString& text, std::int32_t* replaced);

    CAttrMap& attributes() { return mAttributes; }

    // ---- Events ----

    // Makes this object a root: no parent, itself as root, the global
    // handler table, `server` (owned from now on; may be null) attached.
    void attachEventRouter(CNotifyServer* server);
    // Attaches `server` and draws a new object id from it (−1 without).
    void setEventRouter(CNotifyServer* server);
    std::int32_t getEventRouterId() const;
    CNotifyServer* getNotifyServer() const { return mNotifyServer; }
    std::int32_t getObjectId() const { return mObjectId; }

    [[nodiscard]] CError* runEvent(const CString& name, CAttrMap& args);
    [[nodiscard]] CError* runEvent(const CString& name);
    [[nodiscard]] CError* emitEvent(const CString& name, CAttrMap& args, bool post);
    [[nodiscard]] CError* emitEvent(const CString& name, bool post);
    void listenObject(const CString& sender, const CString& event, const CString& handlerName);
    void unlistenObject(const CString& sender, const CString& event);
    // Posts a call of this object's handler through its thread's bridge.
    void postEvent(const CString& sender, const CString& handlerName, CAttrMap& args);
    // The nearest of this object and its ancestors that owns an event thread.
    CObject* getEventThreadOwner(pthread_t* thread, CObjectEventBridge** bridge);

    // ---- Release ----

    // Destroys this object and its subtree, children last first.
    void release();
    // Asks the parent's event thread to release this object later.
    void postReleaseChild();
    // Gives this child another name under its parent ("#N" added when the
    // name is taken) and its subtree the new full names, so a successor can
    // take the old name while this one waits for its release.
    void rename(const CString& name);

    // ---- State for the tree and its loaders ----

    CObject* getParent() const { return mParent; }
    CObject* getRoot() const { return mRoot; }
    std::int32_t getChildCount() const { return mChildCount; }
    CObject* getChild(std::int32_t index) const { return mChildren.data[index]; }
    const CString& getTag() const { return mTag; }
    std::int32_t getState() const { return mState; }
    void setState(std::int32_t state) { mState = state; }
    bool isReadOnly() const { return mReadOnly != 0; }
    void setReadOnly(bool readOnly) { mReadOnly = readOnly ? 1 : 0; }
    CHandlerTable* getHandlerTable() const { return mHandlers; }

    CObject* getTemplate() const { return mTemplate; }
    CAttrMap* getStoredAttrs() const { return mStoredAttrs; }
    void setStoredAttrs(CAttrMap* attrs) { mStoredAttrs = attrs; }
    CStoredNodeData* getStoredNode() const { return mStoredNode; }
    // Takes ownership of `node`, freeing a record held before.
    void setStoredNode(CStoredNodeData* node);
    // Enters `child` (a template object) in this object's templates under
    // its short name.
    void addTemplate(CObject* child);
    CObject* findTemplate(const CString& name);
    bool hasTemplate(const CString& name);

    bool isEventTransparent() const { return mEventTransparent != 0; }
    CObjectEventBridge* getEventBridge() const { return mEventBridge; }

    // Binding introspection.
    bool hasAttrTarget(CObject* target) const { return mAttrTargets.contains(target); }
    bool hasAttrSource(CObject* source) const { return mAttrSources.contains(source); }

protected:
    // Makes this object the owner of the calling thread for itself and the
    // transparent objects below it; posted calls go through `bridge`.
    void setEventThreadOwner(CObjectEventBridge* bridge);

private:
    using CClassCheck = bool (*)(CObject*);
    [[nodiscard]] CError* createChildOfClass(CObject*& child, const CString& tag, const CString& name, bool templateOnly,
                                             CAttrMap* storedAttrs, CAttrMap* attrs, CClassCheck isExpected);
    // The template's stored attributes, once per object, handlers waiting.
    [[nodiscard]] CError* applyTemplateAttrs();
    [[nodiscard]] CError* loadTemplateNode(const unsigned char*& cursor, const unsigned char* end,
                                           CStoredStringTable* table, bool inPlace);
    [[nodiscard]] CError* damagedNodeError(const char* problem, const unsigned char* at, const unsigned char* end);
    [[nodiscard]] CError* finishTypedSet(const CString& name, CAttrValue& entry, bool handlerNow);
    [[nodiscard]] CError* typedSetError(CError* error);
    // Files `object` under `name` in the child names and sets its full name.
    void enterChildName(CObject* object, const CString& name);
    void forgetChildName(CObject* child);
    // Full names of the subtree below this object, from its own.
    void renameFullNames();
    [[nodiscard]] CError* attrCastError(const CString& attrName);
    [[nodiscard]] CError* pathCastError(const CString& path);
    [[nodiscard]] CError* resolveReference(const CString& name, const CString& reference, const CString& fallback,
                                           CString& out);
    bool bindingWouldCycle(CObject* source, const CString& sourceAttr, const CString& targetAttr);
    CObject* findChildByBase(const CString& base);
    CObject* findPathStart(const CString& path, std::int32_t& pos, bool& ok);
    void unlistenAll();

    CHandlerTable* mHandlers;
    CAttrMap mAttributes;
    CAttrValue* mDeferredHandlers = nullptr;
    CPoolArray<CObject*> mChildren;
    std::int32_t mChildCount = 0;
    CObjectEventBridge* mEventBridge = nullptr;
    std::int32_t mState = kCreated;
    std::uint8_t mReadOnly = 0;
    CStoredNodeData* mStoredNode = nullptr;
    CAttrMap* mStoredAttrs = nullptr;
    CObject* mTemplate = nullptr;
    // Set once the template's attributes were applied, so init does not
    // apply them again over the object's own.
    std::uint8_t mTemplateAttrsApplied = 0;
    COrderedMap<CString, COrderedMap<std::int32_t, CObject*>> mChildNames;
    COrderedMap<CString, COrderedMap<CString, CEventHandlerEntry>> mListens;
    CNotifyServer* mNotifyServer = nullptr;
    CObject* mParent = nullptr;
    CObject* mRoot;
    std::int32_t mObjectId = -1;
    CString mTag;
    COrderedMap<CString, CObject*> mTemplates;
    pthread_t mEventThread{};
    std::uint8_t mEventTransparent = 1;
    COrderedMap<CObject*, CStringMap> mAttrTargets;
    COrderedMap<CObject*, std::int32_t> mAttrSources;
    // The key under which the parent lists this object in its child names,
    // kept so removal never depends on parsing the name again.
    CString mNameBase;
    std::int32_t mNameIndex = 0;
};

}  // namespace qor

// Handler thunks, written inside a class's initHandlerTable: each calls the
// class's (virtual) handler operation and adds this source's location to an
// error it returns.
#define QOR_ATTR_HANDLER(table, name, Class, method)                                                   \
    (table)->setAttrHandler(name, [](::qor::CObject* object_, ::qor::CAttrValue& value_) -> ::qor::CError* { \
        ::qor::CError* error_ = static_cast<Class*>(object_)->method(value_);                         \
        return error_ ? ::qor::CError::add(error_, QOR_ERR_LOC) : nullptr;                             \
    })

#define QOR_EVENT_HANDLER(table, name, Class, method)                                              \
    (table)->setEventHandler(name, static_cast<::qor::CEventHandlerThunk>(                          \
                                       [](::qor::CObject* object_) -> ::qor::CError* {              \
                                           ::qor::CError* error_ = static_cast<Class*>(object_)->method(); \
                                           return error_ ? ::qor::CError::add(error_, QOR_ERR_LOC) : nullptr; \
                                       }))

#define QOR_EVENT_HANDLER_ARGS(table, name, Class, method)                                                \
    (table)->setEventHandler(name, static_cast<::qor::CEventArgsHandlerThunk>(                             \
                                       [](::qor::CObject* object_, ::qor::CAttrMap& args_) -> ::qor::CError* { \
                                           ::qor::CError* error_ = static_cast<Class*>(object_)->method(args_); \
                                           return error_ ? ::qor::CError::add(error_, QOR_ERR_LOC) : nullptr; \
                                       }))
