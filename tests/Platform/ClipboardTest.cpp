/*
 * Exercises the clipboard's free functions: flavour conformance, the in-process item store and the
 * switching between installed backends. Calls go to the in-process store until a backend is
 * installed, then to the newest backend still installed. CRecordingBackend logs what reaches it,
 * so the tests can tell which side took each call. The store is shared by the tests, so each one
 * that uses it clears it on entry and exit.
 */
#include "Platform/Clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor::platform {
namespace {

// Conformance runs one way, from the specific to the general: UTF-8 text is plain text, but plain
// text is not UTF-8 text. A type also conforms to itself.
TEST(Clipboard, TextFlavoursConformToTheMoreGeneralKinds) {
    struct Case {
        std::string type;
        std::string target;
        bool conforms;
    };
    const std::vector<Case> cases = {
        {kFlavourUTF8Text, kFlavourUTF8Text, true},
        {kFlavourUTF8Text, kFlavourPlainText, true},
        {kFlavourUTF16Text, kFlavourPlainText, true},
        {kFlavourUTF16Text, kFlavourUTF8Text, false},
        {kFlavourPlainText, kFlavourUTF8Text, false},
        {kFlavourPlainText, "public.text", true},
        {"public.png", kFlavourPlainText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " -> " + c.target);
        EXPECT_EQ(flavourConformsTo(c.type, c.target), c.conforms);
    }
}

TEST(Clipboard, ItemsKeepTheirOrderAndFlavoursReplaceTheirType) {
    clipboardClear();
    clipboardPutFlavour(2, "a", {1});
    clipboardPutFlavour(1, "b", {2});
    clipboardPutFlavour(2, "c", {3});
    // Item 2 already has flavour "a", so its data changes from 1 to 4 in place. The item keeps two
    // flavours and stays ahead of item 1, because order follows the first put and not the id.
    clipboardPutFlavour(2, "a", {4});
    const auto items = clipboardItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 2u);
    ASSERT_EQ(items[0].flavours.size(), 2u);
    EXPECT_EQ(items[0].flavours[0].data, std::vector<unsigned char>{4});
    EXPECT_EQ(items[1].id, 1u);
    clipboardClear();
    EXPECT_TRUE(clipboardItems().empty());
}

// A desktop clipboard standing in for the in-process one.
class CRecordingBackend : public ClipboardBackend {
public:
    void clear() override { calls.push_back("clear"); }
    void putFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>&, bool) override {
        calls.push_back("put " + std::to_string(id) + " " + type);
    }
    std::vector<ClipboardItem> items() override {
        calls.push_back("items");
        return {};
    }
    std::vector<std::string> calls;
};

TEST(Clipboard, ABackendTakesEveryCallUntilItIsRemoved) {
    clipboardClear();
    // Item 1 goes into the in-process store before the backend exists; finding it again at the end
    // shows that the backend's clear never reached that store.
    clipboardPutFlavour(1, kFlavourUTF8Text, {'a'}, true);
    CRecordingBackend backend;
    installClipboardBackend(&backend);
    clipboardClear();
    clipboardPutFlavour(2, kFlavourUTF8Text, {'b'}, true);
    EXPECT_TRUE(clipboardItems().empty());
    // The backend is known by its address and is a local here, so it has to be removed before the
    // test returns.
    removeClipboardBackend(&backend);
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"clear", "put 2 " + std::string(kFlavourUTF8Text), "items"}));
    ASSERT_EQ(clipboardItems().size(), 1u) << "the in-process clipboard was left alone";
    EXPECT_EQ(clipboardItems()[0].id, 1u);
    clipboardClear();
}

TEST(Clipboard, TheNewestInstalledBackendWinsAndRemovingItFallsBackToTheOneBefore) {
    clipboardClear();
    CRecordingBackend older, newer;
    installClipboardBackend(&older);
    installClipboardBackend(&newer);
    clipboardClear();
    removeClipboardBackend(&newer);
    clipboardClear();
    // Editors close in any order: the older window system going first keeps the newer one's clipboard.
    installClipboardBackend(&newer);
    removeClipboardBackend(&older);
    clipboardClear();
    removeClipboardBackend(&newer);
    // Of the three clears made with a backend installed, the first goes to newer, the second to
    // older once newer is removed, and the third to newer after it is reinstalled and older is
    // gone.
    EXPECT_EQ(older.calls, std::vector<std::string>{"clear"});
    EXPECT_EQ(newer.calls, (std::vector<std::string>{"clear", "clear"}));
    clipboardPutFlavour(3, kFlavourUTF8Text, {'c'}, true);
    ASSERT_EQ(clipboardItems().size(), 1u) << "in-process again";
    clipboardClear();
}

}  // namespace
}  // namespace qor::platform
