#pragma once
// An open POSIX file: the descriptor and its name, positioning, the
// whole-file lock, truncation, hand-over of the descriptor to another object
// and closing. Base of the file reader and writer; one thread at a time, the
// object owns its descriptor (never those of the standard streams).
#include <cstdint>

#include "Core/CPosStream.h"
#include "Core/CString.h"

namespace qor {

class CError;

class CFileBase : public virtual CPosStream {
public:
    CFileBase() = default;
    CFileBase(const CFileBase&) = delete;
    CFileBase& operator=(const CFileBase&) = delete;
    // Closes the file; a close failure can only be logged here.
    ~CFileBase() override;

    [[nodiscard]] CError* getPosition(std::int64_t& position) override;
    [[nodiscard]] CError* setPosition(std::int64_t position) override;
    // The position is the same afterwards.
    [[nodiscard]] CError* getSize(std::int64_t& size) override;

    // One attempt at the exclusive whole-file lock. A lock held elsewhere
    // (another process, or another open of the same file) is no error:
    // `locked` is then false.
    [[nodiscard]] CError* tryLock(bool& locked);
    // Attempts until the lock is obtained, an error, or `timeoutMs` has
    // passed (0: one attempt; below 0: no limit). Between attempts it sleeps
    // `pollMs`, or yields when that is 0 or less.
    [[nodiscard]] CError* lock(bool& locked, std::int32_t timeoutMs, std::int32_t pollMs);
    // Cuts the file at the current position.
    [[nodiscard]] CError* truncate();
    // Takes over the open, writable descriptor of `other` (with its name and
    // lock) and moves to offset 0; `other` is left closed. A file this
    // object had open is closed first.
    [[nodiscard]] CError* inherit(CFileBase& other);
    // Releases the lock and closes the descriptor; the standard streams are
    // only let go, never closed.
    [[nodiscard]] CError* close();

    std::int32_t getDescriptor() const { return mDescriptor; }
    const CString& getName() const { return mName; }
    bool isWritable() const { return mWritable; }
    bool isLocked() const { return mLocked; }
    bool isStandardStream() const { return mStandardStream; }
    // errno of the last system call that failed here (open, write, sync,
    // close), 0 while none has: callers word their own message with it.
    int getSystemError() const { return mSystemError; }

protected:
    // What both `open`s do first: close the current file, then take the
    // name (backslashes turned into slashes) and the flags.
    [[nodiscard]] CError* beginOpen(const CString& name, bool writable);
    // Uses one of the process's standard streams (0, 1 or 2) under `name`.
    void useStandardStream(std::int32_t descriptor, const char* name);
    // open(2) on the UTF-8 name, retried when interrupted; 0 or errno.
    int openDescriptor(int flags);

    std::int32_t mDescriptor = -1;
    CString mName;
    bool mWritable = false;
    bool mLocked = false;
    // The descriptor is 0, 1 or 2 of the process, not ours to close.
    bool mStandardStream = false;
    int mSystemError = 0;
};

}  // namespace qor
