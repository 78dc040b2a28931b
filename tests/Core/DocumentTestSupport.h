#pragma once
// Helpers of the stored-document tests: fixtures are written as XML, compiled
// with the document compiler and registered as embedded resources (or
// written to files) under fresh names.
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "DocumentCompiler.h"

namespace qor::test {

using DocBytes = std::vector<std::uint8_t>;

inline DocBytes compileFixture(const std::string& xml) {
    const tools::DocumentResult r = tools::compileDocument(xml, "fixture.xml");
    EXPECT_TRUE(r.ok) << r.error;
    return r.bytes;
}

// Registers the bytes as an embedded resource under a name used once. The
// bytes stay for the whole run, as embedded data does, because template
// records point into them.
inline CString embedDocument(const DocBytes& bytes) {
    static std::deque<DocBytes> kept;
    static int serial = 0;
    kept.push_back(bytes);
    const std::string name = "document-test-" + std::to_string(++serial) + ".xml";
    CResourceReader::registerResource(CString(name.c_str()), kept.back().data(),
                                      static_cast<std::int32_t>(kept.back().size()));
    return CString(name.c_str());
}

inline void writeFile(const std::string& path, const DocBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t getU32(const DocBytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void putU32(DocBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void putU16(DocBytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Offset of the root node (after the string table and the reserved word).
inline std::size_t rootNodeAt(const DocBytes& b) { return 12 + getU32(b, 4); }

// Restores the load limits at the end of a scope.
struct CLoadLimitsScope {
    CLoadLimitsScope(std::int32_t depth, std::int32_t objects) {
        CObject::getStoredNodeLimits(oldDepth, oldObjects);
        CObject::setStoredNodeLimits(depth, objects);
    }
    ~CLoadLimitsScope() { CObject::setStoredNodeLimits(oldDepth, oldObjects); }
    CLoadLimitsScope(const CLoadLimitsScope&) = delete;
    CLoadLimitsScope& operator=(const CLoadLimitsScope&) = delete;
    std::int32_t oldDepth = 0;
    std::int32_t oldObjects = 0;
};

}  // namespace qor::test
