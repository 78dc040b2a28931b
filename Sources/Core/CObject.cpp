/*
 * Keeps a tree of named objects whose state is a map of attributes, and loads such trees from
 * stored documents. A document is checked as a whole, then loadStoredNode reads it node by node:
 * addChild makes the object, attributes are set, and init, initContent and initChilds run in that
 * order. Setting an attribute expands the references in its text, calls or queues the handler from
 * the object's table, and passes the change to objects bound to it. Names, bindings and listeners
 * are held as plain pointers or full names on both sides, so an object leaves through release(),
 * which undoes them before deleting.
 */
#include "Core/CObject.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "Core/Application.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CResourceReader.h"
#include "Core/CStoredNodeData.h"
#include "Core/CStoredStringTable.h"
#include "Core/CStringList.h"
#include "Core/CTreeRevision.h"
#include "Core/StoredNodeLimits.h"
#include "Platform/MonotonicClock.h"

namespace qor {

namespace {

// What is needed to make an object for one tag. A default-built entry, with a null `create`,
// stands for an unknown tag.
struct CCreatorEntry {
    CCreateFn create = nullptr;
    CHandlerTable* table = nullptr;
    CInitHandlerTableFn fill = nullptr;  // until the first object's table is filled
};

// The lock is recursive because findCreator runs a table's fill function while holding it; a fill
// that registers or looks up a creator on the same thread must not block on itself.
struct CCreatorRegistry {
    std::recursive_mutex lock;
    COrderedMap<CString, CCreatorEntry> creators;
};

// Made on first use and deleted at unload; a use after that (a late static
// destructor) makes a fresh, empty one rather than touching freed memory.
CCreatorRegistry*& creatorRegistrySlot() {
    static CCreatorRegistry* r = nullptr;
    return r;
}

CCreatorRegistry& creatorRegistry() {
    CCreatorRegistry*& r = creatorRegistrySlot();
    if (!r) r = new CCreatorRegistry;
    return *r;
}

// The tag's entry; `forObject` fills a table still waiting for its first
// object. Objects read their table without the lock: the fill is done
// before the lock that hands the table out is released.
CCreatorEntry findCreator(const CString& tag, bool forObject) {
    CCreatorRegistry& r = creatorRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    auto* node = r.creators.find(tag);
    if (!node) return CCreatorEntry{};
    // A plain query such as hasCreator leaves the fill pending. Clearing it under the lock makes
    // it run once per entry, even when two threads create the first object of a tag together.
    if (forObject && node->value.fill) {
        if (node->value.table) node->value.fill(node->value.table);
        node->value.fill = nullptr;
    }
    // Returned as a copy, so the caller does not depend on the map after the lock is gone.
    return node->value;
}

// Stored with release and loaded with acquire order: a thread that sees the pointer also sees the
// tree as it was built before it was published.
std::atomic<CObject*> sSharedRoot{nullptr};

// The cached handler of an attribute that has none.
inline CAttrHandlerThunk noHandlerMarker() { return reinterpret_cast<CAttrHandlerThunk>(std::uintptr_t{1}); }

// Bounds on expanding one attribute text: references that keep bringing in
// new references, or texts that double on every pass, end with an error.
constexpr std::int32_t kMaxReferencesPerText = 4096;
// This is 1,048,576 characters. A text that stays at that length gets four passes out of the work
// bound below (4 x 1,048,576 = 4,194,304) and is refused on the fifth.
constexpr std::int32_t kMaxExpandedLength = 1 << 20;
// Each pass scans the whole text again, so the two bounds above still allow
// billions of character steps; this bounds their sum.
constexpr std::int64_t kMaxExpansionWork = std::int64_t{1} << 22;

// Bound on how far bindings pass one change on: every object on the way
// takes stack, so a long chain ends with an error, not a stack overflow.
constexpr std::int32_t kMaxPropagationDepth = 2048;
// Per thread, because what it guards is the stack of the thread on which the nested setAttrValue
// calls run.
thread_local std::int32_t tPropagationDepth = 0;

// "knob#2" -> ("knob", 2); no "#" or an index that does not parse gives 0.
void splitChildName(const CString& name, CString& base, std::int32_t& index) {
    const std::int32_t hash = name.find("#");
    if (hash < 0) {
        base = name;
        index = 0;
        return;
    }
    base = CString(name, 0, hash);
    index = CString(name, hash + 1, -1).toInt(0);
}

// ("knob", 2) -> "knob#2"; index 0 is the bare base.
CString indexedName(const CString& base, std::int32_t index) {
    // "knob#0" splits into index 0 and comes back as "knob", so both spellings stand for the same
    // name.
    if (index == 0) return base;
    CString name(base, "#");
    name += CString::fromInt(index);
    return name;
}

// A parent without a full name adds no dot: its child is "panel", and the child of that is
// "panel.knob".
CString joinName(const CString& parentFullName, const CString& name) {
    if (parentFullName.isEmpty()) return name;
    CString full(parentFullName, ".");
    full += name;
    return full;
}

// ---- Stored node streams ----

// Reads the little-endian fields of a node stream and never past its end.
struct CNodeReader {
    // `pos` must not lie beyond `end`: left() turns the difference into an unsigned size, and a
    // negative one would become a huge count that lets reads through.
    const unsigned char* pos;
    const unsigned char* end;

