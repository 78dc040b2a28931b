// Attribute texts with brace references, defaults and live bindings, set on
// a small tree. Input: lines; the first byte of a line picks the object and
// the attribute, the rest is the text (UTF-8).
#include <cstddef>
#include <cstdint>

#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace {

qor::CObject* add(qor::CObject* parent, const char* name) {
    qor::CObject* child = nullptr;
    qor::CError::destroy(parent->addChild(child, "core:object", name));
    return child;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"caption", "title", "value", "a"};

    auto* root = new qor::CObject;
    root->attachEventRouter(nullptr);
    qor::CObject* plugin = add(root, "plugin");
    qor::CObject* objects[] = {plugin, add(plugin, "knob"), add(plugin, "t"), add(plugin, "knob")};
    qor::CError::destroy(plugin->setAttribute("title", "Gain", true));
    qor::CError::destroy(objects[1]->setAttribute("value", "3", true));

    int lines = 0;
    std::size_t pos = 0;
    while (pos < size && lines < 32) {
        std::size_t end = pos;
        while (end < size && data[end] != '\n') ++end;
        if (end > pos) {
            const std::uint8_t selector = data[pos];
            qor::CObject* object = objects[selector % 4];
            const char* name = kNames[(selector >> 2) % 4];
            qor::CString text;
            text.assignUTF8(reinterpret_cast<const char*>(data + pos + 1), static_cast<std::int32_t>(end - pos - 1));
            if (selector & 0x80) {
                qor::CAttrValue value;
                value.setString(text);
                qor::CError::destroy(object->applyAttrValue(name, value, (selector & 0x40) != 0));
            } else {
                qor::CError::destroy(object->setAttribute(name, text, (selector & 0x40) != 0));
            }
            ++lines;
        }
        pos = end + 1;
    }
    for (qor::CObject* object : objects) qor::CError::destroy(object->runDeferredAttrHandlers());
    root->release();
    return 0;
}
