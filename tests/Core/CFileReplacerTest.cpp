#include "Core/CFileReplacer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The rename would go through whatever the target's mode; root's access()
// says yes to every file, so the owner's write bit decides.
TEST_F(CFileReplacerTest, AWriteProtectedTargetIsRefusedAndKept) {
    struct Case {
        const char* name;
        mode_t mode;
        bool throughLink;
        bool replaced;
    };
    const Case cases[] = {{"0444", 0444, false, false},
                          {"0400", 0400, false, false},
                          {"0444 behind a link", 0444, true, false},
                          {"0644", 0644, false, true},
                          {"0644 behind a link", 0644, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("kept.rec");
        const std::string link = path("link.rec");
        put(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.throughLink) {
            ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
        }

        CFileReplacer replacer;
        CError* err = replacer.open((c.throughLink ? link : file).c_str());
        if (!err) err = replacer.writer().write("new", 3);
        if (!err) err = replacer.commit();
        const std::string message = firstLine(err);
        if (c.replaced) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(get(file), "new");
        } else {
            EXPECT_EQ(message, "Unable to replace file '" + file + "': it is write-protected.");
            EXPECT_EQ(replacer.getSystemError(), EACCES);
            EXPECT_EQ(get(file), "old");
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.mode);
        }
        ::chmod(file.c_str(), 0644);
        ::unlink(link.c_str());
        ::unlink(file.c_str());
        EXPECT_TRUE(folderNames().empty()) << "no temporary is left";
    }
}

// The rule every writer that replaces a file by name follows: a device,
// FIFO or socket is never replaced (a rename would destroy the node); a
// link, a dangling one too, is written through and stays; the new file
// keeps the old one's mode, and as root its owner.
TEST_F(CFileReplacerTest, SpecialFilesAreRefusedLinksWrittenThroughAndAccessKept) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        std::string target;    // given to the replacer
        std::string written;   // the file that gets "new", "" when refused
        mode_t mode;           // of the written file
        bool otherOwner;       // the old file belongs to nobody:nogroup
    };
    const std::string device = path("Mine.cbf"), fifo = path("fifo.cbf"), file = path("old.cbf");
    const std::string link = path("link.cbf"), dangling = path("dangling.cbf");
    // A Latin-1 name from an old archive: reached by its bytes, not by their
    // UTF-8 reading.
    const std::string raw = path("S\xe4nger.cbf"), rawLink = path("raw-link.cbf");
    const Case cases[] = {
        {"a device node", device, "", 0, false},
        {"a FIFO", fifo, "", 0, false},
        {"a link", link, file, 0640, false},
        {"a dangling link", dangling, path("made.cbf"), 0644, false},
        {"a private file", file, file, 0600, false},
        {"another user's file", file, file, 0660, true},
        {"a link to a name that is not UTF-8", rawLink, raw, 0644, false},
    };
    const mode_t mask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : folderNames()) ::unlink(path(name.c_str()).c_str());
        if (c.target == device) {
            if (!root) continue;  // mknod needs root
            ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        }
        if (c.target == fifo) {
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        }
        if (c.otherOwner && !root) continue;
        put(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), c.mode ? c.mode : 0644), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::symlink("old.cbf", link.c_str()), 0);
        ASSERT_EQ(::symlink("made.cbf", dangling.c_str()), 0);
        put(raw, "old");
        ASSERT_EQ(::symlink("S\xe4nger.cbf", rawLink.c_str()), 0);

        CFileReplacer replacer;
        CError* err = replacer.open(c.target.c_str());
        if (!err) err = replacer.writer().write("new", 3);
        if (!err) err = replacer.commit();
        const std::string message = firstLine(err);
        struct stat info {};
        if (c.written.empty()) {
            EXPECT_EQ(message, "Unable to replace file '" + c.target + "': it is not a regular file.");
            ASSERT_EQ(::lstat(c.target.c_str(), &info), 0);
            EXPECT_FALSE(S_ISREG(info.st_mode)) << "the node stays";
        } else {
            EXPECT_EQ(message, "");
            EXPECT_EQ(get(c.written), "new");
            ASSERT_EQ(::lstat(c.written.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, c.mode);
            EXPECT_EQ(info.st_uid, c.otherOwner ? 65534u : ::geteuid());
            EXPECT_EQ(info.st_gid, c.otherOwner ? 65534u : ::getegid());
        }
        for (const std::string& name : folderNames()) {
            const std::string full = path(name.c_str());
            EXPECT_TRUE(full == device || full == fifo || full == file || full == link || full == dangling ||
                        full == raw || full == rawLink || full == path("made.cbf"))
                << "no file under another name: " << name;
        }
        for (const std::string& name : {link, dangling, rawLink}) {
            ASSERT_EQ(::lstat(name.c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << name << " stays a link";
        }
        for (const std::string& name : folderNames())
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "no temporary is left: " << name;
    }
    ::umask(mask);
}

}  // namespace
}  // namespace qor
