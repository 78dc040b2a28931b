/*
 * Checks which preferences folder is chosen from the environment, both the user's and the local
 * one. Each case sets its variables through scoped guards, asks for the folder while they live,
 * and lets them restore the old values before the next case. The environment belongs to the whole
 * process, so no other thread may read or change it meanwhile.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Platform/PreferencesFolder.h"

namespace qor::platform {
namespace {

// Sets (or, with null, removes) variables for one scope and puts them back.
class ScopedEnv {
public:
    // Copies the old value first, because setenv may invalidate the pointer that getenv returned.
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) {
            mHad = true;
            mOld = old;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (mHad)
            ::setenv(mName.c_str(), mOld.c_str(), 1);
        else
            ::unsetenv(mName.c_str());
    }
    // A copy would restore the variable a second time, perhaps over a value set since.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::string mOld;
    // Tells an unset variable from one set to an empty string, as mOld is empty for both.
    bool mHad = false;
};

TEST(PreferencesFolder, UserFolderChoices) {
    struct Case {
        const char* override;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // The override wins over XDG_CONFIG_HOME, and that over HOME. An empty override or an empty or
    // relative XDG_CONFIG_HOME is passed over, so xdg-relative with /home/u gives
    // /home/u/.config/.
    const Case cases[] = {
        {"/scratch/prefs", "/xdg", "/home/u", "/scratch/prefs/"},
        {"/scratch/prefs/", nullptr, nullptr, "/scratch/prefs/"},
        {"", "/xdg", "/home/u", "/xdg/"},
        {nullptr, "/xdg/", "/home/u", "/xdg/"},
        {nullptr, "xdg-relative", "/home/u", "/home/u/.config/"},
        {nullptr, "", "/home/u/", "/home/u/.config/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.override ? c.override : "-") + " " + (c.xdg ? c.xdg : "-"));
        ScopedEnv over(kPreferencesOverrideVariable, c.override);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(userPreferencesFolder(), c.expected);
    }
}

TEST(PreferencesFolder, WithoutHomeTheAccountDatabaseNamesTheFolder) {
    ScopedEnv over(kPreferencesOverrideVariable, nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    const std::string folder = userPreferencesFolder();
    // Every account has a home folder in the database, root's included.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    // 9 is the length of "/.config/", so this compares the folder's end.
    EXPECT_EQ(folder.substr(folder.size() - 9), "/.config/");
}

TEST(PreferencesFolder, LocalFolderChoices) {
    // Only the first entry of the colon-separated list is tried: relative:/etc/b gives the
    // default, not /etc/b/.
    const std::pair<const char*, const char*> cases[] = {
        {"/etc/a:/etc/b", "/etc/a/"},
        {"/etc/a/", "/etc/a/"},
        {"relative:/etc/b", "/etc/xdg/"},
        {"", "/etc/xdg/"},
        {nullptr, "/etc/xdg/"},
    };
    for (const auto& [dirs, expected] : cases) {
        SCOPED_TRACE(dirs ? dirs : "-");
        ScopedEnv env("XDG_CONFIG_DIRS", dirs);
        EXPECT_EQ(localPreferencesFolder(), expected);
    }
}

}  // namespace
}  // namespace qor::platform
