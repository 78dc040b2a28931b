/*
 * Loads "id;name" lines into two maps, one by name and one by id, hands out further ids from the
 * highest one seen, and writes the pairs back. The id map points at the keys of the name map, so
 * both are filled and emptied together. A caller that adds names runs open, getId and save in that
 * order, and the file held in between decides how save writes.
 */
#include "Core/CProfilerList.h"

#include <cstdlib>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CTextReader.h"
#include "Core/CTextWriter.h"

namespace qor {

CProfilerList::~CProfilerList() { delete mFile; }

CString CProfilerList::getPath() const {
    if (!mPath.isEmpty()) return mPath;
    const char* env = std::getenv(kPathVariable);
    return env ? CString(env) : CString();
}

CError* CProfilerList::noPath() const {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CProfilerList_getPath_NoPath No profiler list file set (%1 is empty).",
                       kPathVariable);
}

void CProfilerList::clear() {
    // The ids go first because their values point at keys that mNames owns.
    mIds.destroy();
    mNames.destroy();
    mHighestId = -1;
}

CError* CProfilerList::releaseFile() {
    CFileReader* file = mFile;
    // Forgotten before closing, so even a failed close leaves no file held; the reader is deleted
    // either way.
    mFile = nullptr;
    CError* err = file ? file->close() : nullptr;
    delete file;
    if (err) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

const CString* CProfilerList::findName(std::int32_t id) const {
    const auto* node = mIds.find(id);
    return node ? node->value : nullptr;
}

CError* CProfilerList::open(std::int32_t waitMs) {
    clear();
    // A file held from an earlier open is let go first.
    if (CError* err = releaseFile()) return CError::add(err, QOR_ERR_LOC);
    const CString path = getPath();
    if (path.isEmpty()) return CError::add(noPath(), QOR_ERR_LOC);

    mFile = new CFileReader();
    if (CError* err = mFile->open(path, true)) {
        // A close error is dropped here so that the caller gets the reason the open failed.
        CError::destroy(releaseFile());
        return CError::add(err, QOR_ERR_LOC);
    }
    bool locked = false;
    if (CError* err = mFile->lock(locked, waitMs, kLockPollMs)) {
        CError::destroy(releaseFile());
        return CError::add(err, QOR_ERR_LOC);
    }
    if (!locked) {
        if (CError* err = releaseFile()) return CError::add(err, QOR_ERR_LOC);
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_CProfilerList_open File was not locked.");
    }

    CTextReader reader;
    if (CError* err = reader.open(*mFile, false, CTextReader::kEncodingUTF8)) return CError::add(err, QOR_ERR_LOC);
    reader.setLineFeedsVisible(true);
    CString field;
    CString name;
    std::int32_t id = 0;
    std::int32_t fields = 0;
    for (;;) {
        const std::int32_t c = reader.readCharRaw();
        // A line ends at a line feed or at 0, the end of the text, so a last line without a line
        // feed is still stored.
        if (c != ';' && c != '\n' && c != 0) {
            field.appendCodePoint(c);
            continue;
        }
        // Blank lines leave `fields` at 0 and add nothing. For "7;abc", the semicolon sets id 7
        // and the line end sets the name; fields after the second are ignored.
        if (!field.isEmpty() || c == ';') {
            if (fields == 0)
                id = field.toInt(0);
            else if (fields == 1)
                name = field;
            ++fields;
        }
        if (c != ';') {
            if (fields > 0) {
                auto* named = mNames.findOrInsert(name);
                named->value = id;
                // Points into the node of mNames, so that node must stay in place while the id is
                // listed.
                mIds.findOrInsert(id)->value = &named->key;
                if (id > mHighestId) mHighestId = id;
            }
            name = CString::empty;
            fields = 0;
        }
        field = CString::empty;
        if (c == 0) break;
    }

    // Otherwise mFile stays set, which sends save through the locked file.
    if (waitMs < 0) {
        if (CError* err = releaseFile()) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

std::int32_t CProfilerList::getId(const CString& name) {
    if (const auto* node = mNames.find(name)) return node->value;
    // Gaps are not refilled: after ids 2 and 7 comes 8, and an empty list starts at -1 + 1 = 0.
    const std::int32_t id = mHighestId + 1;
    auto* named = mNames.findOrInsert(name);
    named->value = id;
    mIds.findOrInsert(id)->value = &named->key;
    mHighestId = id;
    return id;
}

CError* CProfilerList::save() {
    CTextWriter writer;
    if (mFile) {
        // The writer takes the locked descriptor; the emptied reader stays,
        // so a second save needs a new open.
        if (CError* err = writer.attach(*mFile)) return CError::add(err, QOR_ERR_LOC);
    } else {
        const CString path = getPath();
        if (path.isEmpty()) return CError::add(noPath(), QOR_ERR_LOC);
        if (CError* err = writer.open(path)) return CError::add(err, QOR_ERR_LOC);
    }
    for (const auto& entry : mIds) {
        CString line = CString::fromInt(entry.key);
        line += ";";
        line += *entry.value;
        if (CError* err = writer.writeLine(line, true)) return CError::add(err, QOR_ERR_LOC);
    }
    // Cut what an older, longer list left behind.
    if (CError* err = writer.close(true)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
