// qorbank <presets.xml> <bank.cbf>: builds the factory bank from the
// readable preset list. The program carries the plug-in's own main unit, so
// the framework starts with the product's tables and shared document as the
// module does; each preset is made on a plug-in instance (defaults first,
// then the listed host parameters set from their display text by the
// parameters' own parsing), captured by the master registry and written by
// its bank writer. The output appears whole or not at all.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CError.h"
#include "Core/CWriteSeqBuffer.h"
#include "ProductInstance.h"

namespace {

using qor::CString;

// Parses the preset list, then runs every preset through one shared plug-in instance: reset, apply
// the texts, capture into a bank entry. The finished bank goes through the registry's factory bank
// into a compressed block, and only then to disk. The first failure stops the work; its message
// travels up through the error string, gaining the preset's name on the way, and main prints it.
// CString and std::string meet in the small helpers here, which convert through UTF-8.
std::string utf8(const CString& text) {
    qor::CByteBuffer bytes;
    text.toUTF8(bytes);
    // The bytes are read as a C string, so a size of one leaves room for the terminator alone and
    // counts as empty.
    return bytes.size() > 1 ? std::string(reinterpret_cast<const char*>(bytes.data())) : std::string();
}

CString fromUtf8(const char* text) {
    CString s;
    s.assignUTF8(text);
    return s;
}

std::string firstLine(qor::CError* error) {
    CString text;
    qor::CError::takeText(error, text, false);
    return utf8(text.trim());
}

// The match is exact, case included, and the first entry with the name wins. A missing list or no
// match gives null; the entry found still belongs to the plug-in's list.
qor::CAudioExtParam* findHostParam(qor::CAudioWrapper& core, const std::string& name) {
    qor::CAudioExtParamList* list = core.getExtParamList();
    for (std::int32_t i = 0; list && i < list->getCount(); ++i) {
        qor::CAudioExtParam* entry = list->getEntry(i);
        if (entry && utf8(entry->getExtName()) == name) return entry;
    }
    return nullptr;
}

// One preset from its element: every storable parameter back at its
// default, then the listed values. False with a message.
bool makePreset(qor::CAudioWrapper& core, const pugi::xml_node& node, qor::CAudioPreset& preset, std::string& error) {
    qor::CAudioParamRegistry* registry = core.getParamRegistry();
    // With an empty set no parameter gets a value of its own. Without this reset, a parameter set
    // by one preset and left out of the next would carry over, since both use the same instance.
    const qor::COrderedMap<CString, qor::CByteBuffer> none;
    registry->lockRegistry();
    qor::CError* reset = registry->applyParamSet(none, qor::CAudioParamRegistry::kModeValues, false, nullptr, -1, -1,
                                                 false);
    // Unlocked before the result is looked at, so the early return cannot leave the registry
    // locked.
    registry->unlockRegistry();
    if (reset) {
        error = "cannot reset the parameters: " + firstLine(reset);
        return false;
    }
    std::set<std::string> seen;
    for (const pugi::xml_node& param : node.children()) {
        // Comments and stray text between the elements are skipped; an element of another name is
        // an error below.
        if (param.type() != pugi::node_element) continue;
        const std::string name = param.attribute("name").value();
        // pugixml gives an empty string for a missing attribute, so a missing name is caught by
        // the next check, while a missing value goes to the parameter's parser as empty text.
        const char* value = param.attribute("value").value();
        if (std::string(param.name()) != "param" || name.empty()) {
            error = "expected <param name=\"...\" value=\"...\"/>";
            return false;
        }
        if (!seen.insert(name).second) {
            error = "parameter " + name + " is set twice";
            return false;
        }
        qor::CAudioExtParam* entry = findHostParam(core, name);
        if (!entry) {
            error = "unknown parameter \"" + name + "\"";
            return false;
        }
        bool ok = false;
        const double normalized = entry->textToNormalized(fromUtf8(value), &ok);
        if (!ok) {
            error = "parameter " + name + " does not read \"" + value + "\"";
            return false;
        }
        // Values are set one at a time in the order listed, outside the registry lock, which is
        // taken again only for the capture.
        entry->setNormalizedValue(normalized);
    }
    registry->lockRegistry();
    registry->captureState(preset, -1);
    registry->unlockRegistry();
    // Stored names carry the registry's id as their category; hosts show the rest.
    CString fullName(registry->getId());
    // With a registry id of "abc", a preset called "Warm" is stored as "abc:Warm".
    fullName += ":";
    fullName += fromUtf8(node.attribute("name").value());
    preset.setName(fullName);
    return true;
}

// Writes beside the target and renames over it, so a reader finds either the old file or the
// complete new one. For bank.cbf and process 4211 the temporary file is bank.cbf.4211.part; being
// in the same folder keeps the rename within one file system.
bool writeWhole(const std::string& path, const qor::CByteBuffer& bytes, std::string& error) {
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Flushing brings out a full disk before the rename; a file that could not be opened fails
        // here too.
        if (!out.flush()) {
            ::unlink(temporary.c_str());
            error = "cannot write " + path;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Once the instance exists, failures in the loop break out with ok cleared instead of returning,
// so the single delete near the end is reached.
bool compile(const char* source, const char* target, std::string& error) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(source);
    if (!parsed) {
        error = std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset);
        return false;
    }
    const pugi::xml_node root = document.child("factory-presets");
    if (!root) {
        error = "the root element is not <factory-presets>";
        return false;
    }
    qor::CAudioWrapper* core = new qor::product::CQuietWrapper;
    if (qor::CError* e = core->init()) {
        delete core;
        error = "cannot make a plug-in instance: " + firstLine(e);
        return false;
    }
    core->finishInit();

    qor::CAudioPresetBank bank;
    std::set<std::string> names;
    bool ok = true;
    // Only direct children called "preset" are taken; other elements under the root are ignored.
    for (const pugi::xml_node& node : root.children("preset")) {
        const std::string name = node.attribute("name").value();
        if (name.empty() || !names.insert(name).second) {
            error = name.empty() ? "a preset has no name" : "preset \"" + name + "\" is listed twice";
            ok = false;
            break;
        }
        // The entry joins the bank before it is filled. One that fails stays there half made, but
        // ok is then false and the bank is not written.
        if (!makePreset(*core, node, *bank.addPreset(), error)) {
            error = "preset \"" + name + "\": " + error;
            ok = false;
            break;
        }
    }
    if (ok && bank.getCount() == 0) error = "no presets", ok = false;

    qor::CWriteSeqBuffer record;
    qor::CByteBuffer bytes;
    if (ok) {
        qor::CAudioParamRegistry* registry = core->getParamRegistry();
        registry->lockRegistry();
        // acquireBank is called on the registry and is not handed this bank, so the presets are
        // first copied into the registry's own factory bank.
        registry->getFactoryBank()->copyPresets(bank);
        qor::CError* e = registry->acquireBank(true, record);
        registry->unlockRegistry();
        // The buffer serves twice: it first takes the plain record, which is written back
        // compressed under the bank's block id, and the second move leaves the file's final
        // content in it.
        record.moveToBuffer(bytes);
        if (!e) e = record.writeCompressedData(bytes, qor::CAudioPresetBank::kBlockId);
        if (e) error = "cannot write the bank: " + firstLine(e), ok = false;
        record.moveToBuffer(bytes);
    }
    delete core;
    // When ok is false writeWhole is not called, so an existing target file stays as it was.
    return ok && writeWhole(target, bytes, error);
}

}  // namespace

// Exits with 2 for wrong usage, 1 when the bank could not be built or written, and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qorbank <presets.xml> <bank.cbf>\n");
        return 2;
    }
    std::string error;
    if (!compile(argv[1], argv[2], error)) {
        // A typical message reads: qorbank: presets.xml: preset "Warm": unknown parameter "Foo".
        std::fprintf(stderr, "qorbank: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
