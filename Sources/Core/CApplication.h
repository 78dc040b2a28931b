#pragma once
// The running application: registers the creators and the embedded
// resources, builds the shared root, and hands out the root objects of
// plug-in instances and editors. One object, made at start-up on the
// loader's thread and reached through get(); it holds no state of its own.
#include "Core/CCheckedObject.h"
#include "Core/CObject.h"
#include "Core/CResourceTable.h"

namespace qor {

class CError;
class CString;
struct CProductDefinition;

class CApplication : public CCheckedObject {
public:
    // The started application, or null (before start, after a failed start,
    // after finalize).
    static CApplication* get();
    static void set(CApplication* application);

    // Logs the start, registers the product's creator tables and resources
    // and builds the shared root from the product's shared document
    // ("SharedData.xml"). A table that fails
    // is logged and the next one still registered; a shared document that
    // cannot be loaded fails the start.
    [[nodiscard]] CError* init(const CProductDefinition& product);
    // Logs the end and frees this object.
    void finalize();

    // Registers every entry up to the first without a create function, each
    // with a new handler table filled by its initialiser. Stops at the first
    // entry that cannot be registered.
    [[nodiscard]] static CError* registerCreatorTable(const CCreatorTableEntry* table);
    // Maps every resource up to the null blob by its name; a name listed
    // twice keeps the later blob. Null adds nothing.
    static void registerResources(const CResourceTableEntry* table);

    // Makes the shared root (no notify server: the shared tree emits no
    // events) and loads `name` into it, or just initialises it when the name
    // is empty. The root stays installed even when loading fails.
    [[nodiscard]] static CError* initSharedObject(const CString& name);
    // Releases the shared root, if any.
    static void releaseSharedObject();

    // A new root with a notify server of its own, loaded from `name` (or just
    // initialised). `root` is written only on success; the caller owns it
    // and ends it with release().
    [[nodiscard]] static CError* initRootObject(CObject*& root, const CString& name);

    // The create function of the tags served by plain objects.
    static CObject* createPlainObject();
};

}  // namespace qor
