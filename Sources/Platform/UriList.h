#pragma once
// The text/uri-list a drag source hands over when files are dropped: one URI
// a line (CRLF or LF), lines starting with '#' are comments. Only local file
// URIs become paths. Pure functions on bytes; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace qor::platform {

class UriList {
public:
    // The paths of the "file:///p" and "file://localhost/p" lines, percent-
    // decoded, in list order. Other schemes and hosts, a malformed escape, a
    // raw control character and an escaped NUL are skipped; path bytes are
    // kept as they come (Linux file names need not be UTF-8).
    static std::vector<std::string> filePaths(std::string_view list);
    // The path of one file URI, or empty when it is none of the forms above.
    static std::string filePath(std::string_view uri);
};

}  // namespace qor::platform
