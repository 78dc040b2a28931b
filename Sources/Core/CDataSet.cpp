#include "Core/CDataSet.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputBufStream.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {

namespace {

const char* pathOf(const CByteBuffer& utf8) { return reinterpret_cast<const char*>(utf8.data()); }

// Names the temporary files of this process apart.
std::atomic<std::uint32_t> sTempCounter{0};

}  // namespace

CDataSet::~CDataSet() = default;

CError* CDataSet::load(const CString& name) {
    CResourceReader reader;
    if (CError* err = reader.open(name)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = read(reader)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CDataSet::loadFromMemory(const CByteBuffer& buffer) {
    CMemoryReader reader(buffer.data(), buffer.size());
    if (CError* err = read(reader)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CDataSet::saveToFile(const CString& name) const {
    if (name == "*" || name == "*e") {
        if (CError* err = writeToFile(name, -1, false)) return CError::add(err, QOR_ERR_LOC);
        return nullptr;
    }
    CString target = name;
    target.replaceAll("\\", "/");
    CByteBuffer targetPath;
    target.toUTF8(targetPath);
    // Renaming over a symbolic link would replace the link, not its file.
    struct stat info {};
    if (::lstat(pathOf(targetPath), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(pathOf(targetPath), nullptr)) {
            target.assignUTF8(real);
            std::free(real);
            target.toUTF8(targetPath);
        }
    }
    // A replaced file keeps its permissions.
    const int mode = ::stat(pathOf(targetPath), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;

    CString temp(target, ".tmp-");
    temp += CString::fromInt(static_cast<std::int32_t>(::getpid()));
    temp += "-";
    temp += CString::fromInt64(sTempCounter.fetch_add(1, std::memory_order_relaxed));
    CByteBuffer tempPath;
    temp.toUTF8(tempPath);

    CError* err = writeToFile(temp, mode, true);
    if (!err && ::rename(pathOf(tempPath), pathOf(targetPath)) != 0) {
        const int error = errno;
        err = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                          "@qorstr_CDataSet_saveToFile_RenameError Unable to replace file '%1' (error %2).", target,
                          CString::fromInt(error));
    } else if (err) {
        err = CError::add(err, QOR_ERR_LOC);
    }
    if (err) ::unlink(pathOf(tempPath));
    return err;
}

CError* CDataSet::writeToFile(const CString& name, int mode, bool durable) const {
    CFileWriter writer;
    if (CError* err = writer.open(name, false)) return CError::add(err, QOR_ERR_LOC);
    // Best effort: a file that cannot take the old permissions still gets written.
    if (mode >= 0) (void)::fchmod(writer.getDescriptor(), static_cast<mode_t>(mode));
    {
        COutputBufStream buffered;
        if (CError* err = buffered.open(writer)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = write(buffered)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = buffered.flush()) return CError::add(err, QOR_ERR_LOC);
    }
    if (durable) {
        if (CError* err = writer.flush()) return CError::add(err, QOR_ERR_LOC);
    }
    if (CError* err = writer.close()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CDataSet::saveToBuffer(CByteBuffer& buffer) const {
    CWriteSeqBuffer sequence;
    if (CError* err = write(sequence)) return CError::add(err, QOR_ERR_LOC);
    sequence.moveToBuffer(buffer);
    return nullptr;
}

}  // namespace qor
