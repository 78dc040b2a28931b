#pragma once
// The editor's image sets: each name with the function that describes its
// ranges. Sizes are base pixels (scale 1).
#include <string>
#include <vector>

namespace qor {
class CImageSet;
}

namespace qor::imagegen {

struct SetDescription {
    const char* name;
    void (*build)(CImageSet& set);
};

const std::vector<SetDescription>& allSets();

}  // namespace qor::imagegen
