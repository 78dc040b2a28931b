// qormodulehost <module>: loads the plug-in module with dlopen (which starts
// the application), checks that it started, makes one plug-in root, prints
// the shared tree and the product attributes, releases the root and unloads
// the module. Exit status 0 only when every step worked.
#include <dlfcn.h>

#include <cstdio>

#include "ModuleEntries.h"

namespace {

// Matches the callback shape that describeTree and describeProduct call back with: one line of
// text, plus the context pointer main passed, which here is the indent. It only reads the prefix,
// so main may cast away const on a string literal.
void printLine(const char* line, void* prefix) { std::printf("%s%s\n", static_cast<const char*>(prefix), line); }

// Fn is deduced from the caller's variable, so each entry is cast to the type it will be called
// through. The name is a plain string: nothing checks that the module's function really has that
// signature.
template <class Fn>
bool lookUp(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(module, name));
    if (!fn) std::fprintf(stderr, "qormodulehost: the module has no entry %s\n", name);
    return fn != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qormodulehost <module>\n");
        return 2;
    }
    // RTLD_NOW resolves undefined symbols here, so a missing one fails the load instead of a later
    // call. RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries.
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "qormodulehost: %s\n", dlerror());
        return 1;
    }

    QorModuleIsStartedFn isStarted = nullptr;
    QorModuleCreateRootFn createRoot = nullptr;
    QorModuleReleaseRootFn releaseRoot = nullptr;
    QorModuleRootServerIdFn rootServerId = nullptr;
    QorModuleDescribeTreeFn describeTree = nullptr;
    QorModuleDescribeProductFn describeProduct = nullptr;
    // The chain stops at the first missing entry, so one message is printed and the later pointers
    // stay null.
    bool ok = lookUp(module, "QorModuleIsStarted", isStarted) && lookUp(module, "QorModuleCreateRoot", createRoot) &&
              lookUp(module, "QorModuleReleaseRoot", releaseRoot) &&
              lookUp(module, "QorModuleRootServerId", rootServerId) &&
              lookUp(module, "QorModuleDescribeTree", describeTree) &&
              lookUp(module, "QorModuleDescribeProduct", describeProduct);

    // Testing ok first matters: isStarted is null when its lookup failed.
    if (ok && !isStarted()) {
        std::fprintf(stderr, "qormodulehost: the application did not start (see the log)\n");
        ok = false;
    }
    if (ok) {
        std::printf("Module %s loaded, application started\n", argv[1]);
        void* root = createRoot();
        if (!root) {
            std::fprintf(stderr, "qormodulehost: no plug-in root object (see the log)\n");
            ok = false;
        } else {
            std::printf("Plug-in root created with notify server %d\n", rootServerId(root));
        }
        std::printf("Shared tree:\n");
        describeTree(nullptr, &printLine, const_cast<char*>("  "));
        std::printf("Product attributes:\n");
        describeProduct(&printLine, const_cast<char*>("  "));
        // The release runs code inside the module, so it has to come before dlclose.
        releaseRoot(root);
    }

    // Reached after failures too, so a module that loaded is closed on each path; the entry
    // pointers must not be called after this.
    if (dlclose(module) != 0) {
        std::fprintf(stderr, "qormodulehost: %s\n", dlerror());
        return 1;
    }
    if (ok) std::printf("Module unloaded\n");
    return ok ? 0 : 1;
}
