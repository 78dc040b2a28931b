/*
 * Turns XML text into a stored document by walking the element tree once, depth first. The walk
 * appends node bytes to a vector and, as it meets names and values, gives each distinct string a
 * 16-bit index in one shared table. Includes are loaded and spliced in while a node's children are
 * gathered, so the node writer sees plain elements and templates. The table is complete only after
 * the walk, so the final step puts it in front of the finished node bytes. The first failure is
 * kept with its file and line, and false or null results carry it up to the caller.
 */
#include "DocumentCompiler.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <unordered_map>

#include "Core/StoredNodeLimits.h"

namespace qor::tools {
namespace {

constexpr const char* kTemplateElement = "qor:template";
constexpr const char* kIncludeElement = "qor:include";
// A 16-bit index can name 65536 strings, 0 to 65535, so the table may hold exactly this many.
constexpr std::size_t kMaxStrings = 65536;
// Includes repeated in a diamond multiply; past this many loads the source
// is refused rather than expanded without end.
constexpr std::size_t kMaxIncludeLoads = 4096;

// Reads in binary mode so that byte offsets reported by the parser match the text in which lines
// are counted later. On failure `text` is left as it was.
bool readFile(const std::string& path, std::string& text) {
    std::error_code ec;
    // Some platforms let a stream open a directory, so the open test alone would not refuse one.
    if (std::filesystem::is_directory(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// One parsed source text: the root document or an included file. `chain`
// lists the files that led to it, itself last, for finding cycles.
struct Source {
    // Kept after parsing because error messages count lines in it. The parser works on its own
    // copy.
    std::string text;
    // The path as spelled by the caller or built from the include. It appears in messages and is
    // the base for relative includes.
    std::string name;
    // Holds canonical keys, not the spelled paths, so two spellings of one file compare equal.
    std::vector<std::filesystem::path> chain;
    pugi::xml_document doc;
};

// Holds the state of one compile: string table, loaded sources and first error. Set mRoot, call
// writeNode for the root, then finish. The root source is kept by pointer and must outlive the
// writer.
class Writer {
public:
    // The root is already parsed here, so an error at any of its nodes can be traced back to its
    // text.
    explicit Writer(Source& root) { remember(root); }

    // `depth` counts nodes as the loader does: the root is 1, a child one
    // more than its parent, a template's content one more than the template.
    bool writeNode(const pugi::xml_node& node, std::vector<std::uint8_t>& out, bool isTemplateContent, int depth) {
        if (depth > kStoredNodeMaxDepth)
            return fail(node, "elements nest deeper than " + std::to_string(kStoredNodeMaxDepth) + " levels");
        out.push_back(0);  // object node
        std::vector<pugi::xml_attribute> attrs;
        for (pugi::xml_attribute a : node.attributes()) {
            // A child's name is already written by its parent in front of the node, so it is not
            // repeated among the attributes.
            const bool reservedName = std::strcmp(a.name(), "name") == 0;
            // The base goes into the template's own header. On an ordinary element "base" is a
            // normal attribute and is kept.
            const bool reservedBase = isTemplateContent && std::strcmp(a.name(), "base") == 0;
            if (!reservedName && !reservedBase) attrs.push_back(a);
        }
        // The root has no parent record to carry its name, so its full attribute list is restored.
        if (node == mRoot) {
            attrs.clear();
            for (pugi::xml_attribute a : node.attributes()) attrs.push_back(a);
        }
        // Counts are stored in 16 bits. Checking before the cast keeps a larger count from
        // wrapping and misleading the reader of the stream.
        if (attrs.size() > 0xFFFF) return fail(node, "more than 65535 attributes");
        putU16(out, static_cast<std::uint16_t>(attrs.size()));
        for (pugi::xml_attribute a : attrs) {
            std::uint16_t n, v;
            if (!index(node, a.name(), n) || !index(node, a.value(), v)) return false;
            putU16(out, n);
            putU16(out, v);
        }
        // Includes must be expanded before the count is written, since one include can stand for
        // no elements or for many.
        std::vector<pugi::xml_node> children;
        if (!collectChildren(node, children)) return false;
        if (children.size() > 0xFFFF) return fail(node, "more than 65535 children");
        putU16(out, static_cast<std::uint16_t>(children.size()));
        for (const pugi::xml_node& c : children) {
            const bool isTemplate = std::strcmp(c.name(), kTemplateElement) == 0;
            std::uint16_t tag, name;
            // An element without a name attribute gets the index of the empty string, so the
            // record always has both fields.
            if (!index(c, isTemplate ? kTemplateHolderTag : c.name(), tag) || !index(c, c.attribute("name").value(), name))
                return false;
            putU16(out, tag);
            putU16(out, name);
            if (isTemplate) {
                // The template counts as a level and its content as another: under the root at 1,
                // the template is 2, its content 3 and the content's children 4.
                if (!writeTemplate(c, out, depth + 1)) return false;
            } else if (!writeNode(c, out, false, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // Writes kind byte 1, the base index, a byte length and then the content as a nested stream.
    // The content uses the same string table as the rest of the document, so its indices mean
    // nothing without it.
    bool writeTemplate(const pugi::xml_node& node, std::vector<std::uint8_t>& out, int depth) {
        const char* base = node.attribute("base").value();
        if (!*base) return fail(node, "a template needs a \"base\" tag");
        if (!*node.attribute("name").value()) return fail(node, "a template needs a \"name\"");
        out.push_back(1);
        std::uint16_t baseIndex;
        if (!index(node, base, baseIndex)) return false;
        putU16(out, baseIndex);
        // Content goes to a separate buffer because its length comes first in the output and is
        // known only afterwards. The length includes these four bytes: content with no attributes
        // or children gives 4 + 1 + 2 + 2 = 9.
        std::vector<std::uint8_t> payload(4, 0);  // reserved head of the stored stream
        if (!writeNode(node, payload, true, depth + 1)) return false;
        putU32(out, static_cast<std::uint32_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        return true;
    }

    // Element children in order, with each include replaced by the top-level
    // elements of its file (includes among them expanded in turn).
    bool collectChildren(const pugi::xml_node& parent, std::vector<pugi::xml_node>& children) {
        for (pugi::xml_node c : parent.children()) {
            // Text, comments and other non-element nodes are dropped here and never reach the
            // output.
            if (c.type() != pugi::node_element) continue;
            if (std::strcmp(c.name(), kIncludeElement) != 0) {
                children.push_back(c);
                continue;
            }
            Source* included = load(c);
            if (!included) return false;
            // Without a select, this is the document node itself, so all the top-level elements of
            // the file are taken.
            pugi::xml_node from = included->doc;
            if (!select(c, from)) return false;
            if (!collectChildren(from, children)) return false;
        }
        return true;
    }

    // "select": a dot path of names from the included file's root element
    // down to the element whose children are taken instead, for a part of a
    // document that is also used on its own.
    bool select(const pugi::xml_node& include, pugi::xml_node& from) {
        // A missing attribute reads as empty text and leaves `from` unchanged.
        const std::string path = include.attribute("select").value();
        if (path.empty()) return true;
        // The first element is the start of the path and is not matched by name. Comments or text
        // before it are skipped.
        from = from.first_child();
        while (from && from.type() != pugi::node_element) from = from.next_sibling();
        std::size_t start = 0;
        while (from && start <= path.size()) {
            // For "a.b", the first round takes "a" (start 0, end 1) and the second "b" (start 2,
            // end 3). Then start is 4, past the size of 3, and the loop ends. Clamping handles the
            // last part, where no dot is found.
            const std::size_t end = std::min(path.find('.', start), path.size());
            const std::string name = path.substr(start, end - start);
            pugi::xml_node next;
            for (pugi::xml_node c : from.children())
                if (c.type() == pugi::node_element && name == c.attribute("name").value()) next = c;
            // A name that is not found makes this null, which ends the loop and leads to the error
            // below.
            from = next;
            start = end + 1;
        }
        if (!from) return fail(include, "the included file has no element \"" + path + "\"");
        return true;
    }

    // Parses the include's file into a new Source and returns it, still owned by mSources, or null
    // once an error is recorded. A file included twice is read and parsed twice, and each load
    // counts towards the limit.
    Source* load(const pugi::xml_node& include) {
        namespace fs = std::filesystem;
        const char* src = include.attribute("src").value();
        if (!*src) {
            fail(include, "an include needs a \"src\" file");
            return nullptr;
        }
        // Even a comment inside the include counts as content here.
        if (include.first_child()) {
            fail(include, "an include has no content of its own");
            return nullptr;
        }
        if (mLoads >= kMaxIncludeLoads) {
            fail(include, "more than " + std::to_string(kMaxIncludeLoads) + " includes");
            return nullptr;
        }
        const Source& from = sourceOf(include);
        const fs::path base = fs::path(from.name).parent_path();
        // Relative paths start from the directory of the file that holds the include, not from the
        // working directory or the root document.
        const fs::path path = fs::path(src).is_absolute() ? fs::path(src) : base / src;
        std::error_code ec;
        fs::path key = fs::weakly_canonical(path, ec);
        // If the path cannot be resolved, a purely textual clean-up still gives a usable key.
        if (ec) key = path.lexically_normal();
        // Only the files that led here are compared, so two siblings may include the same file. If
        // a.xml includes b.xml and that includes a.xml, the message reads "a.xml -> b.xml ->
        // a.xml".
        for (const fs::path& p : from.chain) {
            if (p != key) continue;
            std::string cycle;
            for (const fs::path& q : from.chain) cycle += q.filename().string() + " -> ";
            fail(include, "include cycle: " + cycle + key.filename().string());
            return nullptr;
        }
        // Adding to a list does not move its other items, so `from` stays valid while its chain is
        // copied below.
        Source& s = mSources.emplace_back();
        ++mLoads;
        s.name = path.string();
        s.chain = from.chain;
        s.chain.push_back(key);
        if (!readFile(s.name, s.text)) {
            fail(include, "cannot open the included file \"" + s.name + "\"");
            return nullptr;
        }
        // Fragment mode accepts a file with several top-level elements or none, which an ordinary
        // document parse would refuse.
        const pugi::xml_parse_result parsed =
            s.doc.load_buffer(s.text.data(), s.text.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
        remember(s);
        if (!parsed) {
            // A parse error has only an offset and no node to point at, so the message is built
            // here instead of through fail.
            if (mError.empty()) mError = s.name + ":" + std::to_string(lineOf(s.text, parsed.offset)) + ": " + parsed.description();
            return nullptr;
        }
        return &s;
    }

    // The key is the document's root handle, the same one that any node of that document gives
    // through root().
    void remember(Source& s) { mByDocument[s.doc.internal_object()] = &s; }

    const Source& sourceOf(const pugi::xml_node& node) const { return *mByDocument.at(node.root().internal_object()); }

    // Returns the index of `text`, adding it on first use. Indices follow the order of first use,
    // so the same source gives the same table. `at` serves only to place an error.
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

    // Lays out the string count, the section size, the section, a zero word and the root node. The
    // section is an offset table followed by zero-terminated strings.
    std::vector<std::uint8_t> finish(const std::vector<std::uint8_t>& rootNode) const {
        std::vector<std::uint8_t> section;
        const std::size_t n = mStrings.size();
        std::vector<std::uint32_t> offsets;
        // Offsets count from the start of the section, so the first string comes right after the
        // table. For "a" and "b" the table takes 8 bytes, the offsets are 8 and 10, and the
        // section is 12 bytes long.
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

    // Keeps only the first error, which is the closest to the cause. It always returns false so
    // that callers can report and leave in one statement.
    bool fail(const pugi::xml_node& at, const std::string& message) {
        if (mError.empty()) {
            const Source& s = sourceOf(at);
            mError = s.name + ":" + std::to_string(lineOf(s.text, at.offset_debug())) + ": " + message;
        }
        return false;
    }

    static int lineOf(const std::string& text, std::ptrdiff_t offset) {
        int line = 1;
        for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i)
            if (text[static_cast<std::size_t>(i)] == '\n') ++line;
        return line;
    }

    // Both writers emit the low byte first, whatever the byte order of the machine.
    static void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    // Must be set before the walk starts, as writeNode compares against it to recognise the root.
    pugi::xml_node mRoot;
    std::string mError;

private:
    std::list<Source> mSources;  // stable addresses for mByDocument
    std::unordered_map<const void*, Source*> mByDocument;
    std::size_t mLoads = 0;
    std::vector<std::string> mStrings;
    // Maps each string to its position in mStrings. The two grow together and entries are never
    // removed, so an index already written stays valid.
    std::unordered_map<std::string, std::uint32_t> mIndex;
};

}  // namespace

// On each failure path `ok` stays false and `bytes` stays empty. The node bytes go into the result
// only after the whole walk succeeds.
DocumentResult compileDocument(const std::string& xmlText, const std::string& sourceName) {
    namespace fs = std::filesystem;
    DocumentResult result;
    Source source;
    source.text = xmlText;
    source.name = sourceName;
    std::error_code ec;
    fs::path key = fs::weakly_canonical(sourceName, ec);
    // The root starts the chain, so an included file that includes the root again is caught as a
    // cycle.
    source.chain.push_back(ec ? fs::path(sourceName).lexically_normal() : key);
    const pugi::xml_parse_result parsed =
        source.doc.load_buffer(source.text.data(), source.text.size(), pugi::parse_default, pugi::encoding_utf8);
    Writer writer(source);
    if (!parsed) {
        result.error = sourceName + ":" + std::to_string(Writer::lineOf(source.text, parsed.offset)) + ": " + parsed.description();
        return result;
    }
    pugi::xml_node root = source.doc.document_element();
    if (!root) {
        result.error = sourceName + ":1: no root element";
        return result;
    }
    // These two elements are given their meaning only as children, so as a root they would be
    // written as plain objects.
    if (std::strcmp(root.name(), kTemplateElement) == 0 || std::strcmp(root.name(), kIncludeElement) == 0) {
        result.error = sourceName + ":" + std::to_string(Writer::lineOf(source.text, root.offset_debug())) + ": the root cannot be " +
                       (std::strcmp(root.name(), kTemplateElement) == 0 ? "a template" : "an include");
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

// The path doubles as the source name, so includes are found relative to the file's own directory.
DocumentResult compileDocumentFile(const std::string& path) {
    std::string text;
    if (!readFile(path, text)) {
        DocumentResult r;
        // No line applies when nothing was read, so 0 stands in to keep the "file:line: message"
        // form.
        r.error = path + ":0: cannot open the file";
        return r;
    }
    return compileDocument(text, path);
}

}  // namespace qor::tools
