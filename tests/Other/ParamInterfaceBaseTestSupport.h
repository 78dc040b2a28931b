#pragma once
// Fixture of the interface-base tests: the registry tests' instance tree
// (collector, definitions, stores) with a base connector, an interface base
// "base" (undo limit 3, its edit hooks recorded) as the undo history of a
// master registry "registry" whose factory bank "Shipped" holds Comp:P0 to
// Comp:P2 (gain 100 + i, mix 200 + i), and one editor (client index 0) with
// a test client; helpers that send catalogue messages and decode answers.
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/RegistryTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CInterfaceMessages.h"
#include "Other/CParamInterfaceBase.h"
#include "Other/InterfaceTestSupport.h"

namespace qor::test {

// Records the edit hooks as "begin <param> <group> <element>".
template <class Base>
class CHookRecorder : public Base {
public:
    static CObject* create() { return new CHookRecorder; }
    void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override {
        hooks.push_back(line("begin", param, group, element));
        Base::beginParamEdit(param, group, element);
    }
    void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override {
        hooks.push_back(line("end", param, group, element));
        Base::endParamEdit(param, group, element);
    }
    std::vector<std::string> takeHooks() {
        std::vector<std::string> out;
        out.swap(hooks);
        return out;
    }
    std::vector<std::string> hooks;

private:
    static std::string line(const char* what, CAudioParam* param, std::int32_t group, std::int32_t element) {
        return std::string(what) + " " + str(param->getName()) + " " + std::to_string(group) + " " +
               std::to_string(element);
    }
};

template <class M>
Bytes messageBytes(const M& message) {
    CWriteSeqBuffer out;
    CError* error = writeMessage(out, message);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    CByteBuffer buffer;
    out.moveToBuffer(buffer);
    return bytesOf(buffer);
}

// Reads an answer as its client would; false (with a test failure) when it
// is not a message of M.
template <class M>
bool decode(const Bytes& block, M& message) {
    CMemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
    CString name;
    CError* error = reader.readString(name);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(str(name), M::kEvent);
    if (error || str(name) != M::kEvent) return false;
    error = readMessage(reader, message);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return error == nullptr;
}

// A "registry-data" answer as its client reads it: the fields, then the
// preset or bank record that fills the rest of the block.
template <class Record>
bool decodeRegistryData(const Bytes& block, CMsgRegistryData& head, Record& record) {
    CMemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
    CString name;
    CError* error = reader.readString(name);
    EXPECT_EQ(str(name), CMsgRegistryData::kEvent);
    if (!error) error = readMessage(reader, head);
    if (!error) error = record.load(reader);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(reader.position(), reader.size());
    return error == nullptr;
}

// A "change-param" of float values from element `first` of `group`.
inline void fillChange(CMsgChange& field, std::int32_t group, std::int32_t first, const std::vector<double>& values,
                       std::int32_t elementSize = 1) {
    CAudioParamChange& c = field.change;
    c.group = group;
    c.first = first;
    c.count = static_cast<std::int32_t>(values.size()) / elementSize;
    c.truncate = false;
    c.elementSize = elementSize;
    c.dataType = CAudioParamChange::kFloat;
    c.values = values.empty() ? nullptr : values.data();
}

template <class Base>
class CInterfaceBaseFixture : public CRegistryFixture {
protected:
    using Recorder = CHookRecorder<Base>;

