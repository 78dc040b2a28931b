#pragma once
// A test with a folder of its own under /tmp, removed with everything in it
// after the test, and whole files read back as bytes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace qorhost::testsupport {

class CTempFolderTest : public ::testing::Test {
protected:
    // `prefix`: the folder's name before its random part.
    explicit CTempFolderTest(std::string prefix) : mPrefix(std::move(prefix)) {}

    void SetUp() override {
        std::string pattern = "/tmp/" + mPrefix + "-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::string dir;

private:
    std::string mPrefix;
};

// The whole file; empty when it cannot be read.
inline std::string bytesOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qorhost::testsupport
