#include "CHostFileJob.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <map>
#include <memory>

#include "CHostParamSetter.h"
#include "CHostProfile.h"
#include "CHostPlugin.h"
#include "CHostText.h"
#include "CInterruptCleanup.h"
#include "CLevelMeter.h"
#include "CMeterTap.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "Audio/SampleGuard.h"
#include "Core/CByteBuffer.h"
#include "Core/Application.h"
#include "Core/CClassicLocale.h"
#include "Core/CError.h"
#include "Core/CFileReplacer.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Other/CWaveFile.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The dither of integer output, started from the same seed in every run, so
// that the same file and settings give the same bytes every time.
class CFixedDitherSeeds {
public:
    CFixedDitherSeeds() {
        qor::initRandomSeedSource(mSource);
        mSource.seed = 0x2545F4914F6CDD1Dull;
    }
    ~CFixedDitherSeeds() { qor::releaseRandomSeedSource(mSource); }
    CFixedDitherSeeds(const CFixedDitherSeeds&) = delete;
    CFixedDitherSeeds& operator=(const CFixedDitherSeeds&) = delete;
    qor::CRandomSeedSource* get() { return &mSource; }

private:
    qor::CRandomSeedSource mSource;
};

// The name the framework's file classes open for a file this job opened by
// its bytes: they take names as UTF-8 text, which a Linux name need not be.
std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

qor::CString pathText(const std::string& path) {
    qor::CString text;
    text.assignUTF8(path.c_str(), static_cast<std::int32_t>(path.size()));
    return text;
}

// An input opened by its name's bytes, for the sample-file reader.
class CInputFile {
public:
    CInputFile() = default;
    ~CInputFile() {
        if (mDescriptor >= 0) ::close(mDescriptor);
    }
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;
    // 0 or errno.
    int open(const std::string& path) {
        mDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return mDescriptor < 0 ? errno : 0;
    }
    std::string readerPath() const { return descriptorPath(mDescriptor); }

private:
    int mDescriptor = -1;
};

// The record's first line (its message), freed. The hidden temporary name
// reads as the file the user asked for, and an error number as the
// system's reason.
std::string messageOf(qor::CError* error, const std::string& hidden = {}, const std::string& shownAs = {}) {
    qor::CString text;
    qor::CError::takeText(error, text, false);
    qor::CByteBuffer bytes;
    text.trim().toUTF8(bytes);
    std::string message =
        bytes.size() > 1 ? std::string(reinterpret_cast<const char*>(bytes.data())) : std::string("unknown error");
    for (std::size_t at = hidden.empty() ? std::string::npos : message.find(hidden); at != std::string::npos;
         at = message.find(hidden, at + shownAs.size()))
        message.replace(at, hidden.size(), shownAs);
    const std::string tag = "(error ";
    for (std::size_t at = message.find(tag); at != std::string::npos; at = message.find(tag, at + 1)) {
        std::size_t end = at + tag.size();
        int number = 0;
        while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end])) && number < 100000)
            number = number * 10 + (message[end++] - '0');
        if (end == at + tag.size() || end >= message.size() || message[end] != ')') continue;
        message.replace(at + 1, end - at - 1, std::strerror(number));
    }
    return message;
}

std::string systemReason(int number) { return std::strerror(number); }

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Refuses, before anything is processed, an input that cannot be read.
bool checkInput(const std::string& input, std::string& error) {
    const std::string shown = shownName(input);
    struct stat in{};
    if (::stat(input.c_str(), &in) != 0) {
        error = "cannot read " + shown + ": " + systemReason(errno);
        return false;
    }
    if (S_ISDIR(in.st_mode)) {
        error = "cannot read " + shown + ": it is a folder, not a sample file";
        return false;
    }
    if (::access(input.c_str(), R_OK) != 0) {
        error = "cannot read " + shown + ": " + systemReason(errno);
        return false;
    }
    return true;
}

// The file that writing `path` replaces: links followed.
struct CTarget {
    std::string path;
    bool exists = false;
    struct stat info{};
};

// Which file a name is, or would be once written (links followed): its
// device and inode when it exists, else its folder's and its name there,
// so that every spelling of one name compares equal.
struct CIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // empty when the file exists
    bool operator==(const CIdentity&) const = default;
};

bool identityOf(const std::string& path, CIdentity& identity) {
    qor::CByteBuffer resolved;
    qor::CFileReplacer::EKind kind = qor::CFileReplacer::EKind::kNone;
    struct stat info{};
    if (qor::CFileReplacer::resolveTarget(path.c_str(), resolved, kind, info) != 0) return false;
    const std::string target = reinterpret_cast<const char*>(resolved.data());
    if (kind == qor::CFileReplacer::EKind::kNone) {
        if (::stat(folderOf(target).c_str(), &info) != 0) return false;
        const std::size_t slash = target.find_last_of('/');
        identity.name = slash == std::string::npos ? target : target.substr(slash + 1);
    }
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return true;
}

// Whether the names `a` and `b` are one file, or would be once written.
bool sameFile(const std::string& a, const std::string& b) {
    CIdentity first, second;
    return identityOf(a, first) && identityOf(b, second) && first == second;
}

