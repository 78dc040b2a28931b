// qorpalettecache <Palette.xml> <output folder>: the palette's application
// data defaults. The palette is loaded from its document with no cache, its
// own block of the colours' values is stored as "uicolor-palette" and
// applied (every ramp is built), "uicolor-name" is set to "Default", and
// releasing the palette saves its cache: all through the local store into
// a private folder, whose files are then placed in the output folder as
// "AppDataLocal_<item>" (each through a temporary renamed over it). Colour
// names declared twice are refused: the palette would hand the first
// colour a record it then replaces.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "DocumentCompiler.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CValueList.h"

namespace {

namespace fs = std::filesystem;
using qor::CString;

const char* const kItems[] = {"uicolor-palette", "ui-palette-cache", "uicolor-name"};

// Keeps what the framework logs; shown only when the run fails.
class CKeptConsole : public qor::CConsole {
public:
    void clear() override { lines.clear(); }
    void write(const char* text) override { lines += text; }
    std::string lines;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "qorpalettecache: %s\n", message.c_str());
    return 1;
}

std::string firstLine(qor::CError* error) {
    CString text;
    qor::CError::takeText(error, text, false);
    return text.trim().narrowCopy().c_str();
}

// The short name (after the last '.') of every colour, with its gradient
// size; a name seen twice is named in `error`.
bool checkDuplicates(const pugi::xml_document& document, std::string& error) {
    std::map<std::string, std::string> sizes;
    for (const pugi::xpath_node& found : document.select_nodes("//*[name()='ui:dynamic-color']")) {
        std::string name = found.node().attribute("name").value();
        name = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
        const std::string size = found.node().attribute("gradient-size").value();
        auto [at, added] = sizes.emplace(name, size);
        if (!added) {
            error = "colour \"" + name + "\" is declared twice (gradient sizes " + at->second + " and " + size + ")";
            return false;
        }
    }
    return true;
}

bool copyWhole(const fs::path& from, const fs::path& to, std::string& error) {
    std::ifstream in(from, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        error = "the store wrote no " + from.string();
        return false;
    }
    const fs::path temp = to.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << bytes.str();
        if (!out.flush()) {
            error = "cannot write " + temp.string();
            return false;
        }
    }
    std::error_code code;
    fs::rename(temp, to, code);
    if (code) {
        fs::remove(temp, code);
        error = "cannot write " + to.string();
        return false;
    }
    return true;
}

const qor::CCreatorTableEntry kCreators[] = {
    {"core:object", &qor::CApplication::createPlainObject, &qor::CObject::initHandlerTable},
    {"ui:dynamic-color", &qor::CDynamicColor::create, &qor::CDynamicColor::initHandlerTable},
    {"ui:dynamic-palette", &qor::CDynamicPalette::create, &qor::CObject::initHandlerTable},
    // The parameter's bridge belongs to the editor: without a parameter the
    // palette applies only the block handed to it here.
    {"ui:ui-param", &qor::CApplication::createPlainObject, &qor::CObject::initHandlerTable},
    {"ui:value-list-manual", &qor::CValueList::create, &qor::CValueList::initHandlerTable},
    {nullptr, nullptr, nullptr},
};

// Loads the palette, stores its block, applies it and releases the tree;
// the items end up in the store's folder.
std::string runPalette(const std::vector<std::uint8_t>& document) {
    if (qor::CError* error = qor::CApplication::registerCreatorTable(kCreators)) return firstLine(error);
    qor::CResourceReader::registerResource(CString("Palette.xml"), document.data(),
                                           static_cast<std::int32_t>(document.size()));
    auto* root = new qor::CObjectEventBridgeHandler;
    root->attachEventRouter(new qor::CNotifyServer);
    root->ownEventThread(new qor::CQueuedEventBridge(root));
    qor::CObject::setSharedRoot(root);
    std::string failure;
    if (qor::CError* error = root->loadXMLData(CString("Palette.xml"), false)) failure = firstLine(error);
    auto* palette = failure.empty() ? dynamic_cast<qor::CDynamicPalette*>(root->findObject("ui.palette")) : nullptr;
    if (failure.empty() && !palette) failure = "no palette \"ui.palette\"";
    qor::CByteBuffer block;
    if (palette && failure.empty()) {
        qor::CAppData* store = qor::getAppDataLocal();
        qor::CError* error = palette->writeBlock(block);
        if (!error) error = store->saveItem(CString(kItems[0]), block, nullptr, qor::CAppData::kDataTag);
        if (!error) error = palette->applyBlock(block);
        if (!error) error = qor::CAppData::saveString(store, CString(kItems[2]), CString("Default"), nullptr);
        if (error) failure = firstLine(error);
    }
    // Leaving the tree saves the cache.
    root->release();
    qor::CObject::setSharedRoot(nullptr);
    return failure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qorpalettecache <Palette.xml> <output folder>\n");
        return 2;
    }
    const std::string source = argv[1];
    const fs::path output = argv[2];
    std::ifstream in(source, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return fail("cannot read " + source);
    pugi::xml_document parsed;
    if (const pugi::xml_parse_result result = parsed.load_string(text.str().c_str()); !result) {
        return fail(source + ": " + result.description());
    }
    std::string error;
    if (!checkDuplicates(parsed, error)) return fail(source + ": " + error);
    const qor::tools::DocumentResult compiled = qor::tools::compileDocument(text.str(), source);
    if (!compiled.ok) return fail(compiled.error);

    // A store of our own, empty: no cache of an earlier run takes part.
    std::error_code code;
    fs::create_directories(output, code);
    const fs::path prefs = output / ".store";
    fs::remove_all(prefs, code);
    fs::create_directories(prefs, code);
    if (code) return fail("cannot make " + prefs.string());
    ::setenv("QOR_PREFERENCES_DIR", prefs.c_str(), 1);
    qor::CSystem::setModuleFolder(CString());
    qor::initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    auto* console = new CKeptConsole;
    qor::CConsole::install(console);

    std::string failure = runPalette(compiled.bytes);
    const std::string folder = qor::getAppDataLocal()->getFolder(0).narrowCopy().c_str();
    for (const char* item : kItems) {
        if (!failure.empty()) break;
        if (!copyWhole(fs::path(folder) / item, output / (std::string("AppDataLocal_") + item), error)) failure = error;
    }
    qor::CConsole::install(nullptr);
    qor::releaseAppDataStores();
    fs::remove_all(prefs, code);
    if (!failure.empty()) {
        if (!console->lines.empty()) std::fprintf(stderr, "%s", console->lines.c_str());
        delete console;
        return fail(source + ": " + failure);
    }
    delete console;
    return 0;
}
