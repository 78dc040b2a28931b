#pragma once
// A shared root for resource-object tests, and image-set or font bytes
// registered as embedded resources under fresh names.
#include <string>

#include "Core/CObject.h"
#include "Other/ImageSetTestSupport.h"

namespace qor::test {

struct CResourceRootScope {
    CResourceRootScope();
    ~CResourceRootScope();
    CResourceRootScope(const CResourceRootScope&) = delete;
    CResourceRootScope& operator=(const CResourceRootScope&) = delete;
    CObject* root;
    CObject* previous;
};

// Registers the bytes (kept for the program's life) and returns the name.
std::string registerBytes(const Bytes& bytes);
// An image set with the given ranges {name, first id} and a one-pixel image
// per id (pixel value = id).
Bytes smallImageSet(const std::vector<std::pair<std::string, std::uint32_t>>& ranges,
                    const std::vector<std::uint32_t>& ids);
// A font file of one glyph (code 65) whose ascent marks it.
Bytes smallFont(double ascent);

}  // namespace qor::test
