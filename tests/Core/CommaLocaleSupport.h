#pragma once
// A locale with a decimal comma (de_DE.UTF-8) for the whole process while
// the object lives, as a host may set one. When the system has none it is
// generated with localedef into a private folder named by LOCPATH. The
// process's locale and LOCPATH are put back at the object's end, also when
// the test fails; the folder is removed at the process's end.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace qor::test {

class CCommaLocale {
public:
    CCommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        mSavedLocale = current ? current : "C";
        if (const char* path = std::getenv("LOCPATH")) {
            mHadLocPath = true;
            mSavedLocPath = path;
        }
        if (trySet()) return;
        const std::string& folder = generatedFolder(why);
        if (folder.empty()) return;
        ::setenv("LOCPATH", folder.c_str(), 1);
        if (!trySet()) why = "the locale localedef made does not load";
    }
    ~CCommaLocale() {
        std::setlocale(LC_ALL, mSavedLocale.c_str());
        if (mHadLocPath)
            ::setenv("LOCPATH", mSavedLocPath.c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    CCommaLocale(const CCommaLocale&) = delete;
    CCommaLocale& operator=(const CCommaLocale&) = delete;

    // The comma locale is in force; otherwise `why` says what failed.
    bool active() const { return mActive; }
    std::string why;

private:
    // Made once per process (localedef takes seconds) and removed at its
    // end; empty when it cannot be made, with the reason in `why`.
    static const std::string& generatedFolder(std::string& why) {
        static std::string reason;
        static const std::string folder = [] {
            std::string base = "/tmp";
            if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
                std::filesystem::create_directories(env);
                base = env;
            }
            std::string pattern = base + "/qor-locale-XXXXXX";
            if (!::mkdtemp(pattern.data())) {
                reason = "no folder for a generated locale";
                return std::string();
            }
            static std::string made;
            made = pattern;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(made, ignored);
            });
            // localedef exits 1 for warnings while still writing the locale.
            const int status = std::system(("localedef -i de_DE -f UTF-8 '" + made + "/de_DE.UTF-8' >/dev/null 2>&1").c_str());
            if (!std::filesystem::exists(made + "/de_DE.UTF-8")) {
                reason = "no de_DE locale, and localedef could not make one (status " + std::to_string(status) + ")";
                return std::string();
            }
            return made;
        }();
        if (folder.empty()) why = reason;
        return folder;
    }

    bool trySet() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            if (!std::setlocale(LC_ALL, name)) continue;
            const std::lconv* conventions = std::localeconv();
            if (conventions && std::string(conventions->decimal_point) == ",") return mActive = true;
        }
        std::setlocale(LC_ALL, mSavedLocale.c_str());
        return false;
    }

    std::string mSavedLocale;
    std::string mSavedLocPath;
    bool mHadLocPath = false;
    bool mActive = false;
};

}  // namespace qor::test
