#pragma once
// Replaces a file so that a reader, a crash or a power loss finds either the
// old content or the new one whole: the bytes go to a new temporary beside
// the target ("<name>.tmp-<pid>-<n>", created exclusively, so nothing another
// process put under that name is ever written through), which is forced to
// the disk and renamed over the target; then the folder is forced to the
// disk so the rename lasts. A local object of the saving thread; an
// uncommitted temporary is removed with it.
// The rule for every writer that replaces a user's file by name (also the
// test host's file job): a link is written through, a device, FIFO or
// socket is never replaced, and the new file reads and writes as the old.
#include <sys/stat.h>

#include <string>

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
    // followed (a dangling one too), so the file it names is written and the
    // link stays; the temporary takes the mode of a target that exists, and
    // as root its owner and group. A target its owner made write-protected
    // is refused (EACCES), also for root, whom the permission bits would not
    // stop; so is one that is not a regular file (a device, FIFO or socket,
    // EINVAL), which a rename would destroy.
    [[nodiscard]] CError* open(const CString& target);
    // The open temporary.
    CFileWriter& writer() { return mWriter; }
    // Forces the temporary to the disk, closes it, renames it over the
    // target and forces the folder to the disk. A target that became
    // something else than a regular file meanwhile is refused.
    [[nodiscard]] CError* commit();
    // errno of the step that failed, 0 when none did or it had none.
    int getSystemError() const { return mSystemError ? mSystemError : mWriter.getSystemError(); }
    // The file replaced: the target, or the file its link names (as text:
    // the file is reached by its name's bytes, which need not be UTF-8).
    const CString& getTarget() const { return mTarget; }

    // Whether the file at `nativePath` (links followed) is one its owner
    // made write-protected, or one this process may not write; false when
    // there is none or it is a folder. Root counts as the owner: access()
    // would let root through, and the mode bits are the user's "keep this".
    static bool isWriteProtected(const char* nativePath);

    // What is at a name a writer is given.
    enum class EKind { kNone, kRegular, kFolder, kSpecial };
    // The name that writing `nativePath` replaces: links, a dangling one
    // too, are followed to the name they give (relative to the link's
    // folder). `resolved` gets it as NUL-terminated bytes, `info` its
    // lstat when something is there. 0, or ELOOP for too many links.
    static int resolveTarget(const char* nativePath, CByteBuffer& resolved, EKind& kind, struct stat& info);
    // Whether the rename may go ahead: nothing, a regular file or a folder
    // (which the rename refuses) is at `name` (not followed) in the open
    // `folder` (AT_FDCWD: the current one), looked at right before it.
    static bool isReplaceable(int folder, const char* name);
    // Gives the new file at `descriptor` the replaced file's mode, and as
    // root its owner and group (as editors and install do); best effort.
    static void takeAccessOf(int descriptor, const struct stat& replaced);

private:
    void discardTemp();

    CString mTarget;  // as text, for messages
    CString mTemp;
    std::string mTargetPath;  // the system's bytes
    std::string mTempPath;
    CFileWriter mWriter;
    bool mTempExists = false;
    int mSystemError = 0;
};

}  // namespace qor
