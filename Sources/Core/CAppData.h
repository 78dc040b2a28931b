#pragma once
// A store of application data: small named items kept for the user outside
// presets and projects, each a compressed block in a file, embedded defaults
// behind them. Three process-wide stores live from start-up to unload; any
// thread may load and save, and listeners hear of saves on the saving thread.
#include <cstdint>
#include <pthread.h>

#include "Core/CByteBuffer.h"
#include "Core/CInputStream.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

namespace qor {

class CError;
class CWriteSeqBuffer;

class CAppData : public CUpdateNotifier {
public:
    // Block tags of the items in use; string items are always "dstr".
    static constexpr std::uint32_t kStringTag = streamTag("dstr");
    static constexpr std::uint32_t kDataTag = streamTag("adat");
    static constexpr std::uint32_t kPresetTag = streamTag("aprs");
    static constexpr std::uint32_t kListTag = streamTag("alst");

    ~CAppData() override;

    // Listeners attach with a pointer to the item's name (a `const CString*`,
    // only read during the call) and are filed under the item's id. A null
    // value gives key 0, which no item has.
    std::int64_t makeKey(const void* itemName) override;
    // The item's id: the same for the life of the store, the first one 1.
    std::int64_t getItemId(const CString& name);

    // Fills `bytes` with the item's content, or leaves it empty (size 0) when
    // there is no item with that tag. Without `reload` a cached item is
    // answered from memory; with it the sources are read again, and the
    // cached bytes stand in when none of them gives a block with the tag.
    // A user file that opens but holds no block with `tag` is logged and
    // moved aside as "<file>.damaged-<UTC date-time>"; the next save of the
    // item is refused with a record saying where it went (see saveItem).
    // Only a file holding a whole block of the tag this store has cached
    // for the item is another kind of item and left alone. `decode` (may be
    // null) is the owner's reading of the block's content: a file whose
    // block it refuses is damaged as well.
    using CItemDecode = CError* (*)(const CByteBuffer& bytes);
    void loadItem(const CString& name, CByteBuffer& bytes, std::uint32_t tag, bool reload,
                  CItemDecode decode = nullptr);
    // Why the item's stored content is not in use, in the user's words, or
    // null: a damaged file of it that could not be moved aside, or one kept
    // aside (in this run or an earlier one) while no file of the item has
    // taken its place. Changes nothing; a save still meets the refusal.
    [[nodiscard]] CError* describeDamage(const CString& name);
    // Writes the item as one block with `tag` into the store's folder and
    // then tells the item's listeners, handing them `sender` unchanged. The
    // file is replaced whole or not at all; on failure the cache, the file
    // and the listeners are left as they were and the record's first line
    // says why in the user's words (the file and the system's reason; the
    // details go to the log). After a damaged file of the item was met the
    // first save is refused, so the user learns of it before anything new
    // takes its place; a damaged file that could not be moved aside refuses
    // every save until it is gone.
    [[nodiscard]] CError* saveItem(const CString& name, const CByteBuffer& bytes, const void* sender,
                                   std::uint32_t tag);
    // Reads the item afresh (empty when missing), lets `change` rewrite the
    // bytes and saves them as saveItem does, all under the store's lock, so
    // no other save of this process lands in between. `change` clears
    // `changed` to store nothing; its error stops the save.
    using CItemChange = CError* (*)(CByteBuffer& bytes, bool& changed, void* context);
    [[nodiscard]] CError* modifyItem(const CString& name, std::uint32_t tag, const void* sender, CItemChange change,
                                     void* context);
    template <class F>
    [[nodiscard]] CError* modifyItem(const CString& name, std::uint32_t tag, const void* sender, F& change) {
        return modifyItem(
            name, tag, sender,
            [](CByteBuffer& bytes, bool& changed, void* context) -> CError* {
                return (*static_cast<F*>(context))(bytes, changed);
            },
            &change);
    }

    // A text item: one stored string in a "dstr" block. A null store saves
    // nothing (an error) and loads the default.
    [[nodiscard]] static CError* saveString(CAppData* store, const CString& name, const CString& text,
                                            const void* sender);
    // The default when the item is missing; the empty text when it holds no
    // readable string.
    static CString loadString(CAppData* store, const CString& name, const CString& defaultText);

    // Relative folder of the store, ending with '/'.
    const CString& getStorePath() const { return mStorePath; }
    const CString& getResourcePrefix() const { return mResourcePrefix; }
    // The folders read in order (index 0 to 2; empty when unused); the first
    // is the only one written. Works them out when that has not happened yet.
    CString getFolder(std::int32_t index);

protected:
    // `storePath` ends with '/'; `productFolder` is empty or ends with '/'.
    CAppData(const CString& storePath, const CString& productFolder, const char* resourcePrefix);

private:
    struct CCachedItem {
        std::uint32_t tag = 0;  // the block tag the bytes were read or written with
        CByteBuffer bytes;
    };
    // A user file of the item that could not be decoded.
    struct CDamage {
        CString path;    // where it was found
        CString keptAs;  // where it went; empty when it could not be moved
        int moveError = 0;  // why it could not be moved
    };

    // Under the lock. Works out the three folders once; false when no
    // folder to write to could be named.
    bool prepareFolders();
    void prepareForLoad();
    std::int64_t itemIdLocked(const CString& name);
    // Under the lock: the block goes to a fresh file beside `target`, which
    // then replaces it. On failure `target` becomes the file really meant
    // (a link's file) and `systemError` the errno, when there was one.
    [[nodiscard]] CError* writeItemFile(CString& target, const CWriteSeqBuffer& block, int& systemError);
    // Under the lock: the encoded block to the item's file, then the cache.
    [[nodiscard]] CError* storeLocked(const CString& name, const CByteBuffer& bytes, std::uint32_t tag,
                                      const CWriteSeqBuffer& block, std::int64_t& id);
    [[nodiscard]] CError* noNameError();
    // Under the lock: logs the decode failure `err` (freed) of the file at
    // `path` and moves a regular file aside.
    void noteDamaged(std::int64_t id, const CString& name, const CString& path, CError* err);
    // Under the lock: the refusal a save of item `id` meets, or null.
    [[nodiscard]] CError* checkDamaged(std::int64_t id, const CString& name);
    // The user's line for a damaged file at `damage.path`, added to `err`.
    [[nodiscard]] CError* damageRecord(CError* err, const CDamage& damage) const;

    CString mStorePath;
    CString mProductFolder;
    CString mResourcePrefix;
    CString mFolder1;  // read first; the only one written
    CString mFolder2;
    CString mFolder3;
    bool mPrepared = false;
    mutable pthread_mutex_t mLock;  // recursive; guards everything below and the file access
    std::int64_t mIdCounter = 0;
    COrderedMap<CString, std::int64_t> mIds;
    COrderedMap<std::int64_t, CCachedItem> mCache;
    COrderedMap<std::int64_t, CDamage> mDamaged;
};

}  // namespace qor
