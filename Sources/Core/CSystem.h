#pragma once
// Process-wide system services, all static: message formatting for error
// records and log lines, the module location, paths, folders and files, the
// preferences folders and identifiers. Callable from any thread; the only
// state is the module location, written once at start-up.
#include <cstdint>
#include <initializer_list>

#include "Core/CByteBuffer.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CError;
class CStringList;

class CSystem {
public:
    CSystem() = delete;

    // Expands the placeholders of a message text: %1 to %9 take the argument
    // of that number (nothing when there are fewer arguments, or the pointer
    // is null), %% gives '%', and '%' before any other character vanishes
    // together with that character; a trailing lone '%' is dropped. The
    // result widens to 32-bit characters when a character above 255 arrives.
    static CString formatMessage(const CString& format, const CString* const* args, std::int32_t argCount);
    static CString formatMessage(const CString& format, std::initializer_list<const CString*> args) {
        return formatMessage(format, args.begin(), static_cast<std::int32_t>(args.size()));
    }

    // ---- Module location -------------------------------------------------
    // The module path is the plug-in bundle (or the file itself when it sits
    // in no bundle); the module folder is the folder around it, ending with
    // '/'. Both are set once at start-up and read from any thread after.

    // Locates the module that holds this code. When no loaded module can be
    // found the two strings stay as they were and an error is returned.
    [[nodiscard]] static CError* init();
    // The same for the module that holds `codeAddress`.
    [[nodiscard]] static CError* initFromAddress(const void* codeAddress);
    static const CString& getModulePath();
    static const CString& getModuleFolder();
    // init() only fills the folder while it is empty, so a host program (or
    // a test) can place the module's settings elsewhere before it runs.
    static void setModuleFolder(const CString& folder);

    // ---- Paths -----------------------------------------------------------
    // Paths use '/'; '\' is accepted everywhere and turned into '/' before
    // it reaches the system.

    // The UTF-8 form handed to system calls, NUL-terminated (the size counts
    // the terminator).
    static CByteBuffer getNativePath(const CString& path);
    // The working folder ending with '/'; empty when the system cannot say.
    static CString getCurrentFolder();
    // Relative paths are taken from the working folder; "/./" and "name/../"
    // are folded away, and ".." at the root stays at the root.
    static CString makeAbsolutePath(const CString& path);
    // Drops the blanks before the first separator, writes every run of '/'
    // or '\' as one '/', makes the path start at the root (or after a drive
    // name "X:"), and with `trailingSlash` ends it with '/'.
    static void normalizeFolderPath(CString& path, bool trailingSlash);

    // ---- Files and folders -----------------------------------------------
    // The empty path counts as existing.
    static bool fileExists(const CString& path);
    static bool folderExists(const CString& path);
    // Modification time in whole seconds; `seconds` is untouched on failure.
    static bool getFileTime(const CString& path, std::int64_t& seconds);
    // True when either file cannot be examined, or A is older than B.
    static bool isFileOlder(const CString& pathA, const CString& pathB);
    // Makes every missing folder of the path (mode 0755); folders made
    // before a failure stay.
    static bool createFolder(const CString& path);
    static bool removeFile(const CString& path);
    static bool removeFolder(const CString& path);
    static bool renameFile(const CString& oldPath, const CString& newPath);
    // The system's words for an errno value ("No space left on device"), for
    // messages a user reads; "unknown reason" for 0.
    static CString describeError(int error);

    // One entry of a collected file list, filed under its full path.
    struct CFileEntry {
        CString name;          // the entry's own name, without folder
        bool isFolder = false;
    };
    // Sorted by full path in string order.
    using CFileList = COrderedMap<CString, CFileEntry>;

    // Adds the regular files of `folder` (and with `recursive` those of its
    // subfolders, and with `collectFolders` the subfolders themselves) to
    // `list`. Names starting with '.' are skipped; links and other special
    // entries are neither files nor folders. Files must pass the filters.
    [[nodiscard]] static CError* collectFiles(const CString& folder, bool recursive, bool collectFolders,
                                              CFileList& list, const CStringList& include,
                                              const CStringList& exclude);
    // The name is lower-cased; refused when any exclude pattern matches,
    // else accepted when there are no include patterns or one matches.
    static bool matchFileFilters(const CString& name, const CStringList& include, const CStringList& exclude);
    // Lower-cased text after the last '.'; empty without a '.'.
    static CString getFileExtension(const CString& fileName);
    // Case-sensitive match of text[pos..] against the whole pattern: '*' any
    // run of characters (also none), '?' exactly one. Either string may be
    // 8-bit or 32-bit.
    static bool matchWildcard(const CString& text, const CString& pattern, std::int32_t pos = 0);

    // ---- Preferences ---------------------------------------------------------
    // Folders for settings, ending with '/': the user's own and the
    // machine-wide one; empty when none can be named.
    static CString getUserLibraryFolder();
    static CString getLocalLibraryFolder();

    // ---- Identifiers ---------------------------------------------------------
    // Reads the 32 hexadecimal digits of an 8-4-4-4-12 text (the separator
    // positions are not examined) into 16 bytes, in text order. The bytes
    // start zeroed; false for a text shorter than 36 characters or at the
    // first position that holds no digit.
    static bool parseUUID(const CString& text, std::uint8_t bytes[16]);
    // A new random (version 4) identifier in lower-case 8-4-4-4-12 form;
    // empty when the system has no randomness to give.
    static CString createUUID();

    // ---- Messages --------------------------------------------------------
    // There is no desktop to show notices on: both only log. askQuestion can
    // get no answer and so never picks the default button.
    static void showNotice(const CString& title, const CString& message, std::int32_t level);
    static bool askQuestion(const CString& title, const CString& message, const CString& defaultButton,
                            const CString& alternateButton);
    // The end of the road for a record nobody can pass on: logs every line,
    // frees it and nulls the pointer. Null is allowed.
    static void showError(CError*& error);
    // Command-line form: prints to standard output (when the first line is
    // not empty), frees, nulls.
    static void showErrorStdout(CError*& error);
    // All lines joined, each ended by a line feed; the record is freed and
    // the pointer nulled. Empty for null.
    static CString takeErrorText(CError*& error);
};

}  // namespace qor
