#include "Core/CFileReplacer.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Core/CError.h"
#include "FileTestSupport.h"

namespace qor {
namespace {

using testsupport::firstLine;

class CFileReplacerTest : public testsupport::CTempFolderTest {
protected:
    // The name the replacer tries n-th for `file`.
    std::string tempName(const std::string& file, int n) const {
        return file + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    }
    CError* replace(const std::string& file, const std::string& bytes) const {
        CFileReplacer replacer;
        if (CError* err = replacer.open(file.c_str())) return err;
        if (CError* err = replacer.writer().write(bytes.data(), static_cast<std::int32_t>(bytes.size()))) return err;
        return replacer.commit();
    }
};

// Another process may have put anything under the temporary names, a link
// to a file of the user's among them: the save must neither write through
// it nor remove it, and takes the next free name.
TEST_F(CFileReplacerTest, TakenTemporaryNamesAreLeftAloneAndSkipped) {
    const std::string file = path("set.rec");
    const std::string victim = path("victim.txt");
    put(file, "old");
    put(victim, "the user's");
    ASSERT_EQ(::symlink(victim.c_str(), tempName(file, 0).c_str()), 0);
    put(tempName(file, 1), "theirs");

    ASSERT_EQ(firstLine(replace(file, "new content")), "");
    EXPECT_EQ(get(file), "new content");
    EXPECT_EQ(get(victim), "the user's");
    EXPECT_EQ(get(tempName(file, 1)), "theirs");
    struct stat info {};
    ASSERT_EQ(::lstat(tempName(file, 0).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(folderNames().size(), 4u) << "nothing of ours is left behind";
}

TEST_F(CFileReplacerTest, EveryTemporaryNameTakenFailsAndKeepsTheOldFile) {
    const std::string file = path("set.rec");
    put(file, "old");
    for (int n = 0; n < CFileReplacer::kTempAttempts; ++n) put(tempName(file, n), "x");

    const std::string message = firstLine(replace(file, "new"));
    EXPECT_EQ(message, "Unable to create a temporary file beside '" + file + "': 100 names are taken.");
    EXPECT_EQ(get(file), "old");
    EXPECT_EQ(folderNames().size(), 1u + CFileReplacer::kTempAttempts);
}

// A replacer that never commits takes its temporary with it.
TEST_F(CFileReplacerTest, UncommittedTemporaryIsRemoved) {
    const std::string file = path("set.rec");
    put(file, "old");
    {
        CFileReplacer replacer;
        ASSERT_EQ(replacer.open(file.c_str()), nullptr);
        ASSERT_EQ(replacer.writer().write("half", 4), nullptr);
        EXPECT_EQ(folderNames().size(), 2u);
    }
    EXPECT_EQ(folderNames(), std::vector<std::string>{"set.rec"});
    EXPECT_EQ(get(file), "old");
}

}  // namespace
}  // namespace qor