// The longest name, in bytes, the file system of `folder` takes.
std::size_t nameLimitOf(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// Refuses, before anything is processed or --generate writes IN, an output
// that is a folder, not a regular file (a device, FIFO or socket is never
// replaced), the input itself under another name, a write-protected file or
// in a folder that takes no new files. `target` gets the file to replace.
bool checkOutput(const std::string& input, const std::string& output, CTarget& target, std::string& error) {
    const std::string shown = shownName(output);
    using EKind = qor::CFileReplacer::EKind;
    qor::CByteBuffer resolved;
    EKind kind = EKind::kNone;
    if (const int number = qor::CFileReplacer::resolveTarget(output.c_str(), resolved, kind, target.info)) {
        error = "cannot write " + shown + ": " + systemReason(number);
        return false;
    }
    target.path = reinterpret_cast<const char*>(resolved.data());
    target.exists = kind != EKind::kNone;
    if (kind == EKind::kFolder || (!output.empty() && output.back() == '/')) {
        error = "cannot write " + shown + ": it is a folder; give the output a file name";
        return false;
    }
    if (kind == EKind::kSpecial) {
        error = "cannot write " + shown +
                ": it is not a regular file (a device, FIFO or socket is never replaced); give the output a file name";
        return false;
    }
    if (sameFile(output, input)) {
        error = "cannot write " + shown + ": it is the input file " + shownName(input) +
                " (writing it would destroy the input); give another output name";
        return false;
    }
    if (target.exists && qor::CFileReplacer::isWriteProtected(target.path.c_str())) {
        error = "cannot write " + shown + ": the file is write-protected";
        return false;
    }
    const std::string folder = folderOf(target.path);
    // The rename would fail only once everything is processed.
    const std::size_t slash = target.path.find_last_of('/');
    const std::size_t nameBytes = target.path.size() - (slash == std::string::npos ? 0 : slash + 1);
    if (nameBytes > nameLimitOf(folder)) {
        error = "cannot write " + shown + ": " + systemReason(ENAMETOOLONG);
        return false;
    }
    struct stat dir{};
    if (::stat(folder.c_str(), &dir) != 0) {
        error = "cannot write " + shown + ": folder " + shownName(folder) + ": " + systemReason(errno);
        return false;
    }
    if (!S_ISDIR(dir.st_mode)) {
        error = "cannot write " + shown + ": " + shownName(folder) + " is not a folder";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write " + shown + ": folder " + shownName(folder) + " takes no new files (" +
                systemReason(errno) + ")";
        return false;
    }
    return true;
}

// The plug-in appends its log to QOR_LOG_FILE: never to IN or OUT.
bool checkLogFile(const std::string& input, const std::string& output, std::string& error) {
    const char* log = std::getenv("QOR_LOG_FILE");
    if (!log || !log[0]) return true;
    const bool isInput = sameFile(input, log);
    if (!isInput && !sameFile(output, log)) return true;
    error = std::string("QOR_LOG_FILE names ") + (isInput ? "the input " : "the output ") +
            shownName(log) + " (the log would be written into it); give the log another file";
    return false;
}

SpeakerArrangement arrangementOf(int channels) {
    switch (channels) {
        case 1: return SpeakerArr::kMono;
        case 2: return SpeakerArr::kStereo;
        default: return 0;
    }
}

double toDb(double x) { return CLevelMeter::toDb(x); }

// No "-0.00" for a level that rounds to 0 dB.
double shownDb(double db) { return std::fabs(db) < 0.005 ? 0.0 : db; }

// The plug-in's input, output and gain-reduction meters, by source name.
const std::vector<std::string> kTappedSources = {"plugin.modMain.meter-in", "plugin.modMain.meter-out",
                                                 "plugin.modMain.meter-gr"};

// The hidden temporary name of a file about to be written,
// ".<name>.<tag>.part" with <name> cut so that it fits wherever the name
// does: what comes before the tag, the same for every process. The tag is
// the pid, with "-<n>" added when a live job of another pid namespace
// holds that name.
constexpr std::size_t kTagRoom = 13;  // digits of the largest pid, "-" and two more
constexpr int kTagAttempts = 100;
std::string temporaryStem(const std::string& name, std::size_t nameLimit) {
    const std::size_t fixed = kTagRoom + std::strlen("..") + std::strlen(".part");
    return "." + name.substr(0, nameLimit > fixed ? nameLimit - fixed : 1) + ".";
}

// Tests stop the job at a named point (QOR_TEST_STOP_AT) to act on it there
// without a race: "named" as its temporary output gets its name, before
// the interrupt handler knows of it; "temporary" once that output is locked,
// named and known; "renamed" right after the output took its name.
void stopForTestsAt(const char* point) {
    const char* at = std::getenv("QOR_TEST_STOP_AT");
    if (at && std::strcmp(at, point) == 0) ::raise(SIGSTOP);
}

// A whole-file lock of the open file description, not of the process: the
// writer's own descriptors on the file never release it, and it holds
// across pid namespaces, machines (NFS v4) and a pid used again. A read
// lock on the file succeeds only when no job holds its write lock.
bool lockWhole(int descriptor, short type) {
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

// The output under its temporary name in the folder of the file it
// replaces (links followed), removed unless the job got to the rename, also
// when the program is interrupted. The job holds a write lock on it from
// before it has a name until the job ends, so a temporary nobody holds
// locked is abandoned. Folder and files are reached by their names' bytes.
class CTemporaryFile {
public:
    CTemporaryFile() = default;
    ~CTemporaryFile() {
        if (!mName.empty()) {
            ::unlinkat(mFolder, mName.c_str(), 0);
            CInterruptCleanup::untrack();
        }
        if (mDescriptor >= 0) ::close(mDescriptor);
        if (mFolder >= 0) ::close(mFolder);
    }
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;

    // Creates the temporary for `target` (links already followed); it takes
    // the mode of `replaced`, and as root its owner and group, when that is
    // not null. Abandoned temporaries of the same target (kill -9, a power
    // cut) are removed first. False with the system's reason.
    bool create(const std::string& target, const struct stat* replaced, std::string& reason) {
        const std::size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        mTarget = slash == std::string::npos ? target : target.substr(slash + 1);
        mFolderName = folder;
        mFolder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (mFolder < 0) return reason = std::strerror(errno), false;
        const std::string stem = temporaryStem(mTarget, nameLimitOf(folder));
        removeAbandoned(stem);
        // Unnamed until it is locked and private, so no other job ever sees
        // it unlocked; file systems without unnamed files get it named, and
        // locked right after.
        mDescriptor = ::openat(mFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        const bool unnamed = mDescriptor >= 0;
        for (int attempt = 0; attempt < kTagAttempts && mName.empty(); ++attempt) {
            const std::string name = stem + std::to_string(::getpid()) +
                                     (attempt ? "-" + std::to_string(attempt + 1) : std::string()) + ".part";
            int error = 0;
            const CInterruptCleanup::CHeld held;
            // A file system without locks takes none from any job: nobody
            // removes the file as abandoned, so it is written unlocked.
            if (unnamed) {
                if (attempt == 0) {
                    (void)lockWhole(mDescriptor, F_WRLCK);
                    if (replaced) qor::CFileReplacer::takeAccessOf(mDescriptor, *replaced);
                }
                if (::linkat(AT_FDCWD, descriptorPath(mDescriptor).c_str(), mFolder, name.c_str(),
                             AT_SYMLINK_FOLLOW) != 0)
                    error = errno;
            } else {
                mDescriptor = ::openat(mFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (mDescriptor < 0) {
                    error = errno;
                } else {
                    (void)lockWhole(mDescriptor, F_WRLCK);
                    if (replaced) qor::CFileReplacer::takeAccessOf(mDescriptor, *replaced);
                }
            }
            if (error == EEXIST) continue;  // a live job of another pid namespace with our pid
            if (error) return reason = std::strerror(error), false;
            mName = name;
            stopForTestsAt("named");
            CInterruptCleanup::track(folder + "/" + name);
        }
        if (mName.empty()) return reason = std::strerror(EEXIST), false;
        return true;
    }
    // Where the sample-file writer writes it.
    std::string writerPath() const { return descriptorPath(mDescriptor); }
    // Renamed over the target, unless something other than a regular file
    // took its name meanwhile; false with the reason.
    bool commit(std::string& reason) {
        if (!qor::CFileReplacer::isReplaceable(mFolder, mTarget.c_str()))
            return reason = "it is no longer a regular file", false;
        CInterruptCleanup::renaming(mTarget, true);
        if (::renameat(mFolder, mName.c_str(), mFolder, mTarget.c_str()) != 0) {
            reason = std::strerror(errno);
            CInterruptCleanup::renamed(false);
            return false;
        }
        stopForTestsAt("renamed");
        CInterruptCleanup::renamed(true);
        mName.clear();
        return true;
    }
    // Renamed to the target only when no file has that name, even one put
    // there while the job ran; false with the system's reason (EEXIST in
    // `error` then).
    bool commitNew(std::string& reason, int& error) {
        CInterruptCleanup::renaming(mFolderName + "/" + mTarget, false);
        error = ::renameat2(mFolder, mName.c_str(), mFolder, mTarget.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        // A file system without the flag: a new link fails on any name.
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
            error = ::linkat(mFolder, mName.c_str(), mFolder, mTarget.c_str(), 0) == 0 ? 0 : errno;
            if (error == 0) ::unlinkat(mFolder, mName.c_str(), 0);
        }
        CInterruptCleanup::renamed(error == 0);
        if (error != 0) return reason = std::strerror(error), false;
        mName.clear();
        return true;
    }

private:
    // ".<name>.<tag>.part" regular files that no job holds locked.
    void removeAbandoned(const std::string& stem) {
        const int listing = ::openat(mFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) return;
        DIR* entries = ::fdopendir(listing);
        if (!entries) return (void)::close(listing);
        const std::string suffix = ".part";
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name.size() <= stem.size() + suffix.size() || name.compare(0, stem.size(), stem) != 0 ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string tag = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
            if (tag.size() > kTagRoom || tag.find_first_not_of("0123456789-") != std::string::npos) continue;
            // A file we may not read is left alone: its lock cannot be tried.
            const int file = ::openat(mFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (file < 0) continue;
            struct stat held{}, named{};
            // Still the file listed, when its lock was taken: a job that
            // renamed it away and another that made a new one under the name
            // meanwhile keep theirs.
            if (::fstat(file, &held) == 0 && S_ISREG(held.st_mode) && lockWhole(file, F_RDLCK) &&
                ::fstatat(mFolder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == held.st_dev && named.st_ino == held.st_ino)
                ::unlinkat(mFolder, name.c_str(), 0);
            ::close(file);
        }
        ::closedir(entries);
    }

    int mFolder = -1;
    int mDescriptor = -1;
    std::string mFolderName;
    std::string mTarget;  // the name in the folder
    std::string mName;    // the temporary's, while it has it
};

// Each tapped source's extreme over the current second: the deepest
// reduction, the loudest level, over channels and records. A second
// without a reading repeats the second before.
struct CTapColumns {
    std::map<std::string, double> level;  // linear
    std::map<std::string, double> last;
    // A drain's readings: each carries its records' extremes since the
    // drain before, so a second needs one drain, not one per block.
    void take(const std::vector<CMeterTap::CReading>& readings) {
        for (const auto& r : readings) {
            const bool gr = r.source == kTappedSources[2];
            const double extreme = gr ? r.lowest : r.highest;
            auto [it, added] = level.emplace(r.source, extreme);
            if (!added) it->second = gr ? std::min(it->second, extreme) : std::max(it->second, extreme);
        }
    }
    // The second's value of `source` (false when there never was one);
    // call endSecond after the last source.
    bool value(const std::string& source, double& out) const {
        const auto it = level.find(source);
        if (it != level.end()) return out = it->second, true;
        const auto before = last.find(source);
        if (before != last.end()) return out = before->second, true;
        return false;
    }
    void endSecond() {
        for (const auto& [source, value] : level) last[source] = value;
        level.clear();
    }
};

std::string existsText(const std::string& path) {
    return "--generate writes a new test file, and " + path +
           " exists: it is left as it is; give a name where no file is";
}

// The writer writes RIFF/WAVE (RF64 when large): another type's name
// would hold WAV content. A name without an extension is taken.
bool checkOutputType(const std::string& output, std::string& error) {
    const std::size_t slash = output.find_last_of('/');
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return true;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "wav" || extension == "wave") return true;
    error = "cannot write " + shownName(output) + ": the job writes WAV files (RIFF/WAVE, RF64 when large), not ." +
            shownName(name.substr(dot + 1)) + "; give OUT a .wav name";
    return false;
}

// Whether a sample may be NaN or beyond the plug-in's input limit: one
// branch-free vector pass over the block (never false for such a sample);
// the rare block it flags is then sorted out sample by sample.
bool mayExceedInputLimit(const double* samples, int n) {
    int i = 0;
    bool beyond = false;
#if defined(__SSE2__)
    const __m128d limit = _mm_set1_pd(qor::kInputLimit);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d flagged = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        // "Not less or equal" holds for NaN too.
        const __m128d a = _mm_and_pd(_mm_loadu_pd(samples + i), magnitude);
        const __m128d b = _mm_and_pd(_mm_loadu_pd(samples + i + 2), magnitude);
        flagged = _mm_or_pd(flagged, _mm_or_pd(_mm_cmpnle_pd(a, limit), _mm_cmpnle_pd(b, limit)));
    }
    beyond = _mm_movemask_pd(flagged) != 0;
#endif
    for (; i < n; ++i) beyond = beyond || !(std::fabs(samples[i]) <= qor::kInputLimit);
    return beyond;
}

std::string formatText(const qor::CWaveFormat& format) {
    if (format.isFloat) return std::to_string(format.realBits) + "-bit float out, not dithered, never clipped";
    return std::to_string(format.realBits) +
           "-bit PCM out, triangular dither; float input gives float output";
}

}  // namespace

std::string CHostFileJob::usage() {
    return "usage: qorvst3host <bundle> IN [OUT] [--preset NAME] [--param NAME=VALUE]... [--profile NAME]\n"
           "                  [--generate] [--strict]\n"
           "       qorvst3host --check <bundle> [--profile NAME]\n"
           "Runs the sample file IN (WAV, RF64, Wave64, AIFF) through the plug-in into OUT (default: beside IN,\n"
           "\"-processed.wav\"), at IN's sample format, and prints per second the levels and the plug-in's meters.\n"
           "  --preset NAME       a factory preset, \"Bus:Glue\" or \"glue\" (any case)\n"
           "  --param NAME=VALUE  a parameter by its name: \"Thresh=-24\", \"Attack=10 ms\", \"Ratio=inf\",\n"
           "                      \"Mode=peak\"; values outside the range are refused (each once)\n"
           "  --profile NAME      set the plug-in up and drive it as a real host does: " + CHostProfile::names() +
           "\n"
           "                      (--check runs every profile unless one is named)\n"
           "  --generate          first write IN as a pink-noise test signal (2 s steps, -40 to 0 dBFS);\n"
           "                      refused when a file named IN exists\n"
           "  --strict            fail (exit status 3, no output) when samples clip on writing integer output,\n"
           "                      input samples are NaN, infinite or beyond +-1e18 (taken as silence), or IN\n"
           "                      holds no audio\n"
           "  --                  ends the options: what follows are names\n"
           "OUT is a WAV file (.wav, or a name without an extension); an existing write-protected OUT is refused,\n"
           "as are a device, FIFO or socket and OUT - (standard output). A link is written through: the file it\n"
           "names is replaced and keeps its mode (and, as root, its owner).\n"
           "Integer output is dithered (triangular); a float input gives float output, neither dithered nor clipped.\n"
           "Exit status: 0 done, 1 failed, 2 wrong arguments (also an unknown preset or parameter, a value out of\n"
           "range), 3 refused under --strict, 128 + the signal's number when interrupted.\n";
}

bool CHostFileJob::parseArguments(const std::vector<std::string>& args, CFileJobOptions& options, std::string& error) {
    std::vector<std::string> positional;
    bool optionsEnded = false;  // after "--" every argument is a name
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded) {
            positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            options.help = true;
            return true;
        } else if (a == "--profile") {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (!CHostProfile::find(value)) {
                error = "unknown profile \"" + value + "\" (profiles: " + CHostProfile::names() + ")";
                return false;
            }
            options.profile = value;
        } else if (a == "--preset" || a == "--param") {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (a == "--preset") {
                if (value.find_first_not_of(" \t") == std::string::npos) {
                    error = "--preset needs a preset's name, not \"" + value + "\" (--help shows how to name one)";
                    return false;
                }
                if (!options.preset.empty()) {
                    error = "--preset is given twice (\"" + options.preset + "\" and \"" + value + "\")";
                    return false;
                }
                options.preset = value;
                continue;
            }
            const std::size_t eq = value.find('=');
            if (eq == std::string::npos || value.find_first_not_of(" \t") == eq) {
                error = "--param takes NAME=VALUE, not \"" + value + "\"";
                return false;
            }
            const std::string name = value.substr(0, eq);
            for (const auto& [earlier, earlierValue] : options.params) {
                if (CHostParamSetter::sameTitle(earlier, name)) {
                    error = "parameter " + name + " is given twice (\"" + earlier + "=" + earlierValue + "\" and \"" +
                            value + "\")";
                    return false;
                }
            }
            options.params.emplace_back(name, value.substr(eq + 1));
        } else if (a == "--generate") {
            options.generate = true;
        } else if (a == "--strict") {
            options.strict = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            error = "unknown option " + a + " (--help lists them)";
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty() || positional.size() > 3) {
        error = "usage: qorvst3host <bundle> IN [OUT] [--preset NAME] [--param NAME=VALUE]... [--profile NAME] "
                "[--generate] [--strict]";
        return false;
    }
    options.bundle = positional[0];
    if (positional.size() > 1) options.input = positional[1];
    if (positional.size() > 2) options.output = positional[2];
    if (options.input.empty()) {
        error = "no input file given";
        return false;
    }
    // The writer goes back to the header to give the sizes, which a pipe
    // cannot do.
    if (options.output == "-") {
        error = "OUT - (standard output) is not written: the job writes a WAV file it can go back in; give a file "
                "name (./- for a file named -)";
        return false;
    }
    if (options.output.empty()) options.output = defaultOutput(options.input);
    return true;
}

std::string CHostFileJob::defaultOutput(const std::string& input) {
    const std::size_t slash = input.find_last_of('/');
    const std::size_t dot = input.find_last_of('.');
    const std::size_t stemEnd = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : input.size();
    return input.substr(0, stemEnd) + "-processed.wav";
}

bool CHostFileJob::writeTestFile(const std::string& path, std::string& error, bool* refused) {
    if (refused) *refused = false;
    const std::string shown = shownName(path);
    // Any name already there, a dangling link as well, may be a recording.
    struct stat existing{};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (refused) *refused = true;
        error = existsText(shown);
        return false;
    }
    constexpr double kRate = 48000.0;
    constexpr int kStepSeconds = 2;
    CFixedDitherSeeds seeds;
    qor::CWaveFile file;
    file.setSeedSource(seeds.get());
    qor::CWaveFormat format;
    format.sampleRate = kRate;
    format.channels = 2;
    format.physicalBits = 24;
    format.realBits = 24;
    format.blockAlign = 6;
    file.setFormat(format);
    file.setInfoText("ICMT", "Stereo pink noise, 2 s per step from -40 to 0 dBFS");
    CTemporaryFile temporary;
    std::string reason;
    if (!temporary.create(path, nullptr, reason)) {
        error = "cannot write " + shown + ": " + reason;
        return false;
    }
    if (qor::CError* e = file.createFile(pathText(temporary.writerPath()))) {
        error = "cannot write " + shown + ": " + messageOf(e, temporary.writerPath(), shown);
        return false;
    }
    CPinkNoise left(1), right(2);
    std::vector<double> l(kBlock), r(kBlock);
    const double* channels[2] = {l.data(), r.data()};
    for (int db = -40; db <= 0; db += 5) {
        const double gain = std::pow(10.0, db / 20.0);
        const int stepFrames = kStepSeconds * static_cast<int>(kRate);
        for (int done = 0; done < stepFrames; done += kBlock) {
            const int n = std::min(kBlock, stepFrames - done);
            for (int i = 0; i < n; ++i) l[i] = gain * left.next(), r[i] = gain * right.next();
            if (qor::CError* e = file.writeSamples(channels, n)) {
                error = "cannot write " + shown + ": " + messageOf(e, temporary.writerPath(), shown);
                return false;
            }
        }
    }
    if (qor::CError* e = file.finalizeFile()) {
        error = "cannot write " + shown + ": " + messageOf(e, temporary.writerPath(), shown);
        return false;
    }
    int number = 0;
    if (!temporary.commitNew(reason, number)) {
        if (refused) *refused = number == EEXIST;
        error = number == EEXIST ? existsText(shown)
                                 : "cannot write " + shown + ": the finished test file cannot take its name (" +
                                       reason + ")";
        return false;
    }
    return true;
}

// One job's state through its steps. Members are destroyed in reverse: the
// temporary output before the writer, the meter tap before the plug-in,
// the plug-in before its module, and the test file --generate made last.
class CHostFileJob::CRun {
public:
    CRun(const CFileJobOptions& options, std::FILE* report, std::FILE* progress, std::string& error,
         CFileJobResult& summary)
        : options(options),
          report(report),
          progress(progress),
          error(error),
          summary(summary),
          inName(shownName(options.input)),
          outName(shownName(options.output)) {}

    bool check();
    bool open();
    bool process();
    bool commit();

private:
    bool openInput();
    bool startPlugin();
    bool openOutput();
    void reportCounts();

    const CFileJobOptions& options;
    std::FILE* report;
    std::FILE* progress;
    std::string& error;
    CFileJobResult& summary;
    const std::string inName, outName;

    CTarget target;
    // The test file this run made goes when the job fails, so that a failed
    // run has written nothing.
    struct CMadeFile {
        std::string path;
        ~CMadeFile() {
            if (path.empty()) return;
            ::unlink(path.c_str());
            CInterruptCleanup::untrackMade();
        }
    } made;
    CInputFile inFile;
    qor::CWaveFile in;
    qor::CWaveFormat format;
    int channels = 0;
    SpeakerArrangement arrangement = 0;
    CVST3Module module;
    CHostPlugin plugin;
    int inBuses = 0;
    bool is64 = false;
    std::string settings;
    std::unique_ptr<CMeterTap> tap;
    CTapColumns tapped;
    CFixedDitherSeeds seeds;
    qor::CWaveFile out;
    CTemporaryFile temporary;
    std::int64_t written = 0;
    std::int64_t silenced = 0, firstSilenced = 0;  // input samples, and the frame of the first
};

// Check: everything that can be refused before anything is written, then
// the test file --generate asks for, then IN.
bool CHostFileJob::CRun::check() {
    if (!checkOutputType(options.output, error)) return summary.wrongArguments = true, false;
    struct stat existing{};
    if (options.generate && ::lstat(options.input.c_str(), &existing) == 0) {
        error = existsText(inName);
        return summary.wrongArguments = true, false;
    }
    if (!checkOutput(options.input, options.output, target, error)) return false;
    if (!checkLogFile(options.input, options.output, error)) return summary.wrongArguments = true, false;
    if (options.generate) {
        if (!CHostFileJob::writeTestFile(options.input, error, &summary.wrongArguments)) return false;
        made.path = options.input;
        CInterruptCleanup::trackMade(made.path);
    }
    return checkInput(options.input, error);
}

// Open: IN, the plug-in with the settings asked for, the temporary output.
bool CHostFileJob::CRun::open() { return openInput() && startPlugin() && openOutput(); }

bool CHostFileJob::CRun::openInput() {
    if (const int number = inFile.open(options.input)) {
        error = "cannot read " + inName + ": " + systemReason(number);
        return false;
    }
    if (qor::CError* e = in.open(pathText(inFile.readerPath()))) {
        error = "cannot read " + inName + ": " + messageOf(e, inFile.readerPath(), inName);
        return false;
    }
    format = in.format();
    // Replacing OUT with a WAV without samples is no render.
    if (format.frameCount == 0 && options.strict) {
        summary.emptyInputFailed = true;
        error = outName + " not written (--strict): " + inName + " holds no audio (0 frames)";
        return false;
    }
    channels = format.channels;
    arrangement = arrangementOf(channels);
    if (!arrangement) {
        error = inName + " has " + std::to_string(channels) + " channels; the job takes mono or stereo files";
        return false;
    }
    return true;
}

bool CHostFileJob::CRun::startPlugin() {
    if (!module.load(options.bundle, error)) {
        error = "cannot load the plug-in " + options.bundle + ": " + error;
        return false;
    }
    if (!plugin.create(module.factory(), error)) {
        error = "cannot start the plug-in " + options.bundle + ": " + error;
        return false;
    }
    inBuses = plugin.component()->getBusCount(kAudio, kInput);
    if (const CHostProfile* profile = CHostProfile::find(options.profile)) {
        // Hosts that keep the declared layout give the file that one.
        plugin.prepare(*profile, arrangement, false);
        SpeakerArrangement used = 0;
        plugin.processor()->getBusArrangement(kInput, 0, used);
        if (used != arrangement) {
            error = "profile " + options.profile + " keeps the plug-in's declared layout, which does not take " +
                    std::to_string(channels) + "-channel audio";
            return summary.wrongArguments = true, false;
        }
    } else {
        std::vector<SpeakerArrangement> inputs(static_cast<std::size_t>(std::max(inBuses, 1)), arrangement);
        if (plugin.arrange(inputs, {arrangement}) != kResultTrue) {
            error = "the plug-in does not take " + std::to_string(channels) + "-channel audio";
            return false;
        }
    }
    // The preset first, then the parameters over it.
    if (!options.preset.empty()) {
        std::string chosen;
        if (!CHostParamSetter::selectProgram(plugin, options.preset, chosen, error))
            return summary.wrongArguments = true, false;
        settings = "preset " + chosen;
    }
    for (const auto& [name, value] : options.params) {
        std::string effective;
        if (!CHostParamSetter::setParameter(plugin, name, value, effective, error))
            return summary.wrongArguments = true, false;
        settings += (settings.empty() ? "" : ", ") + effective;
    }
    // A preset sets every value: they are shown as they end up.
    if (!options.preset.empty()) settings += "; in effect: " + CHostParamSetter::shownValues(plugin);
    is64 = plugin.processor()->canProcessSampleSize(kSample64) == kResultTrue;
    if (!plugin.start(format.sampleRate, kBlock, is64, true, error)) {
        error = "the plug-in does not process " + inName + " at " + std::to_string(std::llround(format.sampleRate)) +
                " Hz: " + error;
        return false;
    }
    plugin.startTransport();
    plugin.host().runDueTimers();
    tap = CMeterTap::open(module, plugin.component(), kTappedSources);
    return true;
}

bool CHostFileJob::CRun::openOutput() {
    out.setSeedSource(seeds.get());
    out.copyFormat(in);
    out.copyInfo(in);
    out.copyMarkers(in);
    std::string reason;
    if (!temporary.create(target.path, target.exists ? &target.info : nullptr, reason)) {
        error = "cannot write " + outName + ": " + reason;
        return false;
    }
    stopForTestsAt("temporary");
    if (qor::CError* e = out.createFile(pathText(temporary.writerPath()))) {
        error = "cannot write " + outName + ": " + messageOf(e, temporary.writerPath(), outName);
        return false;
    }
    return true;
}

// Process: the report's header, every block through the plug-in into the
// temporary output with the table's rows, the output finished.
bool CHostFileJob::CRun::process() {
        const std::int64_t total = format.frameCount;
        const std::int64_t latency = plugin.processor()->getLatencySamples();
        const auto perSecond = static_cast<std::int64_t>(std::llround(format.sampleRate));
        std::fprintf(report, "%s: %d ch, %.0f Hz, %lld frames; %s; latency %lld\n", inName.c_str(), channels,
                     format.sampleRate, static_cast<long long>(total), formatText(format).c_str(),
                     static_cast<long long>(latency));
        std::fprintf(report, "Settings: %s\n", settings.empty() ? "default" : settings.c_str());
        if (in.isDataToFileEnd())
            std::fprintf(report,
                         "Sizes: the header gives none (0xFFFFFFFF, as a streaming writer leaves them); the data is "
                         "read to the end of the file\n");
        std::fprintf(report, "%7s  %8s %8s  %8s %8s%s\n", "second", "in peak", "in RMS", "out peak", "out RMS",
                     tap ? "  meter-in meter-out  meter-gr" : "");

        // 64-bit blocks are read into the plug-in's input buffers and written
        // from its output buffers; 32-bit ones pass through these.
        const auto channelCount = static_cast<std::size_t>(channels);
        std::vector<std::vector<double>> block(channelCount, std::vector<double>(kBlock));
        std::vector<std::vector<double>> result(channelCount, std::vector<double>(kBlock));
        std::vector<double*> frameIn(channelCount);
        std::vector<const double*> frameOut(channelCount);
        bool direct = is64;
        for (std::size_t c = 0; c < channelCount; ++c) {
            double* buffer = plugin.input64(0, static_cast<int>(c));
            direct = direct && buffer && plugin.output64(0, static_cast<int>(c));
            frameIn[c] = buffer;
        }
        if (!direct)
            for (std::size_t c = 0; c < channelCount; ++c) frameIn[c] = block[c].data();
        // The sidechain hears silence: written once, as the plug-in only reads
        // its inputs.
        const std::vector<double> silence(kBlock, 0.0);
        for (int bus = 1; bus < inBuses; ++bus)
            for (int c = 0; c < plugin.inputChannels(bus); ++c) plugin.setInput(bus, c, silence.data(), kBlock);

        // The input runs `latency` frames ahead of the output: its finished
        // seconds wait for theirs.
        CLevelMeter inMeter, outMeter;
        std::deque<CLevelMeter> inSeconds;
        std::int64_t read = 0, fed = 0, second = 0, inFrames = 0, outFrames = 0;
        int lastPercent = -1;
        auto printSecond = [&] {
            if (inSeconds.empty()) inSeconds.push_back(inMeter);
            const CLevelMeter inSecond = inSeconds.front();
            inSeconds.pop_front();
            std::fprintf(report, "%7lld  %8.2f %8.2f  %8.2f %8.2f", static_cast<long long>(second),
                         shownDb(inSecond.peakDb()), shownDb(inSecond.rmsDb()), shownDb(outMeter.peakDb()),
                         shownDb(outMeter.rmsDb()));
            if (tap) {
                for (const std::string& source : kTappedSources) {
                    double level = 0.0;
                    if (!tapped.value(source, level)) std::fprintf(report, " %9s", "-");
                    else std::fprintf(report, " %9.2f", shownDb(toDb(level)));
                }
                tapped.endSecond();
            }
            std::fprintf(report, "\n");
            outMeter.reset();
            ++second, outFrames = 0;
        };
        // Frames up to the end of the meter's current second (all of them
        // when the rate rounds to no frames a second).
        auto toSecondEnd = [&](std::int64_t frames, std::int64_t left) {
            return static_cast<int>(perSecond > 0 ? std::min(left, perSecond - frames) : left);
        };

        while (written < total) {
            const int n = kBlock;
            int got = 0;
            if (read < total) {
                if (qor::CError* e = in.readSamples(frameIn.data(), kBlock, got)) {
                    error = "cannot read " + inName + ": " + messageOf(e, inFile.readerPath(), inName);
                    return false;
                }
                got = std::max(got, 0);
                read += got;
                if (read < total && got < kBlock) {
                    error = "cannot read " + inName + ": the data ends early";
                    return false;
                }
            }
            // The plug-in takes these as silence; so do the meters, and the
            // summary says how many there were. Integer samples are never
            // any of them.
            for (std::size_t c = 0; c < channelCount && format.isFloat; ++c) {
                if (!mayExceedInputLimit(frameIn[c], got)) continue;
                for (int i = 0; i < got; ++i) {
                    double& sample = frameIn[c][i];
                    if (std::fabs(sample) <= qor::kInputLimit) continue;
                    if (silenced == 0) firstSilenced = read - got + i;
                    ++silenced;
                    sample = 0.0;
                }
            }
            for (std::size_t c = 0; c < channelCount; ++c) {
                std::fill(frameIn[c] + got, frameIn[c] + kBlock, 0.0);
                if (!direct) plugin.setInput(0, static_cast<int>(c), frameIn[c], n);
            }
            if (plugin.process(n) != kResultOk) {
                error = "the plug-in failed a process call";
                return false;
            }
            plugin.host().runDueTimers();

            // The first `latency` frames out are the plug-in's delay, not the file.
            const std::int64_t skip = std::clamp<std::int64_t>(latency - fed, 0, n);
            fed += n;
            const int keep = static_cast<int>(std::min<std::int64_t>(n - skip, total - written));
            // The meters' records count towards the second that ends in this
            // block's output: drained when one ends here, or the file does.
            const bool secondEnds = perSecond <= 0 || outFrames + keep >= perSecond || written + keep >= total;
            if (tap && secondEnds) tapped.take(tap->drain());
            if (keep > 0) {
                for (std::size_t c = 0; c < channelCount; ++c) {
                    if (direct) {
                        frameOut[c] = plugin.output64(0, static_cast<int>(c)) + skip;
                        continue;
                    }
                    for (int i = 0; i < keep; ++i) result[c][static_cast<std::size_t>(i)] = plugin.output(0, static_cast<int>(c), static_cast<int>(skip) + i);
                    frameOut[c] = result[c].data();
                }
            }
            // The block's input and output through their meters together,
            // up to the next end of a second of either. The input is never
            // behind the output, so an input second is complete before the
            // output's second of the same number is printed.
            for (int inFrom = 0, outFrom = 0; inFrom < got || outFrom < keep;) {
                const int inSpan = inFrom < got ? toSecondEnd(inFrames, got - inFrom) : 0;
                const int outSpan = outFrom < keep ? toSecondEnd(outFrames, keep - outFrom) : 0;
                const int both = std::min(inSpan, outSpan);
                bool finite = true;
                if (both > 0)
                    finite = CLevelMeter::addFramesToBoth(inMeter, frameIn.data(), inFrom, outMeter, frameOut.data(),
                                                          outFrom, channels, both);
                else if (inSpan > 0)
                    inMeter.addFrames(frameIn.data(), channels, inFrom, inSpan);
                else
                    finite = outMeter.addFrames(frameOut.data(), channels, outFrom, outSpan);
                if (!finite) {
                    for (int i = outFrom;; ++i)
                        for (std::size_t c = 0; c < channelCount; ++c)
                            if (!std::isfinite(frameOut[c][i])) {
                                error = "the plug-in gave a non-finite sample at frame " + std::to_string(written + i);
                                return false;
                            }
                }
                const int inStep = both > 0 ? both : inSpan;
                const int outStep = both > 0 ? both : (inSpan > 0 ? 0 : outSpan);
                inFrom += inStep, inFrames += inStep;
                outFrom += outStep, outFrames += outStep;
                if (inFrames == perSecond) inSeconds.push_back(inMeter), inMeter.reset(), inFrames = 0;
                if (outFrames == perSecond) printSecond();
            }
            if (keep > 0) {
                if (qor::CError* e = out.writeSamples(frameOut.data(), keep)) {
                    error = "cannot write " + outName + ": " + messageOf(e, temporary.writerPath(), outName);
                    return false;
                }
                written += keep;
            }
            const int percent = total ? static_cast<int>(100 * written / total) : 100;
            if (progress && total > 60 * perSecond && percent != lastPercent && percent % 5 == 0) {
                std::fprintf(progress, "  %3d %%\r", percent);
                std::fflush(progress);
                lastPercent = percent;
            }
        }
        if (outFrames > 0) {
            if (inFrames > 0) inSeconds.push_back(inMeter);
            printSecond();
        }
        if (progress && lastPercent >= 0) std::fprintf(progress, "\n");
        plugin.stop();

        if (qor::CError* e = out.finalizeFile()) {
            error = "cannot write " + outName + ": " + messageOf(e, temporary.writerPath(), outName);
            return false;
        }
        return true;
}

// The summary's counts: an input without audio, silenced input and
// clipped output, each a failure under --strict.
void CHostFileJob::CRun::reportCounts() {
    const std::int64_t total = format.frameCount;
    if (total == 0)
        std::fprintf(report, "Empty: %s holds no audio (0 frames); %s has none either\n", inName.c_str(),
                     outName.c_str());
    summary.silencedInputSamples = silenced;
    if (silenced > 0) {
        const double share = 100.0 * static_cast<double>(silenced) / static_cast<double>(total * channels);
        std::fprintf(report,
                     "Silenced %lld of %lld input samples (%.3g %%; the first at frame %lld): not finite numbers "
                     "(NaN, infinite) or beyond +-1e18, which the plug-in takes as silence; the input may be "
                     "damaged\n",
                     static_cast<long long>(silenced), static_cast<long long>(total * channels), share,
                     static_cast<long long>(firstSilenced));
        if (options.strict) {
            summary.silencedInputFailed = true;
            error = outName + " not written (--strict): " + std::to_string(silenced) + " input samples of " +
                    inName + " are not finite numbers or beyond +-1e18 (taken as silence)";
        }
    }
    const std::int64_t clipped = out.clippedSamples();
    summary.clippedSamples = clipped;
    if (clipped > 0) {
        const double share = 100.0 * static_cast<double>(clipped) / static_cast<double>(written * channels);
        std::fprintf(report,
                     "Clipped %lld of %lld samples (%.3g %%) past full scale to the %d-bit range; lower Output, or "
                     "give a float input for float output\n",
                     static_cast<long long>(clipped), static_cast<long long>(written * channels), share,
                     format.realBits);
        if (options.strict) {
            summary.clippingFailed = true;
            error = (summary.silencedInputFailed ? error + "; and " : outName + " not written (--strict): ") +
                    std::to_string(clipped) + " samples clip to the " + std::to_string(format.realBits) +
                    "-bit range; lower Output, or give a float input";
        }
    }
}

// Commit: the plug-in closed and unloaded, the counts reported, and the
// result renamed to OUT unless --strict refuses it. The rename is the last
// step that can fail, so a job that replaced OUT reports success.
bool CHostFileJob::CRun::commit() {
    tap.reset();
    plugin.destroy();
    if (!module.unload(error)) return false;
    reportCounts();
    if (summary.silencedInputFailed || summary.clippingFailed) return false;
    std::string reason;
    if (!temporary.commit(reason)) {
        error = "cannot write " + outName + ": the finished result cannot take its name (" + reason + ")";
        return false;
    }
    made.path.clear();
    CInterruptCleanup::untrackMade();
    std::fprintf(report, "Wrote %s (%lld frames)\n", outName.c_str(), static_cast<long long>(written));
    return true;
}

bool CHostFileJob::run(const CFileJobOptions& options, std::FILE* report, std::FILE* progress, std::string& error,
                       CFileJobResult* outcome) {
    const qor::CClassicLocale classic;  // the report's numbers read the same under every locale
    CFileJobResult ignored;
    CFileJobResult& summary = outcome ? *outcome : ignored;
    summary = CFileJobResult();
    CRun job(options, report, progress, error, summary);
    return job.check() && job.open() && job.process() && job.commit();
}

}  // namespace qorhost
