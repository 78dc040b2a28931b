/*
 * Gathers the framework's contact with the operating system: module location, path rewriting, file
 * and folder work, name filters, identifiers and the reporting of errors. Paths travel as CString
 * and become UTF-8 bytes with forward slashes in getNativePath just before a system call. The
 * module path and folder are file-wide state, filled by init and read through the getters without
 * a lock. Failures come back as false, an empty string or a CError, and the show and take
 * functions at the end consume such an error.
 */
#include "Core/CSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CStringList.h"
#include "Platform/ModulePath.h"
#include "Platform/PreferencesFolder.h"
#include "Platform/Uuid.h"

namespace qor {

// Replaces %1 to %9 with the matching argument. A number beyond argCount, or a null entry, yields
// no text. One digit is read, so "%12" is argument 1 followed by '2'. Inserted text is not scanned
// again, so a '%' inside an argument stays as it is.
CString CSystem::formatMessage(const CString& format, const CString* const* args, std::int32_t argCount) {
    CString result;
    const std::int32_t length = format.length();
    for (std::int32_t i = 0; i < length; ++i) {
        const std::int32_t c = format[i];
        if (c != '%') {
            result.appendCodePoint(c);
            continue;
        }
        if (i + 1 >= length) break;  // a lone trailing '%' is dropped
        const std::int32_t d = format[++i];
        if (d == '%') {
            result.appendChar('%');
        } else if (d >= '1' && d <= '9') {
            const std::int32_t n = d - '0';
            if (n <= argCount && args && args[n - 1]) result += *args[n - 1];
        }
        // '%' before anything else vanishes together with that character.
    }
    return result;
}

// ---- Module location ---------------------------------------------------------

namespace {

// The getters return references to these two strings, so a later init or setModuleFolder changes
// what a holder of such a reference sees.
CString sModulePath;
CString sModuleFolder;

// Any code of this module will do as the address dladdr looks up.
void moduleAnchor() {}

CString fromUTF8(const std::string& bytes) {
    CString text;
    text.assignUTF8(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return text;
}

bool isSeparator(std::int32_t c) { return c == '/' || c == '\\'; }

}  // namespace

CError* CSystem::init() {
    return initFromAddress(reinterpret_cast<const void*>(&moduleAnchor));
}

// If the module cannot be located, both strings keep their old values. The folder is derived just
// while it is still empty, so one given to setModuleFolder beforehand wins, and a repeated init
// renews the path but not the folder.
CError* CSystem::initFromAddress(const void* codeAddress) {
    std::string file;
    if (!platform::modulePathOf(codeAddress, file))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CSystem_init_BundleError Module bundle cannot be found."));
    sModulePath = fromUTF8(platform::bundlePathOf(file));
    if (sModuleFolder.isEmpty()) {
        const std::int32_t slash = sModulePath.findLast("/");
        // slash + 1 characters keep the separator: for "/a/b" the last slash is at 2 and the
        // folder becomes "/a/".
        if (slash >= 0) sModuleFolder = CString(sModulePath, 0, slash + 1);
    }
    return nullptr;
}

const CString& CSystem::getModulePath() { return sModulePath; }
const CString& CSystem::getModuleFolder() { return sModuleFolder; }
void CSystem::setModuleFolder(const CString& folder) { sModuleFolder = folder; }

// ---- Paths ---------------------------------------------------------------------

CByteBuffer CSystem::getNativePath(const CString& path) {
    CByteBuffer native;
    path.toUTF8(native);
    unsigned char* bytes = native.data();
    // Swapping single bytes cannot damage a character, because in UTF-8 every byte of a multi-byte
    // character is above 127.
    for (std::int32_t i = 0; i < native.size(); ++i)
        if (bytes[i] == '\\') bytes[i] = '/';
    return native;
}

CString CSystem::getCurrentFolder() {
    // Deep working folders need more than the usual 1025 bytes: grow and retry.
    std::size_t room = 1025;
    CString folder;
    for (;;) {
        char* buffer = static_cast<char*>(CQorMemAllocator::alloc(room));
        if (::getcwd(buffer, room)) {
            folder.assignUTF8(buffer);
            CQorMemAllocator::free(buffer);
            break;
        }
        // errno is saved before the buffer is freed, since that call may overwrite it.
        const int reason = errno;
        CQorMemAllocator::free(buffer);
        // Just ERANGE, a buffer too small, is worth another try. The room goes 1025, 4100, 16400
        // and so on; 1049600 is the first size above 2^20 and therefore the last attempt.
        if (reason != ERANGE || room > (1u << 20)) return CString();
        room *= 4;
    }
    // makeAbsolutePath appends a relative path directly, so the folder must end in a slash; the
    // root already does.
    if (!folder.isEmpty() && folder[folder.length() - 1] != '/') folder.appendChar('/');
    return folder;
}

// Works on the text alone: nothing has to exist and links are not resolved. An empty path stays
// empty instead of becoming the current folder.
CString CSystem::makeAbsolutePath(const CString& path) {
    if (path.isEmpty()) return CString();
    CString text;
    if (isSeparator(path[0])) {
        text = path;
    } else {
        text = getCurrentFolder();
        text += path;
    }
    text.replaceAll("\\", "/");
    // In "/a/./b" the match is at 2, and removing 2 characters from 3 gives "/a/b". This pass has
    // to precede the next one, or "/../" would take a "." for the name it cancels.
    for (std::int32_t d = text.find("/./"); d >= 0; d = text.find("/./")) text.replace(d + 1, 2, "");
    // In "/a/b/../c" the match is at 4 and the slash before it at 2, so 5 characters from index 3
    // go, leaving "/a/c". The search restarts from the front because a removal can bring a new
    // "/../" together.
    for (std::int32_t c = text.find("/../"); c >= 0; c = text.find("/../")) {
        const std::int32_t slash = c > 0 ? text.findLast("/", c - 1) : -1;
        if (slash >= 0)
            text.replace(slash + 1, c + 4 - (slash + 1), "");  // "name/../" goes
        else if (c == 0)
            text.replace(1, 3, "");  // nothing above the root: stay there
        else
            text.replace(0, c + 4, "");  // a relative first name and its "/../"
    }
    return text;
}

// Turns both separators into '/', folds runs of them into one and drops every space before the
// first separator. With trailingSlash, "C:a\\b" becomes "C:/a/b/", and a plain "a/b" becomes
// "/a/b/".
void CSystem::normalizeFolderPath(CString& path, bool trailingSlash) {
    CString out;
    bool separatorWritten = false;
    bool lastWasSeparator = false;
    std::int32_t colon = -1;
    for (std::int32_t i = 0; i < path.length(); ++i) {
        const std::int32_t c = path[i];
        if (c == ' ' && !separatorWritten) continue;
        if (isSeparator(c)) {
            if (!lastWasSeparator) out.appendChar('/');
            separatorWritten = lastWasSeparator = true;
            continue;
        }
        lastWasSeparator = false;
        // The position is taken in the output, since dropped spaces and folded separators shift it
        // against the input. The last colon counts.
        if (c == ':') colon = out.length();
        out.appendCodePoint(c);
    }
    if (out.isEmpty()) out = "/";
    // A path with a colon gets its slash behind the colon, so it must not also receive one in
    // front.
    if (colon >= 0) {
        if (colon == out.length() - 1)
            out.appendChar('/');
        else if (out[colon + 1] != '/')
            out.replace(colon + 1, 0, "/");
    } else if (out[0] != '/') {
        out.replace(0, 0, "/");
    }
    if (trailingSlash && out[out.length() - 1] != '/') out.appendChar('/');
    path = std::move(out);
}

// ---- Files and folders -----------------------------------------------------------

namespace {

// The pointer belongs to the buffer. With a temporary from getNativePath it is valid until the end
// of the full expression, so it must be used within the same call and not stored.
const char* nativeText(const CByteBuffer& native) { return reinterpret_cast<const char*>(native.data()); }

}  // namespace

// An empty path counts as existing. Folders pass this test too, as it asks for mere existence.
bool CSystem::fileExists(const CString& path) {
    if (path.isEmpty()) return true;
    return ::access(nativeText(getNativePath(path)), F_OK) == 0;
}

// Existence is tested by opening, so a folder that this process may not read is reported as
// absent.
bool CSystem::folderExists(const CString& path) {
    if (path.isEmpty()) return true;
    DIR* dir = ::opendir(nativeText(getNativePath(path)));
    if (!dir) return false;
    ::closedir(dir);
    return true;
}

// On failure the output is left untouched. Links are followed, so the time is that of the target,
// in whole seconds.
bool CSystem::getFileTime(const CString& path, std::int64_t& seconds) {
    struct stat info {};
    if (::stat(nativeText(getNativePath(path)), &info) != 0) return false;
    seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    return true;
}

bool CSystem::isFileOlder(const CString& pathA, const CString& pathB) {
    std::int64_t a = 0;
    std::int64_t b = 0;
    // When either time is unavailable the answer is true, as though A were out of date. Equal
    // seconds give false.
    if (!getFileTime(pathA, a) || !getFileTime(pathB, b)) return true;
    return a < b;
}

// Creates each missing level from the front, growing the built path piece by piece. For "/a/b" it
// tests "/a", then "/a/b". Levels already made remain if a later one fails.
bool CSystem::createFolder(const CString& path) {
    if (path.isEmpty()) return false;
    CString built;
    const std::int32_t n = path.length();
    std::int32_t start = 0;
    while (start <= n) {
        std::int32_t end = start;
        while (end < n && !isSeparator(path[end])) ++end;
        if (end == start) {
            // A leading separator, or two that meet.
            if (end < n) built.appendChar('/');
            start = end + 1;
            continue;
        }
        built += CString(path, start, end - start);
        // A piece ending in a colon gets its slash before the existence test, so "C:/" is tested
        // and not "C:"; the slash is then not added again below.
        const bool drive = path[end - 1] == ':';
        if (drive) built.appendChar('/');
        if (!folderExists(built)) {
            // Another thread may make the same folder at the same moment.
            if (::mkdir(nativeText(getNativePath(built)), 0755) != 0 && !(errno == EEXIST && folderExists(built)))
                return false;
        }
        if (!drive) built.appendChar('/');
        start = end + 1;
    }
    return true;
}

bool CSystem::removeFile(const CString& path) { return ::remove(nativeText(getNativePath(path))) == 0; }

// The system call removes a directory only when it is empty, so its contents must be deleted
// first.
bool CSystem::removeFolder(const CString& path) { return ::remove(nativeText(getNativePath(path))) == 0; }

// An existing file at the new path is replaced. The move fails between different file systems.
bool CSystem::renameFile(const CString& oldPath, const CString& newPath) {
    return ::rename(nativeText(getNativePath(oldPath)), nativeText(getNativePath(newPath))) == 0;
}

CString CSystem::describeError(int error) {
    if (error == 0) return CString("unknown reason");
    char buffer[256];
    // The GNU form may answer with its own static text instead of the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    CString out;
    out.assignUTF8(text ? text : "unknown reason");
    return out;
}

namespace {

enum class EntryKind { kFile, kFolder, kOther };

// Only the exact types count: a link (even to a file or folder), a socket or
// a device is neither. Where the file system does not say, ask it directly,
// without following links.
EntryKind kindOf(const dirent* entry, const CString& fullPath) {
    switch (entry->d_type) {
        case DT_REG:
            return EntryKind::kFile;
        case DT_DIR:
            return EntryKind::kFolder;
        case DT_UNKNOWN: {
            struct stat info {};
            // The full path is needed, as the entry's bare name would be looked up in the working
            // folder.
            if (::lstat(nativeText(CSystem::getNativePath(fullPath)), &info) != 0) return EntryKind::kOther;
            if (S_ISREG(info.st_mode)) return EntryKind::kFile;
            if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
            return EntryKind::kOther;
        }
        default:
            return EntryKind::kOther;
    }
}

}  // namespace

// Walks the folder depth first and enters each hit in the list under its full path. The filters
// apply to file names, not to folders, and subfolders are recorded just when both flags are set.
// Entries found before an error stay in the list.
CError* CSystem::collectFiles(const CString& folder, bool recursive, bool collectFolders, CFileList& list,
                              const CStringList& include, const CStringList& exclude) {
    CString base = folder.isEmpty() ? CString("./") : folder;
    if (!isSeparator(base[base.length() - 1])) base.appendChar('/');

    DIR* dir = ::opendir(nativeText(getNativePath(base)));
    if (!dir)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened"), base);

    CError* error = nullptr;
    CString name;
    while (const dirent* entry = ::readdir(dir)) {
        name.assignUTF8(entry->d_name);
        // Besides hidden entries this skips "." and "..", which would otherwise make the recursion
        // run in circles or climb out of the folder.
        if (name.isEmpty() || name[0] == '.') continue;
        CString fullPath(base);
        fullPath += name;
        switch (kindOf(entry, fullPath)) {
            case EntryKind::kFile:
                if (matchFileFilters(name, include, exclude)) {
                    CFileList::Node* node = list.findOrInsert(fullPath);
                    node->value.name = name;
                    node->value.isFolder = false;
                }
                break;
            case EntryKind::kFolder:
                if (!recursive) break;
                if (collectFolders) {
                    CFileList::Node* node = list.findOrInsert(fullPath);
                    node->value.name = name;
                    node->value.isFolder = true;
                }
                fullPath.appendChar('/');
                // This folder's handle stays open during the descent, so each level of depth holds
                // one more.
                error = collectFiles(fullPath, true, collectFolders, list, include, exclude);
                if (error) error = CError::add(error, QOR_ERR_LOC);
                break;
            case EntryKind::kOther:
                break;
        }
        // The break inside the switch leaves just the switch; this one ends the loop, so the
        // handle is still closed below.
        if (error) break;
    }
    ::closedir(dir);
    return error;
}

// Exclusion is tested first and wins over inclusion; an empty include list admits every remaining
// name. The name is lower-cased but the patterns are not, so they must be given in lower case.
bool CSystem::matchFileFilters(const CString& name, const CStringList& include, const CStringList& exclude) {
    const CString lower = name.toLower();
    for (const CString* pattern : exclude)
        if (pattern && matchWildcard(lower, *pattern, 0)) return false;
    if (include.count() == 0) return true;
    for (const CString* pattern : include)
        if (pattern && matchWildcard(lower, *pattern, 0)) return true;
    return false;
}

// The result has no dot and is in lower case: "A.Tar.GZ" gives "gz". A name without a dot, or
// ending in one, gives an empty string.
CString CSystem::getFileExtension(const CString& fileName) {
    const std::int32_t dot = fileName.findLast(".");
    if (dot < 0) return CString();
    return CString(fileName, dot + 1, -1).toLower();
}

// The pattern must cover the text from pos to its end, not just a part of it. '?' stands for
// exactly one character, '*' for any run, including none. pos may equal the length, leaving an
// empty rest.
bool CSystem::matchWildcard(const CString& text, const CString& pattern, std::int32_t pos) {
    // Greedy scan that only ever returns to the most recent '*': the same
    // answers as trying every split, in time proportional to text × pattern
    // at worst instead of exponential in the number of stars.
    const std::int32_t n = text.length();
    const std::int32_t m = pattern.length();
    if (pos < 0 || pos > n) return false;
    std::int32_t t = pos;
    std::int32_t p = 0;
    std::int32_t starPattern = -1;  // pattern index just after the last '*'
    std::int32_t starText = 0;      // where that '*' stopped swallowing
    while (t < n) {
        if (p < m && pattern[p] == '*') {
            while (p < m && pattern[p] == '*') ++p;
            if (p == m) return true;
            starPattern = p;
            starText = t;
        } else if (p < m && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starPattern >= 0) {
            // Lets the last '*' swallow one more character and retries what follows it. For "aab"
            // against "*ab", 'b' fails at text index 1; the scan resumes there with pattern index
            // 1 and then matches to the end.
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < m && pattern[p] == '*') ++p;
    return p == m;
}

// ---- Preferences -------------------------------------------------------------------

CString CSystem::getUserLibraryFolder() { return fromUTF8(platform::userPreferencesFolder()); }

CString CSystem::getLocalLibraryFolder() { return fromUTF8(platform::localPreferencesFolder()); }

// ---- Identifiers -------------------------------------------------------------------

bool CSystem::parseUUID(const CString& text, std::uint8_t bytes[16]) {
    // The array is cleared first, but a bad digit further on leaves the bytes before it filled, so
    // the result counts only when true is returned.
    for (int i = 0; i < 16; ++i) bytes[i] = 0;
    if (text.length() < 36) return false;
    std::int32_t digit = 0;
    for (std::int32_t at = 0; at < 36; ++at) {
        // The four separator positions are skipped whatever they hold, and text after the first 36
        // characters is ignored.
        if (at == 8 || at == 13 || at == 18 || at == 23) continue;
        const std::int32_t c = text[at];
        std::int32_t value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else
            return false;
        std::uint8_t& byte = bytes[digit / 2];
        // The even digit sets the high half and the odd one fills the low half: "3f" gives 0x30,
        // then 0x3f.
        byte = static_cast<std::uint8_t>((digit % 2 == 0) ? (value << 4) : (byte | value));
        ++digit;
    }
    return true;
}

CString CSystem::createUUID() {
    std::uint8_t bytes[16];
    if (!platform::randomUuid(bytes)) return CString();
    // 36 characters and the terminating 0.
    char text[37];
    platform::formatUuid(bytes, text);
    return CString(text);
}

// ---- Messages ------------------------------------------------------------------------

namespace {

void logText(const CString& text) {
    CByteBuffer utf8;
    text.toUTF8(utf8);
    // The conversion ends with a 0, so the bytes can be passed on as C text.
    CConsole::print(reinterpret_cast<const char*>(utf8.data()), true);
}

}  // namespace

void CSystem::showNotice(const CString& title, const CString& message, std::int32_t level) {
    (void)level;
    CString line(title);
    line += ": ";
    line += message;
    logText(line);
}

// The question is just logged and no reply is awaited, so the answer is always false.
bool CSystem::askQuestion(const CString& title, const CString& message, const CString& defaultButton,
                          const CString& alternateButton) {
    (void)defaultButton;
    (void)alternateButton;
    showNotice(title, message, 0);
    return false;
}

// Consumes the error: it is destroyed and the caller's pointer set to null, so a second call does
// nothing.
void CSystem::showError(CError*& error) {
    if (!error) return;
    CError::print(error);
    CError::destroy(error);
    error = nullptr;
}

void CSystem::showErrorStdout(CError*& error) {
    if (!error) return;
    // An error whose first line is missing or empty prints nothing, but is destroyed all the same.
    if (error->lineCount() > 0 && !error->line(0).isEmpty()) CError::printToStdout(error);
    CError::destroy(error);
    error = nullptr;
}

CString CSystem::takeErrorText(CError*& error) {
    if (!error) return CString();
    // The text has to be fetched before the error is destroyed.
    CString text = CError::getText(error);
    CError::destroy(error);
    error = nullptr;
    return text;
}

}  // namespace qor
