#pragma once
// Scratch files of the fuzz targets that read through the file system: named
// per process in memory-backed storage where there is some (rewriting a file
// on a disk can wait for the disk on every run), removed after each input,
// and folders removed when the run ends (libFuzzer ends through exit). A
// crash leaves at most the one input's file, next to the crash report.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qor::fuzz {

inline std::string scratchPath(const char* tag) {
    return std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qor-fuzz-" + tag + "-" +
           std::to_string(::getpid());
}

inline void putFile(const std::string& path, const void* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Removes the file at the end of one input's run.
class CScratchFile {
public:
    explicit CScratchFile(const std::string& path) : mPath(path) {}
    ~CScratchFile() { std::remove(mPath.c_str()); }
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;

private:
    const std::string mPath;
};

// A folder made with mkdtemp, removed with what it holds when the process
// ends normally. `folder` must live until then (a static buffer).
inline void removeFolderAtExit(const char* folder) {
    static const char* registered = nullptr;
    if (registered) return;
    registered = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(registered, ignored);
    });
}

}  // namespace qor::fuzz
