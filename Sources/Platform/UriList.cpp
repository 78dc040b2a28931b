/*
 * Turns a dropped list of URIs into local file paths. The list is cut into lines, each is trimmed,
 * and those that are neither empty nor comments go to the single-URI parser. That parser returns
 * an empty string for whatever it refuses, and the list function leaves such entries out, so one
 * bad line does not spoil the rest.
 */
#include "Platform/UriList.h"

#include <cstddef>

namespace qor::platform {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string UriList::filePath(std::string_view uri) {
    if (!startsWithNoCase(uri, "file://")) return {};
    uri.remove_prefix(7);
    // Nine characters are "localhost" without its slash, which stays as the start of the path. Any
    // other host fails the check below.
    if (startsWithNoCase(uri, "localhost/")) uri.remove_prefix(9);
    if (uri.empty() || uri.front() != '/') return {};
    // A query or fragment is no part of the file's name.
    if (const std::size_t end = uri.find_first_of("?#"); end != std::string_view::npos) uri = uri.substr(0, end);
    std::string path;
    path.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        if (c < 0x20 || c == 0x7F) return {};  // never part of a URI
        if (c != '%') {
            path.push_back(uri[i]);
            continue;
        }
        // Both digits must lie inside the text: in "/a%2" the escape starts at 2 and the size is
        // 4, so it is refused. "%41" gives 4 and 1, hence 0x41.
        const int high = i + 2 < uri.size() ? hexValue(uri[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(uri[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0)) return {};
        path.push_back(static_cast<char>(high << 4 | low));
        i += 2;
    }
    return path;
}

std::vector<std::string> UriList::filePaths(std::string_view list) {
    std::vector<std::string> paths;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        const std::string_view line = trimmed(list.substr(0, end));
        // The last line may lack a newline; the whole rest is then consumed, which ends the loop.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (std::string path = filePath(line); !path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace qor::platform
