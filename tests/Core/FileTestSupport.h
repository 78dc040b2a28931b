#pragma once
// Shared pieces of the file, resource and data-set tests: error records as
// text, and a private scratch folder per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

#include "Core/CError.h"
#include "Core/CString.h"

namespace qor::testsupport {

// Null becomes "", a record its text; the record is freed.
inline std::string failureText(CError* error) {
    CString text;
    CError::takeText(error, text, true);
    return text.c_str();
}

// The first line of a record without its line feed; the record is freed.
inline std::string firstLine(CError* error) {
    CString text;
    CError::takeText(error, text, false);
    std::string line = text.c_str();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Every line of a record (none for null); the record is freed.
inline std::vector<std::string> linesOf(CError* error) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; error && i < error->lineCount(); ++i) lines.emplace_back(error->line(i).c_str());
    CError::destroy(error);
    return lines;
}

inline bool mentions(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// Does nothing: installed without SA_RESTART, its signal makes a blocked
// read or write return early with EINTR.
inline void onInterruptingSignal(int) {}

// A private folder under QOR_TEST_TMP (or /tmp), removed with its files.
class CTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = "/tmp";
        if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
            std::filesystem::create_directories(env);
            base = env;
        }
        std::string pattern = base + "/qor-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const char* name) const { return dir + "/" + name; }
    void put(const std::string& file, const std::string& bytes) const {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string get(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in the folder, sorted.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
};

}  // namespace qor::testsupport