    void SetUp() override {
        CRegistryFixture::SetUp();
        registerInterfaceCreators();
        const std::string tag = std::string("test:hooked-") + typeid(Base).name();
        registerCreator(tag.c_str(), &Recorder::create, &Base::initHandlerTable);
        CObject* object = nullptr;
        CError* error = buildObject(root, "other:param-interface-base-connector-uni", "base-connector", {}, object);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        connector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(object);
        addSiblings();
        error = buildObject(root, tag.c_str(), "base", baseAttrs(), object);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        base = dynamic_cast<Recorder*>(object);
        ASSERT_NE(base, nullptr);

        CAudioPresetBank bank("Shipped");
        for (int i = 0; i < 3; ++i) {
            const std::string presetName = "Comp:P" + std::to_string(i);
            const std::string shown = "P" + std::to_string(i);
            bank.appendCopy(preset(presetName.c_str(), {{"gain", block(gainDef, {{100.0 + i}})},
                                                        {"mix", block(mixDef, {{200.0 + i}})},
                                                        {"name", textBlock(nameDef, shown.c_str())}}));
        }
        makeMaster(embedBank(bank).c_str(), {{"param-undo", "base"}});
        editors = std::make_unique<CTestEditors>(&root);
        editors->open();
        logLines = std::make_unique<CLogLines>();
    }

    void TearDown() override {
        logLines.reset();
        editors.reset();
        CRegistryFixture::TearDown();
    }

    // Objects the base binds besides the connector and the collector.
    virtual void addSiblings() {}
    virtual CAttrList baseAttrs() {
        return {{"base-connector", "base-connector"}, {"param-collector", "collector"}, {"undo-count-max", "3"}};
    }

    CTestEditor& editor(int index = 0) { return editors->editors[static_cast<std::size_t>(index)]; }
    CTestEditor& openEditor() { return editors->open(); }

    bool request(const Bytes& block, int from = 0) { return editor(from).send(bufferOf(block)); }
    template <class M>
    bool request(const M& message, int from = 0) {
        return request(messageBytes(message), from);
    }
    // The blocks the editor receives at the next tick.
    std::vector<Bytes> answers(int to = 0) {
        editors->tick();
        return editor(to).take();
    }
    // Answers of every editor are taken; those of `to` are returned.
    std::vector<Bytes> answersOnly(int to = 0) {
        editors->tick();
        std::vector<Bytes> out;
        for (std::size_t i = 0; i < editors->editors.size(); ++i) {
            if (!editors->editors[i].client) continue;
            std::vector<Bytes> got = editors->editors[i].take();
            if (static_cast<int>(i) == to) out = got;
        }
        return out;
    }

    void listen(const char* param, std::int32_t id, int from = 0) {
        CMsgListenParam m;
        m.name = param;
        m.listenerId = id;
        EXPECT_TRUE(request(m, from));
    }
    void openUndo(std::int32_t undoId, const char* title, bool mergeable = false, std::int32_t mergeId = 0) {
        CMsgCreateUndoData m;
        m.undoId = undoId;
        m.title = title;
        m.mergeable = mergeable;
        m.mergeId = mergeId;
        EXPECT_TRUE(request(m));
    }
    void submitUndo(std::int32_t undoId, const char* title = "") {
        CMsgSubmitUndoData m;
        m.undoId = undoId;
        m.title = title;
        EXPECT_TRUE(request(m));
    }
    void change(std::int32_t listenerId, std::int32_t undoId, std::int32_t group, std::int32_t first,
                const std::vector<double>& values, std::int32_t elementSize = 1) {
        CMsgChangeParam m;
        m.listenerId = listenerId;
        m.undoId = undoId;
        fillChange(m.change, group, first, values, elementSize);
        EXPECT_TRUE(request(m));
    }
    void listenRegistry(const char* name, std::int32_t id, int from = 0) {
        CMsgListenRegistry m;
        m.registryName = name;
        m.registryId = id;
        EXPECT_TRUE(request(m, from));
    }

    // The undo history as the base shows it.
    std::vector<std::string> historyTitles() {
        CStringList titles;
        std::int32_t position = 0;
        base->getHistory(titles, position);
        std::vector<std::string> out;
        for (const CString* t : titles) out.push_back(str(*t));
        return out;
    }

    CParamInterfaceBaseConnectorUni* connector = nullptr;
    Recorder* base = nullptr;
    std::unique_ptr<CTestEditors> editors;
    std::unique_ptr<CLogLines> logLines;
};

}  // namespace qor::test
