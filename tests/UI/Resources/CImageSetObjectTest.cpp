#include "UI/Resources/CImageSetObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "Core/CObjectTestSupport.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/ResourceTestSupport.h"

namespace qor {
namespace {

std::uint8_t pixelOf(const CImage* image) { return image->layer(0)->pixelData()[0]; }

TEST(CImageSetObject, LoadsAndReplacesOnlyOnSuccess) {
    test::CResourceRootScope scope;
    const std::string first = test::registerBytes(test::smallImageSet({{"Color", 2}}, {0, 2, 3}));
    const std::string second = test::registerBytes(test::smallImageSet({}, {7}));
    CError* error = test::loadDocument(scope.root,
                                       "<document><test:imageset name=\"is\"><test:imageset name=\"button\" file=\"" +
                                           first + "\"/></test:imageset></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* object = dynamic_cast<CImageSetObject*>(scope.root->findObject("is.button"));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->getImageSet(), nullptr);
    CImageSet* loaded = object->getImageSet();
    EXPECT_EQ(loaded->imageCount(), 4);

    // Empty text and a failed load keep the set; a good file replaces it.
    ASSERT_EQ(object->setAttribute("file", "", true), nullptr);
    EXPECT_EQ(object->getImageSet(), loaded);
    error = object->setAttribute("file", "no-such-image-set.is", true);
    ASSERT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(object->getImageSet(), loaded);
    ASSERT_EQ(object->setAttribute("file", second.c_str(), true), nullptr);
    ASSERT_NE(object->getImageSet(), nullptr);
    EXPECT_EQ(object->getImageSet()->imageCount(), 8);

    // Read-only objects ignore the attribute.
    CImageSet* current = object->getImageSet();
    object->setReadOnly(true);
    ASSERT_EQ(object->setAttribute("file", first.c_str(), true), nullptr);
    EXPECT_EQ(object->getImageSet(), current);
}

TEST(CImageSetObject, FindImageByPathAndRange) {
    test::CResourceRootScope scope;
    const std::string withImages = test::registerBytes(test::smallImageSet({{"Color", 2}, {"HR", 9}}, {0, 2, 3}));
    const std::string noZero = test::registerBytes(test::smallImageSet({{"Color", 2}}, {2}));
    const std::string empty = test::registerBytes(test::smallImageSet({}, {}));
    const std::string font = test::registerBytes(test::smallFont(1));
    CError* error = test::loadDocument(
        scope.root, "<document><test:imageset name=\"a\" file=\"" + withImages +
                        "\"/><test:imageset name=\"b\" file=\"" + noZero +
                        "\"/><test:imageset name=\"c\" file=\"" + empty +
                        "\"/><font name=\"f\"><test:plain name=\"regular\" is-font-style=\"1\" file=\"" + font +
                        "\"/></font></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    test::CCapturingConsole console;

    struct Case {
        const char* path;
        const char* name;
        bool fallback;
        int pixel;  // -1: null
    };
    const Case cases[] = {
        {"a", "Color", false, 2},
        {"a", "", false, 0},           // the empty name is index 0, silently
        {"a", "HR", false, -1},        // the range starts past the images...
        {"a", "HR", true, 0},          // ...so only the fallback gives one
        {"b", "", false, -1},          // image 0 does not exist
        {"b", "", true, -1},           // and the fallback is that same empty entry
        {"b", "Color", true, 2},
        {"c", "Color", true, -1},      // no images at all
        {"f", "", true, -1},           // a font object is not an image set
        {"missing", "", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << " " << c.name << " " << c.fallback);
        CImage* image = CImageSetObject::findImage(c.path, c.name, c.fallback);
        if (c.pixel < 0) {
            EXPECT_EQ(image, nullptr);
        } else {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(pixelOf(image), c.pixel);
        }
    }
    // "Color" is unknown in "c" and the only name logged.
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("Range not found <Color>"), std::string::npos);
}

TEST(CImageSetObject, DecodesOnFirstUseAndKeepsTheSetWhenThatFails) {
    test::CResourceRootScope scope;
    const std::string good = test::registerBytes(test::smallImageSet({}, {4}));
    test::Bytes cut = test::smallImageSet({{"Color", 2}}, {0, 2, 3});
    cut.resize(cut.size() / 2);
    const std::string damaged = test::registerBytes(cut);
    CError* error = test::loadDocument(scope.root, "<document><test:imageset name=\"is\" file=\"" + good +
                                                       "\"/></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* object = dynamic_cast<CImageSetObject*>(scope.root->findObject("is"));
    ASSERT_NE(object, nullptr);
    CImageSet* loaded = object->getImageSet();
    ASSERT_NE(loaded, nullptr);

    // The cut set opens, so the attribute takes it; its decode fails on
    // the next use, which reports it and keeps the set that was there.
    ASSERT_EQ(object->setAttribute("file", damaged.c_str(), true), nullptr);
    test::CCapturingConsole console;
    EXPECT_EQ(object->getImageSet(), loaded);
    EXPECT_EQ(object->getImageSet(), loaded);
    ASSERT_FALSE(console.lines().empty()) << "the failed decode is reported";
    const std::size_t reported = console.lines().size();
    EXPECT_EQ(object->getImageSet(), loaded);
    EXPECT_EQ(console.lines().size(), reported) << "a failed decode is tried once";
}

// Editors of several instances may ask for a set or font first from their
// own threads at once: each gets the one decoded object.
TEST(CImageSetObjectThread, FirstUseFromManyThreadsDecodesOnce) {
    test::CResourceRootScope scope;
    const std::string set = test::registerBytes(test::smallImageSet({{"Color", 2}}, {0, 2, 3}));
    const std::string font = test::registerBytes(test::smallFont(12));
    CError* error = test::loadDocument(
        scope.root, "<document><test:imageset name=\"is\" file=\"" + set +
                        "\"/><font name=\"f\"><test:plain name=\"regular\" is-font-style=\"1\" file=\"" + font +
                        "\"/></font></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* sets = dynamic_cast<CImageSetObject*>(scope.root->findObject("is"));
    auto* fonts = dynamic_cast<CFontObject*>(scope.root->findObject("f"));
    ASSERT_NE(sets, nullptr);
    ASSERT_NE(fonts, nullptr);

    constexpr int kThreads = 8;
    std::vector<CImageSet*> gotSets(kThreads, nullptr);
    std::vector<CFont*> gotFonts(kThreads, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            gotSets[static_cast<std::size_t>(t)] = sets->getImageSet();
            gotFonts[static_cast<std::size_t>(t)] = fonts->getStyle(CFontObject::kRegular);
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(gotSets[0], nullptr);
    ASSERT_NE(gotFonts[0], nullptr);
    EXPECT_EQ(gotSets[0]->imageCount(), 4);
    EXPECT_EQ(gotFonts[0]->ascent, 12.0);
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(gotSets[static_cast<std::size_t>(t)], gotSets[0]) << "thread " << t;
        EXPECT_EQ(gotFonts[static_cast<std::size_t>(t)], gotFonts[0]) << "thread " << t;
    }
}

}  // namespace
}  // namespace qor
