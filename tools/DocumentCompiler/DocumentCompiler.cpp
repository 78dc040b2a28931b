#include "DocumentCompiler.h"

#include <pugixml.hpp>

#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "Core/StoredNodeLimits.h"

namespace qor::tools {
namespace {

constexpr const char* kTemplateElement = "qor:template";
constexpr std::size_t kMaxStrings = 65536;

class Writer {
public:
    Writer(const std::string& text, const std::string& source) : mText(text), mSource(source) {}

    // `depth` counts nodes as the loader does: the root is 1, a child one
    // more than its parent, a template's content one more than the template.
    bool writeNode(const pugi::xml_node& node, std::vector<std::uint8_t>& out, bool isTemplateContent, int depth) {
        if (depth > kStoredNodeMaxDepth)
            return fail(node, "elements nest deeper than " + std::to_string(kStoredNodeMaxDepth) + " levels");
        out.push_back(0);  // object node
        std::vector<pugi::xml_attribute> attrs;
        for (pugi::xml_attribute a : node.attributes()) {
            const bool reservedName = std::strcmp(a.name(), "name") == 0;
            const bool reservedBase = isTemplateContent && std::strcmp(a.name(), "base") == 0;
            if (!reservedName && !reservedBase) attrs.push_back(a);
        }
        if (node == mRoot) {
            attrs.clear();
            for (pugi::xml_attribute a : node.attributes()) attrs.push_back(a);
        }
        if (attrs.size() > 0xFFFF) return fail(node, "more than 65535 attributes");
        putU16(out, static_cast<std::uint16_t>(attrs.size()));
        for (pugi::xml_attribute a : attrs) {
            std::uint16_t n, v;
            if (!index(node, a.name(), n) || !index(node, a.value(), v)) return false;
            putU16(out, n);
            putU16(out, v);
        }
        std::vector<pugi::xml_node> children;
        for (pugi::xml_node c : node.children())
            if (c.type() == pugi::node_element) children.push_back(c);
        if (children.size() > 0xFFFF) return fail(node, "more than 65535 children");
        putU16(out, static_cast<std::uint16_t>(children.size()));
        for (const pugi::xml_node& c : children) {
            const bool isTemplate = std::strcmp(c.name(), kTemplateElement) == 0;
            std::uint16_t tag, name;
            if (!index(c, isTemplate ? kTemplateHolderTag : c.name(), tag) || !index(c, c.attribute("name").value(), name))
                return false;
            putU16(out, tag);
            putU16(out, name);
            if (isTemplate) {
                if (!writeTemplate(c, out, depth + 1)) return false;
            } else if (!writeNode(c, out, false, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    bool writeTemplate(const pugi::xml_node& node, std::vector<std::uint8_t>& out, int depth) {
        const char* base = node.attribute("base").value();
        if (!*base) return fail(node, "a template needs a \"base\" tag");
        if (!*node.attribute("name").value()) return fail(node, "a template needs a \"name\"");
        out.push_back(1);
        std::uint16_t baseIndex;
        if (!index(node, base, baseIndex)) return false;
        putU16(out, baseIndex);
        std::vector<std::uint8_t> payload(4, 0);  // reserved head of the stored stream
        if (!writeNode(node, payload, true, depth + 1)) return false;
        putU32(out, static_cast<std::uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        return true;
    }

    bool index(const pugi::xml_node& at, const char* text, std::uint16_t& result) {
        auto it = mIndex.find(text);
        if (it == mIndex.end()) {
            if (mStrings.size() >= kMaxStrings) return fail(at, "more than 65536 distinct strings");
            it = mIndex.emplace(text, static_cast<std::uint32_t>(mStrings.size())).first;
            mStrings.emplace_back(text);
        }
        if (it->second > 0xFFFF) return fail(at, "string index beyond 16 bits");
        result = static_cast<std::uint16_t>(it->second);
        return true;
    }

    std::vector<std::uint8_t> finish(const std::vector<std::uint8_t>& rootNode) const {
        std::vector<std::uint8_t> section;
        const std::size_t n = mStrings.size();
        std::vector<std::uint32_t> offsets;
        std::size_t pos = n * 4;
        for (const std::string& s : mStrings) {
            offsets.push_back(static_cast<std::uint32_t>(pos));
            pos += s.size() + 1;
        }
        for (std::uint32_t o : offsets) putU32(section, o);
        for (const std::string& s : mStrings) {
            section.insert(section.end(), s.begin(), s.end());
            section.push_back(0);
        }
        std::vector<std::uint8_t> doc;
        putU32(doc, static_cast<std::uint32_t>(n));
        putU32(doc, static_cast<std::uint32_t>(section.size()));
        doc.insert(doc.end(), section.begin(), section.end());
        putU32(doc, 0);  // reserved
        doc.insert(doc.end(), rootNode.begin(), rootNode.end());
        return doc;
    }

    bool fail(const pugi::xml_node& at, const std::string& message) {
        if (mError.empty()) mError = mSource + ":" + std::to_string(lineOf(at.offset_debug())) + ": " + message;
        return false;
    }

    int lineOf(std::ptrdiff_t offset) const {
        int line = 1;
        for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(mText.size()); ++i)
            if (mText[static_cast<std::size_t>(i)] == '\n') ++line;
        return line;
    }

    static void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    pugi::xml_node mRoot;
    std::string mError;

private:
    const std::string& mText;
    const std::string& mSource;
    std::vector<std::string> mStrings;
    std::unordered_map<std::string, std::uint32_t> mIndex;
};

}  // namespace

DocumentResult compileDocument(const std::string& xmlText, const std::string& sourceName) {
    DocumentResult result;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xmlText.data(), xmlText.size(), pugi::parse_default, pugi::encoding_utf8);
    Writer writer(xmlText, sourceName);
    if (!parsed) {
        result.error = sourceName + ":" + std::to_string(writer.lineOf(parsed.offset)) + ": " + parsed.description();
        return result;
    }
    pugi::xml_node root = doc.document_element();
    if (!root) {
        result.error = sourceName + ":1: no root element";
        return result;
    }
    if (std::strcmp(root.name(), kTemplateElement) == 0) {
        result.error = sourceName + ":" + std::to_string(writer.lineOf(root.offset_debug())) + ": the root cannot be a template";
        return result;
    }
    writer.mRoot = root;
    std::vector<std::uint8_t> node;
    if (!writer.writeNode(root, node, false, 1)) {
        result.error = writer.mError;
        return result;
    }
    result.bytes = writer.finish(node);
    result.ok = true;
    return result;
}

DocumentResult compileDocumentFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        DocumentResult r;
        r.error = path + ":0: cannot open the file";
        return r;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return compileDocument(text.str(), path);
}

}  // namespace qor::tools
