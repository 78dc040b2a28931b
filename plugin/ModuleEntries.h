#pragma once
// The module's own C entries for programs that load it without a plug-in
// host: the loader program in tools/ and the tests. They sit beside the
// plug-in format's entries and are called on the loading thread.

extern "C" {

// Receives one line of text (no line feed) and the caller's context.
typedef void (*QorModuleLineFn)(const char* line, void* context);

// 1 when the application started at load, else 0.
typedef int (*QorModuleIsStartedFn)(void);
// A new root object as a plug-in instance gets it (with the instance hooks
// run), or null when there is no application or the root cannot be made
// (the reason goes to the log).
typedef void* (*QorModuleCreateRootFn)(void);
// Releases a root from QorModuleCreateRoot; null is allowed.
typedef void (*QorModuleReleaseRootFn)(void* root);
// The id of the root's notify server (-1 for none).
typedef int (*QorModuleRootServerIdFn)(void* root);
// The tree below an object, one line per object with its attributes; null
// means the shared root.
typedef void (*QorModuleDescribeTreeFn)(void* object, QorModuleLineFn write, void* context);
// The tag of every creator the product's tables registered, in table order.
typedef void (*QorModuleListCreatorsFn)(QorModuleLineFn write, void* context);
// The product attributes of the shared "project" object, one "name = value"
// line each.
typedef void (*QorModuleDescribeProductFn)(QorModuleLineFn write, void* context);

}
