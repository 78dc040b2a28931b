/*
 * Checks how a file URI is decoded to a local path and how a text list of URIs becomes a list of
 * paths. A URI that is refused gives an empty string. In a list such an entry is dropped, so the
 * result can be shorter than the list.
 */
#include "Platform/UriList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qor::platform {
namespace {

TEST(UriList, OnlyLocalFileUrisBecomeDecodedPaths) {
    struct Case {
        std::string uri;
        std::string path;  // empty: skipped
    };
    // Escapes are decoded once, so a%25b gives a%b. A cut or non-hex escape, a null byte or a raw
    // tab refuses the whole URI instead of shortening it. The length 11 keeps the bytes after the
    // embedded null, where the literal would otherwise end.
    const Case cases[] = {
        {"file:///home/a/b.wav", "/home/a/b.wav"},
        {"file://localhost/home/a/b.wav", "/home/a/b.wav"},
        {"FILE://LocalHost/x", "/x"},
        {"file:///My%20Preset%2Ecpf", "/My Preset.cpf"},
        {"file:///%F0%9F%8E%B5.wav", "/\xF0\x9F\x8E\xB5.wav"},
        {"file:///a%0Ab", "/a\nb"},                 // a line feed is a legal name byte
        {"file:///a%25b", "/a%b"},
        {"file:///a?x=1", "/a"},
        {"file:///a#frag", "/a"},
        {"file:///%e9t%E9", "/\xE9t\xE9"},          // not UTF-8, still the name on disk
        {"file://otherhost/a", ""},
        {"file://localhostx/a", ""},
        {"file:/a", ""},
        {"file:a", ""},
        {"file://", ""},
        {"http://host/a", ""},
        {"/plain/path", ""},
        {"file:///a%2", ""},
        {"file:///a%zz", ""},
        {"file:///a%00b", ""},
        {std::string("file:///a\0b", 11), ""},
        {"file:///a\tb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.uri));
        EXPECT_EQ(UriList::filePath(c.uri), c.path);
    }
}

TEST(UriList, ListsSplitOnEitherLineEndAndSkipCommentsAndOtherSchemes) {
    struct Case {
        std::string list;
        std::vector<std::string> paths;
    };
    // Paths keep the order of their lines, and spaces around a URI are trimmed.
    const Case cases[] = {
        {"", {}},
        {"file:///a\r\nfile:///b\r\n", {"/a", "/b"}},
        {"file:///a\nfile:///b", {"/a", "/b"}},
        {"# dragged from somewhere\r\nfile:///a\r\n#file:///hidden\r\n", {"/a"}},
        {"http://x/y\nfile:///a\nmailto:z@x\n", {"/a"}},
        {"\r\n\n  file:///a  \r\n\n", {"/a"}},
        {"file:///a\rfile:///b", {}},  // a lone CR ends no line, so this is one malformed URI
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.list));
        EXPECT_EQ(UriList::filePaths(c.list), c.paths);
    }
}

}  // namespace
}  // namespace qor::platform
