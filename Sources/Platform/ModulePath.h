#pragma once
// Where the running module lives on disk: the shared object (or program)
// that holds a given code address, and the plug-in bundle folder around it.
// Stateless; any thread.
#include <string>

namespace qor::platform {

// The absolute path of the loaded file that contains `address`; false (and
// `path` left empty) when no loaded module contains it.
bool modulePathOf(const void* address, std::string& path);

// The bundle of a module file: for ".../Name.vst3/Contents/<arch>/Name.so"
// the ".../Name.vst3" folder; any other file is its own bundle.
std::string bundlePathOf(const std::string& modulePath);

}  // namespace qor::platform
