#pragma once
// Compiles a document's readable XML source into the stored form that
// qor::CObject::loadXMLData reads: a string table and a node stream of
// 16-bit string indices. Runs at build time (and in tests, for fixtures).
//
// Source form:
//   - the root element's attributes become the loaded object's attributes;
//     its name is free ("document" by habit);
//   - every child element is a child object: the element name is its tag,
//     the attribute "name" its name, the other attributes its attributes;
//   - <qor:template name="T" base="B"> holds a run-time template named T whose
//     instances are made by the creator of tag B; its attributes (but "name"
//     and "base") and children are the template's content;
//   - <qor:include src="F"/> stands for the top-level elements of file F (a
//     path relative to the including file), which may include in turn; a
//     missing file or a cycle fails at the include's line. With
//     select="a.b" it stands for the children of the element named b inside
//     the one named a below F's root element.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::tools {

struct DocumentResult {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::string error;  // "file:line: message" when !ok
};

// Tag under which a template object itself is created in its parent.
inline constexpr const char* kTemplateHolderTag = "template";

DocumentResult compileDocument(const std::string& xmlText, const std::string& sourceName);
DocumentResult compileDocumentFile(const std::string& path);

}  // namespace qor::tools
