#pragma once
// The editor's generated image sets as this test program embeds them, under
// the names the module registers ("../../../Gfx/Imagesets/<set>.is").
#include <string>
#include <vector>

namespace qor {
class CImageSet;
}

namespace qor::test {

// Registers the embedded sets (once) and lists their short names ("knob3").
const std::vector<std::string>& editorImageSetNames();
std::string editorImageSetResource(const std::string& set);
// Loads a set through CDataSet::load; false (with a test failure) when it fails.
bool loadEditorImageSet(const std::string& set, CImageSet& out);

}  // namespace qor::test
