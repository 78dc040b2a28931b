#pragma once
// Replaces a file so that a reader, a crash or a power loss finds either the
// old content or the new one whole: the bytes go to a new temporary beside
// the target ("<name>.tmp-<pid>-<n>", created exclusively, so nothing another
// process put under that name is ever written through), which is forced to
// the disk and renamed over the target; then the folder is forced to the
// disk so the rename lasts. A local object of the saving thread; an
// uncommitted temporary is removed with it.
#include "Core/CFileWriter.h"
#include "Core/CString.h"

namespace qor {

class CError;

class CFileReplacer {
public:
    // Names tried for the temporary before the save gives up.
    static constexpr std::int32_t kTempAttempts = 100;

    CFileReplacer() = default;
    CFileReplacer(const CFileReplacer&) = delete;
    CFileReplacer& operator=(const CFileReplacer&) = delete;
    ~CFileReplacer();

    // Creates the temporary for `target`. A symbolic link at `target` is
    // followed, so the file it names is replaced and the link stays; the
    // temporary takes the permissions of a target that exists. A target
    // its owner made write-protected is refused (EACCES), also for root,
    // whom the permission bits would not stop.
    [[nodiscard]] CError* open(const CString& target);
    // The open temporary.
    CFileWriter& writer() { return mWriter; }
    // Forces the temporary to the disk, closes it, renames it over the
    // target and forces the folder to the disk.
    [[nodiscard]] CError* commit();
    // errno of the step that failed, 0 when none did or it had none.
    int getSystemError() const { return mSystemError ? mSystemError : mWriter.getSystemError(); }
    // The file replaced: the target, or the file its link names.
    const CString& getTarget() const { return mTarget; }

    // Whether the file at `nativePath` (links followed) is one its owner
    // made write-protected, or one this process may not write; false when
    // there is none or it is a folder. Root counts as the owner: access()
    // would let root through, and the mode bits are the user's "keep this".
    static bool isWriteProtected(const char* nativePath);

private:
    void discardTemp();

    CString mTarget;
    CString mTemp;
    CFileWriter mWriter;
    bool mTempExists = false;
    int mSystemError = 0;
};

}  // namespace qor