    std::size_t left() const { return static_cast<std::size_t>(end - pos); }
    // Compares with what is left instead of moving the pointer first, so a large `n` cannot carry
    // it out of the data. Like the reads below, a refused skip leaves `pos` alone, and error texts
    // can then give the place where the field starts.
    bool skip(std::size_t n) {
        if (n > left()) return false;
        pos += n;
        return true;
    }
    bool u8(std::uint8_t& v) {
        if (left() < 1) return false;
        v = pos[0];
        pos += 1;
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (left() < 2) return false;
        // Put together byte by byte, which needs no alignment and does not depend on the machine's
        // byte order: 0x34 0x12 gives 0x1234.
        v = static_cast<std::uint16_t>(pos[0] | pos[1] << 8);
        pos += 2;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        // The bytes are widened to unsigned before the shift, since a byte of 0x80 or more shifted
        // by 24 would run into the sign bit of an int.
        v = static_cast<std::uint32_t>(pos[0]) | static_cast<std::uint32_t>(pos[1]) << 8 |
            static_cast<std::uint32_t>(pos[2]) << 16 | static_cast<std::uint32_t>(pos[3]) << 24;
        pos += 4;
        return true;
    }
};

// Skipped, without being looked at, at the start of a document's node stream and of a template's
// payload. Child nodes inside a stream follow directly and have no such head.
constexpr std::size_t kReservedHeadBytes = 4;

// The two limits are lone numbers through which no other data is published, so relaxed order is
// enough. They are read again at each test, so a change also reaches loads that are already
// running.
std::atomic<std::int32_t> sMaxLoadDepth{kStoredNodeMaxDepth};
std::atomic<std::int32_t> sMaxLoadObjects{kStoredNodeMaxObjects};

// Nesting and object count of the loads running on this thread.
thread_local std::int32_t tLoadDepth = 0;
// 64 bits wide, so that the count can go past a limit of INT32_MAX instead of overflowing on the
// way.
thread_local std::int64_t tLoadObjects = 0;

// Held for the length of one loadStoredNode call and undone on its error returns too. The
// outermost call starts the object count afresh; a call made inside another, such as the one that
// expands a template's content, adds to the same count.
struct CLoadNesting {
    CLoadNesting() {
        if (tLoadDepth++ == 0) tLoadObjects = 0;
    }
    ~CLoadNesting() { --tLoadDepth; }
    CLoadNesting(const CLoadNesting&) = delete;
    CLoadNesting& operator=(const CLoadNesting&) = delete;
    // The running call is already counted, so a limit of 3 lets three nested calls through and
    // stops the fourth.
    bool tooDeep() const { return tLoadDepth > sMaxLoadDepth.load(std::memory_order_relaxed); }
};

// Walks one node and everything inside it, template payloads included,
// without building anything. Null when the node keeps to the format, else
// what is wrong; `in` then stands where the fault was found.
const char* checkStoredNode(CNodeReader& in, std::uint32_t stringCount, std::int32_t depth) {
    // This depth counts the nesting written in the file, starting at 1. Template instances add
    // more levels when the document is built, which is why loadStoredNode counts again for itself.
    if (depth > sMaxLoadDepth.load(std::memory_order_relaxed)) return "nodes nest too deeply";
    std::uint8_t kind = 0;
    if (!in.u8(kind)) return "a node runs past the end";
    if (kind != 0) {
        std::uint16_t base = 0;
        std::uint32_t length = 0;
        if (!in.u16(base) || !in.u32(length)) return "a template node runs past the end";
        if (base >= stringCount) return "a template's base tag is not in the string table";
        if (length > in.left()) return "a template payload runs past the end";
        // The payload gets an end of its own, so a node inside it cannot read on into whatever
        // follows the template.
        CNodeReader payload{in.pos, in.pos + length};
        if (!payload.skip(kReservedHeadBytes)) return "a template payload is too short";
        if (const char* problem = checkStoredNode(payload, stringCount, depth + 1)) {
            // Carries the place of the fault out of the nested reader; otherwise the report would
            // point at the start of the payload.
            in.pos = payload.pos;
            return problem;
        }
        // Moves on by the declared length, not by what the inner node used, the same as
        // loadTemplateNode does. The two must agree, or the check would walk other nodes than the
        // load.
        in.pos += length;
        return nullptr;
    }
    std::uint16_t attrCount = 0;
    if (!in.u16(attrCount)) return "an attribute count runs past the end";
    for (std::uint16_t i = 0; i < attrCount; ++i) {
        std::uint16_t name = 0, value = 0;
        if (!in.u16(name) || !in.u16(value)) return "the attributes run past the end";
        if (name >= stringCount || value >= stringCount) return "an attribute is not in the string table";
    }
    std::uint16_t childCount = 0;
    if (!in.u16(childCount)) return "a child count runs past the end";
    for (std::uint16_t i = 0; i < childCount; ++i) {
        std::uint16_t tag = 0, name = 0;
        if (!in.u16(tag) || !in.u16(name)) return "the children run past the end";
        if (tag >= stringCount || name >= stringCount) return "a child's tag or name is not in the string table";
        // A child node carries no length, so the next child is found by walking this one to its
        // end; the shared reader stands there when the call returns.
        if (const char* problem = checkStoredNode(in, stringCount, depth + 1)) return problem;
    }
    return nullptr;
}

CError* damagedDocumentError(const CString& docName, const CString& problem) {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       CString("@qorstr_CObject_loadXMLData_Damaged The stored document '%1' is damaged: %2."), docName,
                       problem);
}

// A string of the table, or null when the index is not in it.
const CString* storedString(const CStoredStringTable* table, std::uint16_t index) {
    if (!table || index >= table->getCount()) return nullptr;
    return &table->get(index);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

CObject::CObject() : mHandlers(CHandlerTable::global()), mRoot(this) {}

// Frees what the object holds, but does not unbind it, end its listening or take it out of its
// parent's lists. release() does that before it deletes, so an object that is part of a tree has
// to go that way.
CObject::~CObject() {
    CTreeRevision::advance();
    // Children share the server pointer of the tree, so just the object without a parent deletes
    // it. A released child still has mParent set here, since removeChild leaves that field alone,
    // and therefore does not take the server for its own.
    if (!mParent && mNotifyServer) {
        delete mNotifyServer;
        mNotifyServer = nullptr;
    }
    mAttrSources.destroy();
    mAttrTargets.destroy();
    mTemplates.destroy();
    mTag = CString();
    mListens.destroy();
    mChildNames.destroy();
    delete mStoredNode;
    mStoredNode = nullptr;
    mChildren.release();
    mChildCount = 0;
    // The queue runs through entries that live inside mAttributes, so its head is dropped before
    // they are destroyed.
    mDeferredHandlers = nullptr;
    mAttributes.destroy();
}

void CObject::initHandlerTable(CHandlerTable* table) {
    // postReleaseChild posts to the handler by this name, so the two strings have to stay equal.
    QOR_EVENT_HANDLER_ARGS(table, "release-child-bridged", CObject, onReleaseChildBridged);
}

// Brings in the template's attributes and then the stored ones, so the stored ones win on the same
// name. Handlers are queued here and run in initContent, once the values are in place.
CError* CObject::init() {
    if (CError* error = applyTemplateAttrs()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The map is borrowed from the caller of createChildOfClass. The destructor does not free it,
    // and it has to live until this call is over.
    if (mStoredAttrs) {
        if (CError* error = applyStoredAttrs(*mStoredAttrs, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    mState = kInitDone;
    return nullptr;
}

// Runs the queued handlers first, so they see the attributes but not yet the children that the
// template adds.
CError* CObject::initContent() {
    if (CError* error = runDeferredAttrHandlers()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mState = kInContent;
    CStoredNodeData* node = mTemplate ? mTemplate->mStoredNode : nullptr;
    if (node && node->payloadLength > 0) {
        // The template's own children; they are what the template says,
        // never other templates of the same name.
        const unsigned char* cursor = node->payload;
        // Reads the children half of the payload: no init calls for this object, head skipped,
        // attributes skipped because applyTemplateAttrs takes those, and no template lookup for
        // the children made here. The cursor is a local, so the payload can be read again for the
        // next instance.
        if (CError* error = loadStoredNode(cursor, node->payload + node->payloadLength, node->stringTable,
                                           node->inPlace != 0, false, true, true, false, false)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

CError* CObject::applyTemplateAttrs() {
    if (!mTemplate || mTemplateAttrsApplied) return nullptr;
    // Set before the load, because loadStoredNode calls this method again ahead of the attributes
    // it reads; without the mark the two would call each other without end. It also makes the
    // later call from init() do nothing.
    mTemplateAttrsApplied = 1;
    CStoredNodeData* node = mTemplate->mStoredNode;
    if (!node || node->payloadLength == 0) return nullptr;
    const unsigned char* cursor = node->payload;
    // Reads the attributes half of the payload and stops before the children, which initContent
    // reads later. The handlers stay queued until then.
    if (CError* error = loadStoredNode(cursor, node->payload + node->payloadLength, node->stringTable,
                                       node->inPlace != 0, false, true, false, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// An object finished while no shared root is set becomes read-only: addChild then fails and
// attribute setters do nothing. Hence a tree meant to be shared is completed before setSharedRoot,
// and objects finished after it stay writable. This must be the last stage, since initContent
// still adds children.
CError* CObject::initChilds() {
    mReadOnly = getSharedRoot() ? 0 : 1;
    mState = kComplete;
    return nullptr;
}

// Called by addChild once the child is named and listed; this version accepts any child. When an
// error is returned, the callers of addChild release the child again.
CError* CObject::onAddChild(CObject* /*child*/) { return nullptr; }

// ---------------------------------------------------------------------------
// Creators and children

CError* CObject::registerCreator(const CString& tag, CCreateFn create, CHandlerTable* table,
                                 CInitHandlerTableFn fill) {
    CCreatorRegistry& r = creatorRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    bool inserted = false;
    auto* node = r.creators.findOrInsert(tag, &inserted);
    // The first registration of a tag stands. A second one gets an error and changes nothing in
    // the entry.
    if (!inserted) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CObject_registerCreator Creator for '%1' has already been registered."), tag);
    }
    node->value.create = create;
    node->value.table = table;
    node->value.fill = fill;
    return nullptr;
}

bool CObject::hasCreator(const CString& tag) { return findCreator(tag, false).create != nullptr; }

void CObject::releaseCreatorRegistry() {
    CCreatorRegistry*& r = creatorRegistrySlot();
    if (!r) return;
    {
        // The guard has a block of its own because the mutex is part of the registry: it must be
        // unlocked before the registry is deleted below.
        std::lock_guard<std::recursive_mutex> guard(r->lock);
        r->creators.destroy();
    }
    delete r;
    r = nullptr;
}

CObject* CObject::getSharedRoot() { return sSharedRoot.load(std::memory_order_acquire); }

// Replaces the pointer without releasing the previous root. "shared::" paths and the last step of
// the template lookup go by it, so the tree revision moves on as well.
void CObject::setSharedRoot(CObject* root) {
    sSharedRoot.store(root, std::memory_order_release);
    CTreeRevision::advance();
}

// Makes the object, ties it into the tree and gives it a unique name, but does not initialise it.
// `child` is set as soon as the object is in place: if onAddChild then refuses it, the caller gets
// both an error and an object to release. Earlier errors leave `child` untouched, so callers pass
// in a null.
CError* CObject::addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates) {
    if (mReadOnly) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_addChild_ReadOnly Error adding child to read-only object."));
    }

    CObject* templateObject = nullptr;
    if (useTemplates) {
        // The nearest template wins: first this object's own, then those of each parent up to the
        // root, and the shared root's after that. hasTemplate searches in the same way, and
        // createChildOfClass relies on the two agreeing.
        for (CObject* o = this; o && !templateObject; o = o->mParent) templateObject = o->findTemplate(tag);
        if (!templateObject) {
            if (CObject* shared = getSharedRoot()) templateObject = shared->findTemplate(tag);
        }
    }

    // With a template, its base tag names the creator.
    CString creatorTag = tag;
    if (templateObject) creatorTag = templateObject->mStoredNode ? templateObject->mStoredNode->getBaseTag() : CString();
    CString childTag = tag;

    CObject* object = nullptr;
    CHandlerTable* table = nullptr;
    const CCreatorEntry creator = findCreator(creatorTag, true);
    if (creator.create) {
        object = creator.create();
        if (!object) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CObject_addChild_CreateError Unable to create object '%1' (tag '%2')."),
                               name, creatorTag);
        }
        table = creator.table ? creator.table : CHandlerTable::global();
        // Take the tag "bigKnob", a template with the base tag "knob". If "knob" has a creator,
        // the new object is tagged "knob"; if not, it becomes a plain CObject and keeps the tag
        // "bigKnob".
        if (templateObject) childTag = creatorTag;
    } else {
        // A tag without a creator is no error but gives a plain CObject. The console line tells of
        // it, except for the two tags that are left out here.
        object = new CObject;
        table = CHandlerTable::global();
        if (!creatorTag.equals("template") && !creatorTag.equals("content")) {
            const CString name8 = name.narrowCopy();
            const CString tag8 = creatorTag.narrowCopy();
            CConsole::printLineAbout(getFullName(), "Creating CObject '%s' (tag '%s')", name8.c_str(), tag8.c_str());
        }
    }
    object->mHandlers = table;
    object->mDeferredHandlers = nullptr;

    object->mParent = this;
    object->mNotifyServer = mNotifyServer;
    object->mObjectId = mNotifyServer ? mNotifyServer->nextObjectId() : -1;
    object->mRoot = mRoot;
    object->mTag = childTag;
    object->mStoredAttrs = nullptr;
    // A plain pointer that applyTemplateAttrs and initContent read later, so the template has to
    // stay alive until the child has been through both.
    object->mTemplate = templateObject;
    child = object;

    // Comes before onAddChild, so that the hook can already use the child's full name. It needs
    // mAttributes of the new object and this object's own full name, nothing from the list below.
    enterChildName(object, name);

    if (mChildCount == mChildren.capacity) mChildren.reserve(CPoolArray<CObject*>::grown(mChildren.capacity));
    mChildren.data[mChildCount++] = object;

    if (CError* error = onAddChild(object)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

void CObject::enterChildName(CObject* object, const CString& name) {
    CTreeRevision::advance();
    CString base;
    std::int32_t index = 0;
    splitChildName(name, base, index);
    auto& indices = mChildNames.findOrInsert(base)->value;
    // A taken index is replaced by the highest one plus 1, so gaps are not filled: with "knob" and
    // "knob#4" present, another "knob" becomes "knob#5".
    if (indices.contains(index)) {
        const std::int32_t highest = indices.last()->key;
        if (highest < INT32_MAX) {
            index = highest + 1;
        } else {
            // With INT32_MAX in use there is no next index, so the first free one from 1 up is
            // taken: next to "knob" and "knob#2147483647", another "knob" becomes "knob#1".
            for (index = 1; indices.contains(index); ++index) {
            }
        }
    }
    indices.findOrInsert(index)->value = object;
    object->mNameBase = base;
    object->mNameIndex = index;

    // Written straight into the entry: no handler runs, no binding passes it on, and a read-only
    // object is renamed all the same.
    object->mAttributes.findOrInsert("full-name").setFromString(joinName(getFullName(), indexedName(base, index)));
}

void CObject::forgetChildName(CObject* child) {
    CTreeRevision::advance();
    if (auto* baseNode = mChildNames.find(child->mNameBase)) {
        auto* indexNode = baseNode->value.find(child->mNameIndex);
        // The pointer is compared too, so a slot that belongs to another object is left alone. A
        // base goes out of the map together with its last index.
        if (indexNode && indexNode->value == child) {
            baseNode->value.erase(indexNode);
            if (baseNode->value.isEmpty()) mChildNames.erase(baseNode);
        }
    }
}

void CObject::renameFullNames() {
    for (std::int32_t i = 0; i < mChildCount; ++i) {
        CObject* child = mChildren.data[i];
        // The child's own name is set before its children are visited, because they build theirs
        // from it.
        child->mAttributes.findOrInsert("full-name")
            .setFromString(joinName(getFullName(), indexedName(child->mNameBase, child->mNameIndex)));
        child->renameFullNames();
    }
}

// The root has no parent to keep its name and is left as it is. The old name must be given up
// first: otherwise the object's own index would count as taken, and renaming "knob" to "knob"
// would give "knob#1".
void CObject::rename(const CString& name) {
    if (!mParent) return;
    mParent->forgetChildName(this);
    mParent->enterChildName(this, name);
    renameFullNames();
}

CError* CObject::createChild(CObject*& child, const CString& tag, const CString& name, bool templateOnly,
                             CAttrMap* storedAttrs, CAttrMap* attrs) {
    return createChildOfClass(child, tag, name, templateOnly, storedAttrs, attrs, nullptr);
}

// Makes a child and takes it through all stages. When the same attribute comes from several
// places, `storedAttrs` wins over `attrs`, and `attrs` over the template: init() applies
// `storedAttrs` last.
CError* CObject::createChildOfClass(CObject*& child, const CString& tag, const CString& name, bool templateOnly,
                                    CAttrMap* storedAttrs, CAttrMap* attrs, CClassCheck isExpected) {
    child = nullptr;
    if (templateOnly && !hasTemplate(tag)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist."), tag);
    }
    CObject* made = nullptr;
    if (CError* error = addChild(made, tag, name, true)) {
        // A child refused by onAddChild is not left behind half made.
        if (made) made->release();
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // Tested before any attribute is set or init() runs, so an object of the wrong class does no
    // work in the tree.
    if (isExpected && !isExpected(made)) {
        // Nobody holds the wrong object, so it leaves the tree again.
        made->release();
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_createChild_InvalidObjectClass Object of invalid class created (child "
                                   "tag '%1', child name '%2')."),
                           tag, name);
    }
    // From here on an error leaves the child in the tree and in `child`, so the caller has to
    // decide whether to release it. Before this point a failed child is released here and `child`
    // is null.
    child = made;
    made->mStoredAttrs = storedAttrs;
    // The template gives the defaults; what the caller passes wins over it.
    if (CError* error = made->applyTemplateAttrs()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (attrs) {
        if (CError* error = made->applyStoredAttrs(*attrs, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // The order matters: init() queues handlers, initContent() runs them and adds the template's
    // children, and initChilds() may make the object read-only, after which neither would work.
    if (CError* error = made->init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = made->initContent()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = made->initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Stored documents

void CObject::setStoredNodeLimits(std::int32_t maxDepth, std::int32_t maxObjects) {
    // Zero and negative values become 1, so a load of a single node without children stays
    // possible.
    sMaxLoadDepth.store(maxDepth > 0 ? maxDepth : 1, std::memory_order_relaxed);
    sMaxLoadObjects.store(maxObjects > 0 ? maxObjects : 1, std::memory_order_relaxed);
}

void CObject::getStoredNodeLimits(std::int32_t& maxDepth, std::int32_t& maxObjects) {
    maxDepth = sMaxLoadDepth.load(std::memory_order_relaxed);
    maxObjects = sMaxLoadObjects.load(std::memory_order_relaxed);
}

// Reads two 32-bit numbers, the string count and the section size in bytes, then the section
// itself. The stream is left at the first byte of the node stream.
CError* CObject::readStringTable(CStoredStringTable* table, CPosInputStream& stream) {
    std::uint32_t count = 0;
    std::uint32_t sectionSize = 0;
    if (CError* error = stream.readUInt32(count)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.readUInt32(sectionSize)) return CError::add(error, QOR_ERR_LOC);
    // The section must be there before room is made for it.
    std::int64_t position = 0;
    std::int64_t size = 0;
    if (CError* error = stream.getPosition(position)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.getSize(size)) return CError::add(error, QOR_ERR_LOC);
    // The position is tested first, so the subtraction cannot go negative. With 100 bytes in all
    // and the position at 8, a section of 92 bytes still fits and one of 93 does not.
    if (position > size || static_cast<std::int64_t>(sectionSize) > size - position) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CObject_readStringTable_Size The string section of %1 bytes runs past the "
                                   "end of the document."),
                           CString::fromInt64(sectionSize));
    }
    // An empty section still asks for one byte, so that a null result means that memory ran out.
    auto* section = static_cast<unsigned char*>(CQorMemAllocator::alloc(sectionSize ? sectionSize : 1));
    if (!section) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CObject_readStringTable_NoMemory Not enough memory for a string section of "
                                   "%1 bytes."),
                           CString::fromInt64(sectionSize));
    }
    // The table has the section from here on, so the error returns below do not free it.
    table->setSection(section, false);
    if (CError* error = stream.read(section, static_cast<std::int32_t>(sectionSize))) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = table->decodeStrings(sectionSize, count)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

namespace {

// The string table and node stream of one opened document.
struct CDocumentBytes {
    // `nodes` and `end` point either into the embedded resource or into `buffer`, so the reader
    // and this struct have to outlive the load.
    const unsigned char* nodes = nullptr;
    const unsigned char* end = nullptr;
    bool inPlace = false;
    CByteBuffer buffer;
};

// Fills the string table and finds the node stream, by one of two ways: embedded data is used
// where it lies, anything else is read into memory. Both leave `doc` with the bounds of the
// stream, and the caller does the checking of the nodes.
CError* readDocument(CResourceReader& reader, const CString& name, CStoredStringTable* table, CDocumentBytes& doc) {
    std::int32_t position = 0;
    std::int32_t size = 0;
    if (const unsigned char* data = reader.getUnreadData()) {
        // Embedded: the section and the nodes are used where they lie.
        if (CError* error = reader.getPositionInt(position)) return CError::add(error, QOR_ERR_LOC);
        if (CError* error = reader.getSizeInt(size)) return CError::add(error, QOR_ERR_LOC);
        const std::uint32_t available = static_cast<std::uint32_t>(size - position);
        if (available < 8) return CError::add(damagedDocumentError(name, "it is shorter than its head"), QOR_ERR_LOC);
        // At least 8 bytes are there after the test above, so the two 4-byte reads cannot fail and
        // their results are dropped.
        CNodeReader head{data, data + available};
        std::uint32_t count = 0;
        std::uint32_t sectionSize = 0;
        (void)head.u32(count);
        (void)head.u32(sectionSize);
        if (sectionSize > head.left()) {
            return CError::add(damagedDocumentError(name, "the string section runs past the end"), QOR_ERR_LOC);
        }
        table->setSection(data + 8, true);
        if (CError* error = table->decodeStrings(sectionSize, count)) return CError::add(error, QOR_ERR_LOC);
        // The head takes 8 bytes, so with a section of 100 bytes the nodes start at byte 108 of
        // the unread data.
        doc.nodes = data + 8 + sectionSize;
        doc.end = data + available;
        doc.inPlace = true;
        return nullptr;
    }
    if (CError* error = CObject::readStringTable(table, reader)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = reader.getPositionInt(position)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = reader.getSizeInt(size)) return CError::add(error, QOR_ERR_LOC);
    const std::int32_t rest = size > position ? size - position : 0;
    if (CError* error = doc.buffer.allocOrFail(rest)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = reader.read(doc.buffer.data(), rest)) return CError::add(error, QOR_ERR_LOC);
    doc.nodes = doc.buffer.data();
    doc.end = doc.nodes + rest;
    // These bytes go away with `doc` when loadXMLData returns, while a template's record stays
    // with its object. The flag is handed down to setPayload so that the record knows which kind
    // of bytes it gets.
    doc.inPlace = false;
    return nullptr;
}

}  // namespace

CError* CObject::loadXMLData(CObject* object, const CString& name, bool initialise) {
    const std::uint64_t started = platform::monotonicNanos();
    CResourceReader reader;
    if (CError* error = reader.open(name)) return CError::add(error, QOR_ERR_LOC, object->getFullName());

    CStoredStringTable* table = new CStoredStringTable;
    CDocumentBytes doc;
    CError* error = readDocument(reader, name, table, doc);
    if (!error) {
        CNodeReader check{doc.nodes, doc.end};
        // The whole stream is walked before anything is built, so a document that breaks the
        // format fails with the tree untouched. A load can still fail later, for instance in a
        // handler, and then part of the tree has been made.
        const char* problem = check.skip(kReservedHeadBytes) ? checkStoredNode(check, static_cast<std::uint32_t>(table->getCount()), 1)
                                                             : "the node stream is missing";
        if (problem) {
            CString text(problem);
            text += " (node stream byte ";
            // Counted from the start of the node stream, its reserved head included, and not from
            // the start of the document.
            text += CString::fromInt64(check.pos - doc.nodes);
            text += ")";
            error = CError::add(damagedDocumentError(name, text), QOR_ERR_LOC);
        }
    }
    if (!error) {
        const unsigned char* cursor = doc.nodes;
        error = object->loadStoredNode(cursor, doc.end, table, doc.inPlace, initialise, true, false, false);
    }
    // Gives up this function's own hold on the table, after success and failure alike. Template
    // records made during the load keep using the table when their instances are created.
    table->release();
    if (error) return CError::add(error, QOR_ERR_LOC, object->getFullName());

    const std::uint64_t now = platform::monotonicNanos();
    const CString name8 = name.narrowCopy();
    CConsole::printLineAbout(object->getFullName(), "loadXMLData \"%s\" init time: %.4f s @ %.4f s", name8.c_str(),
                             static_cast<double>(now - started) * 1e-9,
                             static_cast<double>(static_cast<std::int64_t>(now) - getStartTime()) * 1e-9);
    return nullptr;
}

// Tells the distance to the end of the data, because a payload read later no longer knows its
// place in the document. Callers whose cursor lies outside the data pass `end` twice, which gives
// 0.
CError* CObject::damagedNodeError(const char* problem, const unsigned char* at, const unsigned char* end) {
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                       CString("@qorstr_CObject_loadStoredNode_Damaged The stored node data is damaged: %1 (%2 bytes "
                               "before its end)."),
                       CString(problem), CString::fromInt64(end - at));
}

// Turns this object into a template: the payload is kept as raw bytes and parsed anew for each
// instance, through the instance's mTemplate. The cursor ends up behind the payload, whose content
// is not looked at here.
CError* CObject::loadTemplateNode(const unsigned char*& cursor, const unsigned char* end, CStoredStringTable* table,
                                  bool inPlace) {
    CNodeReader in{cursor, end};
    std::uint16_t baseIndex = 0;
    std::uint32_t length = 0;
    if (!in.u16(baseIndex) || !in.u32(length)) return damagedNodeError("a template node runs past the end", in.pos, end);
    const CString* baseTag = storedString(table, baseIndex);
    if (!baseTag) return damagedNodeError("a template's base tag is not in the string table", in.pos, end);
    if (length > in.left()) return damagedNodeError("a template payload runs past the end", in.pos, end);

    auto* record = new CStoredNodeData;
    // The object owns the record from here on, before it is filled, so the error returns below
    // need not delete it.
    setStoredNode(record);
    record->setStringTable(table);
    record->setBaseTag(*baseTag);
    record->setPayload(in.pos, length, inPlace);
    cursor = in.pos + length;

    // initContent expands the record of mTemplate, not the one just set, so the template does not
    // build its own payload into itself.
    if (CError* error = initContent()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mState = kLoaded;
    return nullptr;
}

// Reads one node into this object: attributes, init(), initContent(), children, initChilds(). The
// flags let template code read just one half of a payload. `cursor` moves when the call succeeds,
// and with skipChildren it stops before the child count, so it cannot then be used to go on to the
// next node.
CError* CObject::loadStoredNode(const unsigned char*& cursor, const unsigned char* end, CStoredStringTable* table,
                                bool inPlace, bool initialise, bool skipHeader, bool skipAttributes, bool skipChildren,
                                bool useTemplates) {
    // Lives until the function returns, so children read and template content expanded in between
    // count as one level deeper.
    CLoadNesting nesting;
    if (nesting.tooDeep()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_loadStoredNode_TooDeep Stored nodes and template instances nest "
                                   "deeper than %1 levels."),
                           CString::fromInt(sMaxLoadDepth.load(std::memory_order_relaxed)));
    }
    if (!cursor || !end || cursor > end) return damagedNodeError("the node lies outside its data", end, end);
    CNodeReader in{cursor, end};
    if (skipHeader && !in.skip(kReservedHeadBytes)) return damagedNodeError("the node stream is missing", in.pos, end);
    std::uint8_t kind = 0;
    if (!in.u8(kind)) return damagedNodeError("a node runs past the end", in.pos, end);

    if (kind != 0) {
        // Only whole nodes can become templates; a template's content must
        // be an object node.
        if (skipAttributes || skipChildren) return damagedNodeError("a template's content is not an object node", in.pos, end);
        if (CError* error = loadTemplateNode(in.pos, end, table, inPlace)) return CError::add(error, QOR_ERR_LOC, getFullName());
        cursor = in.pos;
        return nullptr;
    }

    std::uint16_t attrCount = 0;
    if (!in.u16(attrCount)) return damagedNodeError("an attribute count runs past the end", in.pos, end);
    if (skipAttributes) {
        // An attribute takes four bytes, a 16-bit name index and a 16-bit value index. The largest
        // product is 4 x 65,535 = 262,140.
        if (!in.skip(4u * attrCount)) return damagedNodeError("the attributes run past the end", in.pos, end);
    } else {
        // The template's attributes go first, so the node's own win.
        if (CError* error = applyTemplateAttrs()) return CError::add(error, QOR_ERR_LOC, getFullName());
        for (std::uint16_t i = 0; i < attrCount; ++i) {
            std::uint16_t nameIndex = 0, valueIndex = 0;
            if (!in.u16(nameIndex) || !in.u16(valueIndex)) {
                return damagedNodeError("the attributes run past the end", in.pos, end);
            }
            const CString* attrName = storedString(table, nameIndex);
            const CString* value = storedString(table, valueIndex);
            if (!attrName || !value) return damagedNodeError("an attribute is not in the string table", in.pos, end);
            // "false" and "" leave an untouched attribute unset, but switch off
            // or clear one the object holds already (from its template).
            if ((value->isEmpty() || value->equals("false")) && !mAttributes.find(*attrName)) continue;
            // Handlers are queued, not called, so that one handler does not see a half-read set of
            // attributes; initContent runs them.
            if (CError* error = setAttribute(*attrName, *value, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }

    if (initialise) {
        if (CError* error = init()) return CError::add(error, QOR_ERR_LOC, getFullName());
        // The template's children are made here, before the node's own. They stand first in the
        // child list and take the plain names: if both have a "label", the node's own becomes
        // "label#1".
        if (CError* error = initContent()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }

    if (!skipChildren) {
        std::uint16_t childCount = 0;
        if (!in.u16(childCount)) return damagedNodeError("a child count runs past the end", in.pos, end);
        for (std::uint16_t i = 0; i < childCount; ++i) {
            std::uint16_t tagIndex = 0, nameIndex = 0;
            if (!in.u16(tagIndex) || !in.u16(nameIndex)) return damagedNodeError("the children run past the end", in.pos, end);
            const CString* tag = storedString(table, tagIndex);
            const CString* childName = storedString(table, nameIndex);
            if (!tag || !childName) return damagedNodeError("a child's tag or name is not in the string table", in.pos, end);
            // Counted before the object is made, across the whole outermost load on this thread,
            // so children that come out of templates use up the limit too.
            if (++tLoadObjects > sMaxLoadObjects.load(std::memory_order_relaxed)) {
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   CString("@qorstr_CObject_loadStoredNode_TooMany Stored nodes create more than %1 "
                                           "objects in one load."),
                                   CString::fromInt(sMaxLoadObjects.load(std::memory_order_relaxed)));
            }
            CObject* child = nullptr;
            if (CError* error = addChild(child, *tag, *childName, useTemplates)) {
                if (child) child->release();
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
            if (CError* error = child->loadStoredNode(in.pos, end, table, inPlace, true, false, false, false)) {
                // Takes away the child with everything below it. Siblings that were finished
                // earlier stay in this object.
                child->release();
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
            // A child that read a template node has a record by now. It is entered after its node
            // is complete, so the siblings that follow can use it as a tag, while those before it
            // were made without it.
            if (child->mStoredNode) addTemplate(child);
        }
    }

    if (initialise) {
        // Comes after the children, since it may make this object read-only, and addChild would
        // then refuse them.
        if (CError* error = initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
        mState = kLoaded;
    }
    cursor = in.pos;
    return nullptr;
}

void CObject::setStoredNode(CStoredNodeData* node) {
    // The object owns its record; setting the same one again must not delete it.
    if (mStoredNode != node) delete mStoredNode;
    mStoredNode = node;
}

// The key includes the index: a second template "knob" under the same parent is entered as
// "knob#1", and the tag "knob" still finds the first.
void CObject::addTemplate(CObject* child) { mTemplates.findOrInsert(child->getShortName())->value = child; }

CObject* CObject::findTemplate(const CString& name) {
    auto* node = mTemplates.find(name);
    return node ? node->value : nullptr;
}

bool CObject::hasTemplate(const CString& name) {
    for (CObject* o = this; o; o = o->mParent) {
        if (o->findTemplate(name)) return true;
    }
    CObject* shared = getSharedRoot();
    return shared && shared->findTemplate(name);
}

// ---------------------------------------------------------------------------
// Names and paths

CString CObject::getShortName() {
    // Cuts the full name after its last dot: "panel.knob#2" gives "knob#2", and "panel", which has
    // no dot, is returned whole.
    const CString& full = getFullName();
    const std::int32_t dot = full.findLast(".");
    return dot < 0 ? full : CString(full, dot + 1, -1);
}

bool CObject::isDescendantOf(const CString& name) {
    // The empty name stands for the root of names, and each object counts as lying below it, even
    // one whose own name is empty.
    if (name.isEmpty()) return true;
    const CString& full = getFullName();
    // Works on the names alone. The dot must follow directly, so "panel2.knob" does not count as
    // part of "panel"; the length is tested first, so that the index is inside the text.
    return full.length() > name.length() && full[name.length()] == '.' && full.startsWith(name);
}

bool CObject::isSelfOrDescendantOf(const CString& name) {
    return name.isEmpty() || getFullName().equals(name) || isDescendantOf(name);
}

CObject* CObject::findChildByBase(const CString& base) {
    auto* node = mChildNames.find(base);
    // The map is ordered, so this is the lowest index in use: with "knob#1" and "knob#3", "knob"
    // finds "knob#1".
    return node && !node->value.isEmpty() ? node->value.first()->value : nullptr;
}

CObject* CObject::findChild(const CString& name) {
    const std::int32_t hash = name.find("#");
    if (hash < 0) return findChildByBase(name);
    auto* node = mChildNames.find(CString(name, 0, hash));
    if (!node || node->value.isEmpty()) return nullptr;
    // A bare "#" at the end asks for the highest index: among "knob", "knob#1" and "knob#4",
    // "knob#" finds "knob#4".
    if (hash == name.length() - 1) return node->value.last()->value;
    bool ok = false;
    const std::int32_t index = CString(name, hash + 1, -1).toInt(0, &ok);
    // An index that does not parse finds nothing here, unlike in splitChildName, where it counts
    // as 0.
    if (!ok) return nullptr;
    auto* indexNode = node->value.find(index);
    return indexNode ? indexNode->value : nullptr;
}

// Chooses where a path begins: "." and "^" at this object, "shared::" at the shared root, anything
// else at the root of the tree. `pos` stays at 0 for the first two, since the callers' loops
// handle these characters themselves. The path must not be empty, and `ok` is false when no shared
// root is set.
CObject* CObject::findPathStart(const CString& path, std::int32_t& pos, bool& ok) {
    ok = true;
    pos = 0;
    const std::int32_t first = path[0];
    if (first == '.' || first == '^') return this;
    if (path.startsWith("shared::")) {
        pos = 8;
        CObject* shared = getSharedRoot();
        ok = shared != nullptr;
        return shared;
    }
    if (first == '/') pos = 1;
    return mRoot;
}

CObject* CObject::findObject(const CString& path) {
    if (path.isEmpty()) return nullptr;
    std::int32_t pos = 0;
    bool ok = false;
    CObject* current = findPathStart(path, pos, ok);
    if (!ok) return nullptr;
    const std::int32_t length = path.length();
    std::int32_t nameStart = pos;
    // Runs one step past the end and treats it as a dot, so the last name is looked up like the
    // others. Empty names are skipped: "^.knob" goes up to the parent, passes over the dot, and
    // then looks for "knob".
    for (std::int32_t i = pos; i <= length; ++i) {
        const std::int32_t c = i < length ? path[i] : '.';
        if (c == '.') {
            if (i > nameStart) {
                current = current->findChild(CString(path, nameStart, i - nameStart));
                if (!current) return nullptr;
            }
            nameStart = i + 1;
        } else if (c == '^') {
            current = current->mParent;
            if (!current) return nullptr;
            nameStart = i + 1;
        }
    }
    return current;
}

// Turns a path into a full name, whether or not the object exists yet. From "panel" without a
// child "knob", ".knob.label" gives "panel.knob.label". An empty path, an unset shared root and a
// "^" above the root give an empty name.
CString CObject::makeFullName(const CString& path) {
    if (path.isEmpty()) return CString();
    std::int32_t pos = 0;
    bool ok = false;
    CObject* current = findPathStart(path, pos, ok);
    if (!ok) return CString();
    const std::int32_t length = path.length();
    std::int32_t nameStart = pos;
    for (std::int32_t i = pos; i <= length; ++i) {
        const std::int32_t c = i < length ? path[i] : '.';
        if (c == '.') {
            if (i > nameStart) {
                CObject* next = current->findChild(CString(path, nameStart, i - nameStart));
                if (!next) {
                    // The name the missing object would get once created.
                    return joinName(current->getFullName(), CString(path, nameStart, -1));
                }
                current = next;
            }
            nameStart = i + 1;
        } else if (c == '^') {
            current = current->mParent;
            if (!current) return CString();
            nameStart = i + 1;
        } else if (c == '/') {
            current = mRoot;
            nameStart = i + 1;
        }
    }
    return current->getFullName();
}

CString CObject::fullNameOf(const CString& path) {
    CObject* object = findObject(path);
    return object ? CString(object->getFullName()) : CString();
}

// An empty attribute is an error if `required` is set, else it gives a null object and no error,
// so callers have to test `out`. When an error is returned, `out` is left as it was.
CError* CObject::findObjectByAttr(const CString& attrName, CObject*& out, bool required) {
    const CString text = getAttrString(attrName);
    if (text.isEmpty()) {
        if (required) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be "
                                       "empty at %2."),
                               attrName, getFullName());
        }
        out = nullptr;
        return nullptr;
    }
    CObject* found = findObject(text);
    if (!found) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a "
                                   "non-existent object '%2' ('%3') at %4."),
                           attrName, text, makeFullName(text), getFullName());
    }
    out = found;
    return nullptr;
}

CError* CObject::attrCastError(const CString& attrName) {
    const CString text = getAttrString(attrName);
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                       CString("@qorstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' "
                               "('%3') of incompatible type at %4."),
                       attrName, text, makeFullName(text), getFullName());
}

CError* CObject::findObjectChecked(const CString& path, CObject*& out) {
    CObject* found = findObject(path);
    if (!found) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2') at %3."),
                           path, makeFullName(path), getFullName());
    }
    // Written on success alone; after an error the caller's pointer has its old value.
    out = found;
    return nullptr;
}

CError* CObject::pathCastError(const CString& path) {
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                       CString("@qorstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2') at "
                               "%3."),
                       path, makeFullName(path), getFullName());
}

// ---------------------------------------------------------------------------
// Attributes

CError* CObject::setAttribute(const CString& name, const CString& text, bool handlerNow) {
    // A read-only object or an empty name is passed over without an error, so a null result does
    // not prove that the value was stored.
    if (mReadOnly || name.isEmpty()) return nullptr;
    CString expanded(text);
    if (expanded.findLast("{") >= 0) {
        if (CError* error = expandAttrText(name, expanded, nullptr)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    CAttrValue& entry = mAttributes.findOrInsert(name);
    entry.setFromString(expanded);
    // The handler gets the entry itself and may alter it before it goes on to bound objects. When
    // it is merely queued, they get the value as it was set.
    if (CError* error = callAttrHandler(name, entry, handlerNow)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = propagateAttr(name, entry)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CObject::setAttrText(const CString& name, const CString& text, bool handlerNow) {
    if (mReadOnly || name.isEmpty()) return nullptr;
    CAttrValue& entry = mAttributes.findOrInsert(name);
    // The text is stored without looking for references, so a "{" in it stays a plain character.
    entry.setLiteralFromString(text);
    if (CError* error = finishTypedSet(name, entry, handlerNow)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CObject::applyAttrValue(const CString& name, const CAttrValue& value, bool handlerNow) {
    if (mReadOnly || name.isEmpty()) return nullptr;
    // Expanded before the entry exists, so a reference to the attribute
    // being set sees its old value (or the ancestors').
    CString expanded;
    std::int32_t replaced = 0;
    const bool isString = value.getType() == CAttrValue::kString;
    if (isString && !(value.flags & CAttrValue::kLiteral) && value.stringValue.findLast("{") >= 0) {
        expanded = value.stringValue;
        if (CError* error = expandAttrText(name, expanded, &replaced)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    CAttrValue& entry = mAttributes.findOrInsert(name);
    // A text may contain "{" and still have nothing to replace, for instance without a "}". The
    // value is then copied with its type and flags, except when the object was handed its own
    // entry, where there is nothing to copy.
    if (replaced > 0) {
        entry.setFromString(expanded);
    } else if (&entry != &value) {
        entry = value;
    }
    if (CError* error = callAttrHandler(name, entry, handlerNow)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = propagateAttr(name, entry)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

// How a change arrives through a binding. The handler runs at once instead of being queued, and
// applyAttrValue passes the change on to this object's own targets.
CError* CObject::setAttrValue(CObject* /*source*/, const CString& name, const CAttrValue& value) {
    if (CError* error = applyAttrValue(name, value, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CObject::finishTypedSet(const CString& name, CAttrValue& entry, bool handlerNow) {
    if (CError* error = callAttrHandler(name, entry, handlerNow)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = propagateAttr(name, entry)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Lets a null through, so a caller can wrap the result of a set without testing it first.
CError* CObject::typedSetError(CError* error) {
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

CError* CObject::callAttrHandler(const CString& name, CAttrValue& value, bool handlerNow) {
    // The table is searched on the first use of an entry and the answer is kept, the marker for
    // "none" included. An entry already cached does not notice when mHandlers changes, so the
    // table has to be in place before attributes are set.
    if (!(value.flags & CAttrValue::kHandlerCached)) {
        CAttrHandlerThunk thunk = mHandlers ? mHandlers->findAttrHandler(name) : nullptr;
        value.handler = thunk ? thunk : noHandlerMarker();
        value.flags |= CAttrValue::kHandlerCached;
    }
    if (value.handler == noHandlerMarker()) return nullptr;
    if (!handlerNow) {
        // An entry is queued once, however often it changes, and its handler later sees the last
        // value.
        if (value.flags & CAttrValue::kQueued) return nullptr;
        // Entries go in at the front, so handlers run in the reverse order of first setting: size,
        // color, name run as name, color, size. The links point at the map's own entries, which
        // must stay in place until the queue has run.
        value.next = mDeferredHandlers;
        mDeferredHandlers = &value;
        value.flags |= CAttrValue::kQueued;
        return nullptr;
    }
    if (CError* error = value.handler(this, value)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CObject::runDeferredAttrHandlers() {
    if (mReadOnly) return nullptr;
    CAttrValue* value = mDeferredHandlers;
    // The queue is taken off before it is walked. What a handler queues anew forms a fresh list,
    // which waits for the next call.
    mDeferredHandlers = nullptr;
    while (value) {
        // The link is read and the mark cleared before the call, because the handler may queue
        // this same entry again and so overwrite its `next`.
        CAttrValue* next = value->next;
        value->flags &= static_cast<std::uint8_t>(~CAttrValue::kQueued);
        if (CError* error = value->handler(this, *value)) {
            // The rest leave the queue; unmarked, their next change queues
            // them again.
            for (CAttrValue* rest = next; rest; rest = rest->next) {
                rest->flags &= static_cast<std::uint8_t>(~CAttrValue::kQueued);
            }
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        value = next;
    }
    return nullptr;
}

// mAttrTargets maps each bound object to pairs of this object's attribute name and the name it has
// there, so one change can land under different names. The value travels by setAttrValue, which
// may come back here for the target's own targets.
CError* CObject::propagateAttr(const CString& name, const CAttrValue& value) {
    if (mAttrTargets.isEmpty()) return nullptr;
    if (tPropagationDepth >= kMaxPropagationDepth) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_propagateAttr_TooDeep Bindings pass the change of attribute '%1' "
                                   "on through more than %2 objects at %3."),
                           name, CString::fromInt(kMaxPropagationDepth), getFullName());
    }
    // Counts this call for as long as it lasts and takes it back on the error return too; a missed
    // decrement would shrink the limit for the rest of the thread's life.
    struct CDepth {
        CDepth() { ++tPropagationDepth; }
        ~CDepth() { --tPropagationDepth; }
    } depth;
    // Handlers of the targets may bind or unbind; walk a snapshot and check
    // each target is still bound when its turn comes.
    CPoolList<CObject*> targets;
    for (auto& node : mAttrTargets) {
        if (node.value.find(name)) targets.append(node.key);
    }
    for (CObject* target : targets) {
        // Looks the pointer up without following it. A target released by an earlier handler has
        // taken itself out of the map in unbindAll, so it is skipped and its memory not touched.
        auto* targetNode = mAttrTargets.find(target);
        auto* nameNode = targetNode ? targetNode->value.find(name) : nullptr;
        if (!nameNode) continue;
        // A copy, because the target's handler may unbind it and so free the node that holds the
        // name.
        const CString targetName = nameNode->value;
        if (CError* error = target->setAttrValue(this, targetName, value)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

CError* CObject::expandAttrText(const CString& name, CString& text, std::int32_t* replaced) {
    std::int32_t count = 0;
    std::int64_t work = 0;
    for (;;) {
        // The last "{" and the first "}" after it enclose an innermost reference, so nested ones
        // resolve from the inside out: in "{size?{width}}", "{width}" goes first, and if it gives
        // 7, "{size?7}" is next.
        const std::int32_t open = text.findLast("{");
        // A "{" at the very end, or one without a "}" after it, stops the work, and the text stays
        // as it is at that point.
        if (open < 0 || open == text.length() - 1) break;
        const std::int32_t close = text.find("}", open + 1);
        if (close < 0) break;
        work += text.length();
        if (count >= kMaxReferencesPerText || text.length() > kMaxExpandedLength || work > kMaxExpansionWork) {
            if (replaced) *replaced = count;
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CObject_expandAttrText_Unbounded References in the text of attribute "
                                       "'%1' do not come to an end at %2."),
                               name, getFullName());
        }
        // The part after "?" is the fallback: "{size?10}" gives the reference "size" and the
        // fallback "10". A "?" behind the closing brace belongs to the rest of the text.
        const std::int32_t question = text.find("?", open + 1);
        const bool hasFallback = question >= 0 && question < close;
        const std::int32_t refEnd = hasFallback ? question : close;
        const CString reference(text, open + 1, refEnd - open - 1);
        const CString fallback = hasFallback ? CString(text, question + 1, close - question - 1) : CString();
        CString resolved;
        if (CError* error = resolveReference(name, reference, fallback, resolved)) {
            if (replaced) *replaced = count;
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        // The next pass scans the inserted text again, so a value that itself contains references
        // is expanded too. That is why the loop needs its bounds.
        text.replace(open, close - open + 1, resolved);
        ++count;
    }
    if (replaced) *replaced = count;
    return nullptr;
}

// A reference "size" is searched in this object and then in each parent; "@size" in this object
// alone. "/panel size" starts at the object "panel" and goes up from there, and "@/panel size"
// stays at it. Without an attribute name, as in "/panel", the name of the attribute being set is
// used. A leading "*" makes a lasting binding instead of a single read.
CError* CObject::resolveReference(const CString& name, const CString& reference, const CString& fallback,
                                  CString& out) {
    const std::int32_t length = reference.length();
    if (length > 0 && reference[0] == '*') return bindAttrReference(name, CString(reference, 1, -1), out);

    std::int32_t pos = 0;
    bool thisOnly = false;
    if (length > 0 && reference[0] == '@') {
        thisOnly = true;
        pos = 1;
    }
    CObject* start = this;
    CString attr;
    if (pos < length && reference[pos] == '/') {
        const std::int32_t blank = reference.find(" ", pos + 1);
        const CString path = blank < 0 ? CString(reference, pos + 1, -1) : CString(reference, pos + 1, blank - pos - 1);
        if (blank >= 0) attr = CString(reference, blank + 1, -1).trim();
        start = findObject(path);
        if (!start) {
            out = fallback;
            return nullptr;
        }
    } else {
        attr = CString(reference, pos, -1);
    }
    const CString& attrName = attr.isEmpty() ? name : attr;
    for (CObject* o = start; o; o = thisOnly ? nullptr : o->mParent) {
        if (CAttrValue* value = o->mAttributes.find(attrName)) {
            // An attribute that exists without a string gives an empty text. The fallback is for
            // one that is found nowhere, or for a path without an object.
            const CString* s = value->readString();
            out = s ? *s : CString::empty;
            return nullptr;
        }
    }
    out = fallback;
    return nullptr;
}

// Suppose a knob's "value" already feeds a label's "text". Binding the knob's "value" to the
// label's "text" starts here at the knob, follows the existing binding to the label, meets the
// proposed source and returns true.
bool CObject::bindingWouldCycle(CObject* source, const CString& sourceAttr, const CString& targetAttr) {
    // Is (source, sourceAttr) reachable from (this, targetAttr) along the
    // existing bindings? Then the new one would close a loop.
    struct CStep {
        CObject* object;
        const CString* attr;
    };
    COrderedMap<CObject*, CStringSet> visited;
    CPoolList<CStep> pending;
    auto visit = [&](CObject* object, const CString& attr) {
        bool inserted = false;
        // A pair of object and attribute is followed once, so the search ends even when several
        // ways lead to it. The step keeps a pointer to the key stored in `visited`, whose nodes
        // therefore have to stay in place while it grows.
        auto* node = visited.findOrInsert(object)->value.findOrInsert(attr, &inserted);
        if (inserted) pending.append(CStep{object, &node->key});
    };
    visit(this, targetAttr);
    while (pending.count > 0) {
        const CStep step = pending[--pending.count];
        if (step.object == source && step.attr->equals(sourceAttr)) return true;
        for (auto& node : step.object->mAttrTargets) {
            if (auto* mapped = node.value.find(*step.attr)) visit(node.key, mapped->value);
        }
    }
    return false;
}

CError* CObject::bindAttrReference(const CString& name, const CString& reference, CString& out) {
    out = CString();
    CStringList words;
    reference.split(words, ' ', true, true);
    // Both an object and an attribute are needed, as in "*panel size". With fewer words nothing is
    // bound and the text comes out empty.
    if (words.count() < 2) return nullptr;
    const CString& objectWord = *words[0];
    const CString& sourceAttr = *words[1];

    CObject* source = nullptr;
    if (objectWord[0] == '/') {
        source = findObject(CString(objectWord, 1, -1));
    } else {
        // A bare name is looked for among this object's children, then among those of each parent,
        // so the nearest match wins.
        for (CObject* o = this; o && !source; o = o->mParent) source = o->findChild(objectWord);
    }
    // No error in these cases, just an empty text and no binding. A read-only source would have
    // nothing to pass on, as its setters return before propagateAttr.
    if (!source || source->mReadOnly || source == this) return nullptr;

    if (bindingWouldCycle(source, sourceAttr, name)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_bindAttrReference_Cycle Binding attribute '%1' to '%2' of '%3' would "
                                   "close a cycle at %4."),
                           name, sourceAttr, source->getFullName(), getFullName());
    }
    // Both maps must be written together: unbindAll uses each side to clear the other. One
    // attribute of the source feeds one attribute here, so binding it a second time from this
    // object replaces the earlier target name.
    source->mAttrTargets.findOrInsert(this)->value.findOrInsert(sourceAttr)->value = name;
    mAttrSources.findOrInsert(source)->value = 0;

    // For this attribute the binding stands, but the current value is not taken over; later
    // changes still arrive.
    if (sourceAttr.equals("scheme")) return nullptr;
    if (CAttrValue* value = source->mAttributes.find(sourceAttr)) {
        if (const CString* s = value->readString()) out = *s;
    }
    return nullptr;
}

CError* CObject::applyStoredAttrs(CAttrMap& attrs, bool runDeferred) {
    if (mReadOnly) return nullptr;
    for (auto& node : attrs) {
        // Handlers are queued while the map is walked, so those run below, or later by
        // initContent, see the values of the whole map.
        if (CError* error = applyAttrValue(node.key, node.value, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (runDeferred) {
        if (CError* error = runDeferredAttrHandlers()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Events

void CObject::attachEventRouter(CNotifyServer* server) {
    CTreeRevision::advance();
    mParent = nullptr;
    mRoot = this;
    mHandlers = CHandlerTable::global();
    // As mParent is null now, the destructor of this object will delete the server, so ownership
    // passes to it here.
    mNotifyServer = server;
    mObjectId = server ? server->nextObjectId() : -1;
}

void CObject::setEventRouter(CNotifyServer* server) {
    // Changes this object alone: its parent, root and handlers stay, and children that exist
    // already keep the server they got in addChild. New children take this one.
    mNotifyServer = server;
    mObjectId = server ? server->nextObjectId() : -1;
}

std::int32_t CObject::getEventRouterId() const { return mNotifyServer ? mNotifyServer->getId() : -1; }

CError* CObject::runEvent(const CString& name, CAttrMap& args) {
    const CEventHandlerEntry* entry = mHandlers ? mHandlers->findEventHandler(name) : nullptr;
    // An entry uses one of two function pointers, depending on whether the handler takes
    // arguments; a null in the one that applies counts as an unknown event.
    const bool callable = entry && (entry->takesArgs ? entry->handlerArgs != nullptr : entry->handler != nullptr);
    if (!callable) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CObject_runEvent_UnknownEvent Unknown event '%1'."), name);
    }
    // Copied before the call, because the handler may release this object. After it returns,
    // nothing here may touch a member.
    const CString context = getFullName();
    CError* error = entry->takesArgs ? entry->handlerArgs(this, args) : entry->handler(this);
    return error ? CError::add(error, QOR_ERR_LOC, context) : nullptr;
}

CError* CObject::runEvent(const CString& name) {
    CAttrMap args;
    return runEvent(name, args);
}

CError* CObject::emitEvent(const CString& name, CAttrMap& args, bool post) {
    if (!mNotifyServer) return nullptr;
    // A copy, since a listener called by send() may release this object, and the name is still
    // needed for the error.
    const CString sender = getFullName();
    if (CError* error = mNotifyServer->send(sender, name, args, post)) return CError::add(error, QOR_ERR_LOC, sender);
    return nullptr;
}

CError* CObject::emitEvent(const CString& name, bool post) {
    CAttrMap args;
    return emitEvent(name, args, post);
}

void CObject::listenObject(const CString& sender, const CString& event, const CString& handlerName) {
    const CEventHandlerEntry* handler = mHandlers ? mHandlers->findEventHandler(handlerName) : nullptr;
    if (!handler) {
        const CString handler8 = handlerName.narrowCopy();
        CConsole::printLineAbout(getFullName(), "Event handler '%s' not found in listenObject().", handler8.c_str());
        return;
    }
    bool inserted = false;
    auto* eventNode = mListens.findOrInsert(sender)->value.findOrInsert(event, &inserted);
    // The first handler for a pair of sender and event stays; listening again, even with another
    // handler name, changes nothing until unlistenObject is called.
    if (!inserted) return;
    eventNode->value = *handler;
    // The server calls by its own table, while mListens is what unlistenAll goes by to take the
    // entries out again, so the two have to be changed together.
    if (mNotifyServer) mNotifyServer->addListener(this, handlerName, sender, event, *handler);
}

void CObject::unlistenObject(const CString& sender, const CString& event) {
    auto* senderNode = mListens.find(sender);
    auto* eventNode = senderNode ? senderNode->value.find(event) : nullptr;
    // A pair this object does not listen to is ignored, and the server is not asked.
    if (!eventNode) return;
    senderNode->value.erase(eventNode);
    if (senderNode->value.isEmpty()) mListens.erase(senderNode);
    if (mNotifyServer) mNotifyServer->removeListener(this, sender, event);
}

void CObject::postEvent(const CString& sender, const CString& handlerName, CAttrMap& args) {
    pthread_t thread{};
    CObjectEventBridge* bridge = nullptr;
    // Without an object that owns an event thread and has a bridge, the call is dropped without a
    // message.
    if (!getEventThreadOwner(&thread, &bridge) || !bridge) return;
    // These four entries are written over whatever the caller had under the same names. The id
    // goes with the name so that the receiver can tell a later object of the same name from this
    // one.
    args.setString("sender", sender);
    args.setString("listener", getFullName());
    args.setInt("listener-id", mObjectId);
    args.setString("listener-proc", handlerName);
    if (CError* error = bridge->post(args)) CError::printAndDestroy(error);
}

// Goes up to the nearest object that is not transparent; that one decides on which thread events
// for everything below it run. Either output may be null, and both are left alone when nothing is
// found.
CObject* CObject::getEventThreadOwner(pthread_t* thread, CObjectEventBridge** bridge) {
    for (CObject* o = this; o; o = o->mParent) {
        if (!o->mEventTransparent) {
            if (thread) *thread = o->mEventThread;
            if (bridge) *bridge = o->mEventBridge;
            return o;
        }
    }
    return nullptr;
}

// Must be called on the thread that is to handle the events, because it records the calling one. A
// null bridge makes the object transparent again, and lookups go on to its parent.
void CObject::setEventThreadOwner(CObjectEventBridge* bridge) {
    mEventBridge = bridge;
    mEventThread = pthread_self();
    mEventTransparent = bridge ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Removal and release

void CObject::removeChild(CObject* child) {
    for (std::int32_t i = 0; i < mChildCount; ++i) {
        if (mChildren.data[i] != child) continue;
        // Closes the gap and keeps the order of the rest: taking index 1 out of 4 children moves 4
        // - 1 - 1 = 2 pointers.
        std::memmove(static_cast<void*>(mChildren.data + i), mChildren.data + i + 1,
                     static_cast<std::size_t>(mChildCount - i - 1) * sizeof(CObject*));
        --mChildCount;
        break;
    }
    forgetChildName(child);
    if (!mTemplates.isEmpty()) {
        // The child still has its full name after forgetChildName, so the short name can be read
        // here. The pointer test spares an entry that belongs to another object.
        auto* templateNode = mTemplates.find(child->getShortName());
        if (templateNode && templateNode->value == child) mTemplates.erase(templateNode);
    }
}

void CObject::unlistenAll() {
    if (mNotifyServer) {
        for (auto& senderNode : mListens) {
            // Goes to the server directly, as unlistenObject would erase nodes from the maps this
            // loop is walking.
            for (auto& eventNode : senderNode.value) mNotifyServer->removeListener(this, senderNode.key, eventNode.key);
        }
    }
    mListens.destroy();
}

// Removes this object from both sides of its bindings. The others hold plain pointers to it, so an
// entry left behind would be followed after the object is gone.
CError* CObject::unbindAll() {
    unlistenAll();
    for (auto& node : mAttrSources) {
        if (auto* targetNode = node.key->mAttrTargets.find(this)) node.key->mAttrTargets.erase(targetNode);
    }
    mAttrSources.destroy();
    for (auto& node : mAttrTargets) node.key->mAttrSources.erase(this);
    mAttrTargets.destroy();
    return nullptr;
}

void CObject::detachFromParent() {
    if (mParent) mParent->removeChild(this);
}

// Ends the object and everything below it. It deletes itself, so it has to come from `new`, and
// neither the caller nor a handler further up the stack may use it afterwards. Unbinding comes
// first, so no bound change or event reaches it while its children go.
void CObject::release() {
    if (CError* error = unbindAll()) CError::printAndDestroy(error);
    // Children leave this object's list while they go, so walk a copy.
    const std::int32_t count = mChildCount;
    if (count > 0) {
        CPoolArray<CObject*> copy;
        copy.reserve(count);
        std::memcpy(static_cast<void*>(copy.data), mChildren.data, static_cast<std::size_t>(count) * sizeof(CObject*));
        // The last child goes first, the reverse of the order in which they were made.
        for (std::int32_t i = count - 1; i >= 0; --i) copy.data[i]->release();
    }
    // Has to come before the delete, since the parent finds its entries by the names stored in
    // this object.
    detachFromParent();
    delete this;
}

// Asks for the release instead of doing it: the parent gets a posted call, so an object can have
// itself removed while one of its own handlers is still running. Nothing happens for a root.
void CObject::postReleaseChild() {
    if (!mParent) return;
    CAttrMap args;
    // The id tells this object from a namesake made before the call runs.
    args.setInt("sender-id", mObjectId);
    mParent->postEvent(getFullName(), "release-child-bridged", args);
}

CError* CObject::onReleaseChildBridged(CAttrMap& args) {
    const CString sender = args.getString("sender");
    // The object is looked up again by name, as it may have been released between the post and
    // this call; then there is nothing left to do.
    CObject* object = findObject(sender);
    if (!object) return nullptr;
    CAttrValue* id = args.find("sender-id");
    // If a child with id 7 is gone and a new one of the same name has id 9, the call meant for 7
    // leaves the new one alone. Without a "sender-id" the name decides.
    if (id && id->getInt(-1) != object->mObjectId) return nullptr;
    // Never the object whose handler is running, nor one above it.
    for (CObject* o = this; o; o = o->mParent) {
        if (o == object) return nullptr;
    }
    object->release();
    return nullptr;
}

}  // namespace qor
