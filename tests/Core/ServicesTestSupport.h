#pragma once
// Helpers shared by the tests of the system services, threads and notifiers:
// a console that records what is logged (from any thread) and a private
// scratch folder that removes itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CString.h"

namespace qor::testing {

class RecordingConsole : public CConsole {
public:
    void clear() override {}
    void write(const char* text) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mTexts.emplace_back(text);
    }
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTexts;
    }
    int countContaining(const std::string& part) {
        int n = 0;
        for (const std::string& t : texts())
            if (t.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mTexts;
};

// Installs a recording console for the scope and removes it afterwards.
class ScopedConsole {
public:
    ScopedConsole() { CConsole::install(&console); }
    ~ScopedConsole() { CConsole::install(nullptr); }
    ScopedConsole(const ScopedConsole&) = delete;
    ScopedConsole& operator=(const ScopedConsole&) = delete;
    RecordingConsole console;
};

// The text as UTF-8, without the terminating 0.
inline std::string utf8(const CString& text) {
    CByteBuffer bytes;
    text.toUTF8(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size() - 1));
}

// A fresh folder under QOR_TEST_TMP (or /tmp), removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* tag) {
        std::string base = "/tmp";
        if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
            ::mkdir(env, 0755);
            base = env;
        }
        std::string pattern = base + "/qor-" + tag + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (const char* dir = ::mkdtemp(buffer.data())) mPath = dir;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Without a trailing '/'.
    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

}  // namespace qor::testing
