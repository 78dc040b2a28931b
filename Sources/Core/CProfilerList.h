#pragma once
// A numbering of names that stays the same from run to run, kept as "id;name"
// lines in a shared text file that is locked from open to save, so processes
// sharing it hand out ids one after the other. One thread at a time; the
// list owns its names and the file it holds.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CError;
class CFileReader;

class CProfilerList : public CCheckedObject {
public:
    // Environment variable naming the list file when no path was set.
    static constexpr const char* kPathVariable = "QOR_PROFILER_LIST";
    // Between two lock attempts, in milliseconds.
    static constexpr std::int32_t kLockPollMs = 10;

    CProfilerList() = default;
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;
    ~CProfilerList();

    // The list file. Until set, the path comes from $QOR_PROFILER_LIST; with
    // neither, open and save fail.
    void setPath(const CString& path) { mPath = path; }
    CString getPath() const;

    // Reads the list, creating an empty file when there is none. `waitMs`
    // below 0 waits for the lock as long as needed and lets the file go
    // after reading (read-only use); 0 tries once; above 0 waits up to that
    // long. With a wait of 0 or more the file stays locked until save.
    [[nodiscard]] CError* open(std::int32_t waitMs);
    // The name's id; a new name gets the highest id + 1.
    std::int32_t getId(const CString& name);
    // Writes every pair in ascending id order and lets the file go: through
    // the locked file when one is held, else by name without a lock.
    [[nodiscard]] CError* save();

    // -1 while the list is empty.
    std::int32_t getHighestId() const { return mHighestId; }
    std::int32_t count() const { return mIds.count(); }
    // The name under an id, null when there is none.
    const CString* findName(std::int32_t id) const;

private:
    void clear();
    // Closes and forgets the held file.
    [[nodiscard]] CError* releaseFile();
    [[nodiscard]] CError* noPath() const;

    std::int32_t mHighestId = -1;
    CFileReader* mFile = nullptr;
    COrderedMap<std::int32_t, const CString*> mIds;  // names are the keys of mNames
    COrderedMap<CString, std::int32_t> mNames;
    CString mPath;
};

}  // namespace qor
