/*
 * Checks which file an address in memory belongs to, and which .vst3 bundle folder a module's path
 * lies in. The address tests look up real code and data of the running process and compare the
 * result with what the system reports. The bundle test passes plain path strings.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

#include "Platform/ModulePath.h"

namespace qor::platform {
namespace {

// Its address lies in the test program's own code, which gives the lookup a known answer.
void anchor() {}

TEST(ModulePath, CodeOfThisProgramIsFoundInItsFile) {
    std::string path;
    ASSERT_TRUE(modulePathOf(reinterpret_cast<const void*>(&anchor), path));
    char self[PATH_MAX + 1];
    // readlink writes no terminating null, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, PATH_MAX);
    ASSERT_GT(n, 0);
    EXPECT_EQ(path, std::string(self, static_cast<std::size_t>(n)));
}

TEST(ModulePath, CodeOfASharedLibraryIsFoundInThatLibrary) {
    std::string path;
    ASSERT_TRUE(modulePathOf(reinterpret_cast<const void*>(&::getpid), path));
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(path.find("libc"), std::string::npos) << path;
}

TEST(ModulePath, AddressesOutsideEveryModuleAreNotFound) {
    // Starts non-empty, so the check below shows that a failed lookup clears the path.
    std::string path = "stale";
    int local = 0;
    EXPECT_FALSE(modulePathOf(&local, path));  // the stack
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(modulePathOf(nullptr, path));
}

TEST(ModulePath, BundleIsTheVst3FolderAroundTheModule) {
    struct Case {
        const char* module;
        const char* bundle;
    };
    // A path comes back unchanged unless a folder with a name before .vst3 directly holds
    // Contents.
    const Case cases[] = {
        {"/p/Comp.vst3/Contents/x86_64-linux/Comp.so", "/p/Comp.vst3"},
        {"/Comp.vst3/Contents/aarch64-linux/Comp.so", "/Comp.vst3"},
        {"/p/Comp.vst3/Other/x86_64-linux/Comp.so", "/p/Comp.vst3/Other/x86_64-linux/Comp.so"},
        {"/p/Comp/Contents/x86_64-linux/Comp.so", "/p/Comp/Contents/x86_64-linux/Comp.so"},
        {"/usr/lib/libqor.so", "/usr/lib/libqor.so"},
        {"Comp.so", "Comp.so"},
        {"", ""},
        {"/p/.vst3/Contents/x/Comp.so", "/p/.vst3/Contents/x/Comp.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(bundlePathOf(c.module), c.bundle);
    }
}

}  // namespace
}  // namespace qor::platform
