#include "Core/CTreeRevision.h"

#include <gtest/gtest.h>

#include <functional>

#include "Core/CObject.h"
#include "Core/CObjectTestSupport.h"

namespace qor {
namespace {

using test::addTest;

// Whoever keeps an object found by path trusts it while the count stands:
// every change that can make a path name another object, or none, must
// move it; looking things up must not, or nothing could be kept.
TEST(CTreeRevision, MovesOnWithEveryChangeThatCanRedirectAPath) {
    test::CRootGuard guard(test::makePlainRoot(true));
    CObject* root = guard.root;
    CObject* a = addTest(root, "a");
    CObject* b = nullptr;
    CObject* other = nullptr;
    struct Step {
        const char* what;
        std::function<void()> run;
        bool moves;
    };
    const Step steps[] = {
        {"a child is added", [&] { b = addTest(a, "b"); }, true},
        {"a path is resolved", [&] { EXPECT_EQ(root->findObject("a.b"), b); }, false},
        {"an attribute is set", [&] { EXPECT_EQ(b->setAttribute("label", "x", true), nullptr); }, false},
        {"a child is renamed", [&] { b->rename("c"); }, true},
        {"another root is made", [&] { other = test::makePlainRoot(false); }, true},
        {"a root is destroyed", [&] { other->release(); }, true},
        {"a child is released", [&] { b->release(); }, true},
        {"the shared root is set", [&] { CObject::setSharedRoot(CObject::getSharedRoot()); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::uint64_t before = CTreeRevision::current();
        step.run();
        EXPECT_EQ(CTreeRevision::current() != before, step.moves);
    }
}

}  // namespace
}  // namespace qor
