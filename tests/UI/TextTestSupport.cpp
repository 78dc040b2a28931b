#include "UI/TextTestSupport.h"

#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "DocumentCompiler.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor::test {
namespace {

CImage* makeImage(std::int32_t width, std::int32_t height, std::int32_t offsetY, double advance,
                  const std::vector<std::uint8_t>& alpha) {
    auto* layer = new CImageLayer;
    layer->initFromPixels(0, 1.0, width, height, 0, offsetY, 0, 0, 0, advance, 1, -1, alpha.data(), 8);
    // Raw pixels, as drawing rescales them to the window scale.
    layer->pixels.assign(alpha.data(), static_cast<std::int32_t>(alpha.size()));
    auto* image = new CImage;
    image->appendLayer(layer);
    return image;
}

// A frame with the code's bits inside: every glyph looks different.
CImage* glyph(std::int32_t code, std::int32_t width, double advance) {
    const std::int32_t height = 8;
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width * height), 0);
    std::int32_t bit = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const bool inside = !edge && ((code >> (bit++ % 8)) & 1) != 0;
            if (edge || inside) alpha[static_cast<std::size_t>(y * width + x)] = 255;
        }
    }
    return makeImage(width, height, -7, advance, alpha);
}

std::string registerSetAs(const CImageSet& set, const std::string& name) {
    CWriteSeqBuffer out;
    CError* error = set.write(out);
    if (error) {
        CError::destroy(error);
        return "";
    }
    static std::deque<std::vector<std::uint8_t>> kept;
    kept.emplace_back(static_cast<std::size_t>(out.getSize()));
    out.copyTo(kept.back().data());
    CResourceReader::registerResource(CString(name.c_str()), kept.back().data(),
                                      static_cast<std::int32_t>(kept.back().size()));
    return name;
}

std::string registerSet(const CImageSet& set) {
    static int serial = 0;
    return registerSetAs(set, "text-test-" + std::to_string(++serial));
}

void fillFont(CFont& font, bool bold) {
    font.ascent = kTextAscent;
    font.descent = kTextDescent;
    font.fontHeight = kTextFontHeight;
    font.addImage(32, makeImage(1, 1, 0, kTextBlankAdvance, {0}));
    for (std::int32_t c = 33; c <= 125; ++c) {
        font.addImage(c, bold ? glyph(c, 5, kTextBoldAdvance) : glyph(c, 4, kTextAdvance));
    }
    font.addImage(164, makeImage(4, 8, -7, kTextAdvance, std::vector<std::uint8_t>(32, 255)));
}

std::string fontResource(bool bold) {
    CFont font;
    fillFont(font, bold);
    return registerSet(font);
}

std::string iconsResource() {
    CImageSet set;
    set.addImage(0, makeImage(2, 2, 0, 0, std::vector<std::uint8_t>(4, 255)));
    std::vector<std::uint8_t> dot(36, 255);
    for (std::int32_t i : {0, 5, 30, 35}) dot[static_cast<std::size_t>(i)] = 0;
    set.addImage(1, makeImage(6, 6, 0, 0, dot));
    set.addImage(2, makeImage(4, 16, 0, 0, std::vector<std::uint8_t>(64, 255)));
    set.ranges.findOrInsert(CString("Dot"))->value = {1, 1};
    set.ranges.findOrInsert(CString("Tall"))->value = {2, 1};
    return registerSet(set);
}

std::string ruleResource() {
    CImageSet set;
    set.addImage(0, makeImage(20, 2, 0, 0, std::vector<std::uint8_t>(40, 255)));
    set.ranges.findOrInsert(CString("HR"))->value = {0, 1};
    return registerSet(set);
}

std::string style(const char* name, const std::string& file) {
    return std::string("<test:text-group name=\"") + name + "\" is-font-style=\"1\" file=\"" + file + "\"/>";
}

std::string loadInto(CObject* parent, const std::string& xml) {
    const tools::DocumentResult compiled = tools::compileDocument(xml, "text-resources.xml");
    if (!compiled.ok) return compiled.error;
    static std::deque<std::vector<std::uint8_t>> kept;
    static int serial = 0;
    kept.push_back(compiled.bytes);
    const std::string name = "text-resources-" + std::to_string(++serial) + ".xml";
    CResourceReader::registerResource(CString(name.c_str()), kept.back().data(),
                                      static_cast<std::int32_t>(kept.back().size()));
    CError* error = parent->loadXMLData(CString(name.c_str()), false);
    const std::string text = CError::getText(error).narrowCopy().c_str();
    CError::destroy(error);
    return text;
}

}  // namespace

std::string loadTextResources() {
    static std::once_flag once;
    static std::string regular, bold, icons, rule;
    std::call_once(once, [] {
        const CCreatorTableEntry entries[] = {
            {"font", &CFontObject::create, &CObject::initHandlerTable},
            {"imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable},
            // The product's stand-in tags leave "imageset" a plain object in
            // programs that do not draw the product's sets: the text sets
            // take a tag of their own.
            {"test:text-imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable},
            {"test:text-group", &CApplication::createPlainObject, &CObject::initHandlerTable},
        };
        registerTextCreators(entries, static_cast<std::int32_t>(std::size(entries)));
        regular = fontResource(false);
        bold = fontResource(true);
        icons = iconsResource();
        rule = ruleResource();
    });
    const std::string xml = "<document><font name=\"text-font\">" + style("regular", regular) + style("bold", bold) +
                            "</font><font name=\"text-font-plain\">" + style("regular", regular) +
                            "</font><test:text-imageset name=\"icons\" file=\"" + icons +
                            "\"/><test:text-group name=\"is\"><test:text-imageset name=\"button\" file=\"" + rule +
                            "\"/></test:text-group></document>";
    CObject* root = CObject::getSharedRoot();
    return root ? loadInto(root, xml) : "no shared root";
}

std::string loadFontFile(const char* name, const std::string& path) {
    loadTextResources();
    static std::deque<std::vector<char>> kept;
    std::ifstream in(path, std::ios::binary);
    kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (kept.back().empty()) return "cannot read " + path;
    const std::string resource = std::string("font-file-") + name + "-" + std::to_string(kept.size()) + ".fnt";
    CResourceReader::registerResource(CString(resource.c_str()), kept.back().data(),
                                      static_cast<std::int32_t>(kept.back().size()));
    CObject* root = CObject::getSharedRoot();
    const std::string xml = std::string("<document><font name=\"") + name + "\">" + style("regular", resource) +
                            "</font></document>";
    return root ? loadInto(root, xml) : "no shared root";
}

void registerProductResourceStandIns(const std::string& document) {
    static const std::string prefix = "file=\"../../../Gfx/";
    for (std::size_t at = document.find(prefix); at != std::string::npos; at = document.find(prefix, at + 1)) {
        const std::size_t begin = at + 6;
        const std::size_t end = document.find('"', begin);
        if (end == std::string::npos) break;
        const std::string name = document.substr(begin, end - begin);
        CResourceReader::CResource existing;
        if (CResourceReader::findResource(CString(name.c_str()), existing)) continue;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".fnt") == 0) {
            CFont font;
            fillFont(font, false);
            registerSetAs(font, name);
        } else {
            CImageSet set;
            set.addImage(0, makeImage(2, 2, 0, 0, std::vector<std::uint8_t>(4, 255)));
            registerSetAs(set, name);
        }
    }
}

void registerTextCreators(const CCreatorTableEntry* entries, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        const CCreatorTableEntry& e = entries[i];
        if (CObject::hasCreator(e.tag)) continue;
        CHandlerTable* table = CHandlerTable::create();
        e.initHandlerTable(table);
        CError::printAndDestroy(CObject::registerCreator(e.tag, e.create, table));
    }
}

CFontObject* textFont(const char* name) {
    CObject* root = CObject::getSharedRoot();
    return root ? dynamic_cast<CFontObject*>(root->findObject(name)) : nullptr;
}

}  // namespace qor::test
