/*
 * Runs file drags over a target window on a real X server and checks both the replies the drag
 * source gets and the paths the sink receives. The two ends use separate clients, and neither
 * advances until the events waiting on its own connection are handed to it. Tests that expect an
 * answer pump both ends until it comes; the test that expects silence makes round trips instead,
 * so it need not wait out a timeout. The target is built and announced before the source, which
 * looks at the target's window.
 */
#include "Platform/X11/X11DropTarget.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/X11/XClientTestSupport.h"
#include "Platform/X11/XdndSourceSupport.h"
#include "Platform/X11/XvfbTestSupport.h"

namespace qor::platform {
namespace {

using test::XClient;
using test::XdndSource;

// Keeps a copy of each call's arguments, so a test can check the number of drops as well as their
// content after the drag is over.
struct RecordingSink : DropSink {
    struct Drop {
        std::int32_t x, y;
        std::vector<std::string> paths;
    };
    std::vector<Drop> drops;
    void onFilesDropped(std::int32_t x, std::int32_t y, const std::vector<std::string>& paths) override {
        drops.push_back({x, y, paths});
    }
};

// A target window at (100, 50) of the root, a source and the pump of both.
struct DropFixture : testing::Test {
    void SetUp() override {
        // The skip returns before target and source are built, so both stay empty without a
        // display.
        if (!hasDisplay) GTEST_SKIP() << "no X display (Xvfb)";
        ASSERT_TRUE(targetClient.ok() && sourceClient.ok());
        target.emplace(targetClient.connection(), targetClient.window());
        target->setAccepting(true);
        targetClient.sync();  // before the source looks at the window
        source.emplace(sourceClient, targetClient.window());
    }
    // Feeds both ends while waiting, because each step needs the other side: the status comes
    // after the target has handled the position, and the file list after the source has handled
    // the request for it. Callers assert the result, so a missing answer fails the test.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 2.0) {
        return test::pumpUntil(done, {{&targetClient, [this](const xcb_generic_event_t& e) {
                                           target->handleEvent(&e, sink);
                                       }},
                                      {&sourceClient, [this](const xcb_generic_event_t& e) { source->handle(e); }}},
                               seconds);
    }
    // Hands every message sent so far to the target and its answers, if
    // any, to the source: after a round trip on a connection, the events
    // the server made for it before are in its queue.
    void settle() {
        // The source goes first so that its messages are on the server when the target's round
        // trip collects them; the second pair runs the other way round to carry the answers back.
        sourceClient.sync();
        targetClient.sync();
        drain(targetClient, [this](const xcb_generic_event_t& e) { target->handleEvent(&e, sink); });
        targetClient.sync();
        sourceClient.sync();
        drain(sourceClient, [this](const xcb_generic_event_t& e) { source->handle(e); });
    }
    static void drain(const XClient& client, const test::EventHandler& handle) {
        // Ends at the first null, which xcb returns when no event is waiting. An event belongs to
        // the caller, so it is freed once handled and a handler must not keep a reference to it.
        while (xcb_generic_event_t* event = xcb_poll_for_event(client.connection())) {
            handle(*event);
            std::free(event);
        }
    }

    // First: the clients connect to the display it sets.
    const bool hasDisplay = !test::testDisplay().empty();
    XClient targetClient{100, 50};
    XClient sourceClient;
    // Declared after the clients and so destroyed before them, while the connections they were
    // given still exist.
    std::optional<X11DropTarget> target;
    std::optional<XdndSource> source;
    RecordingSink sink;
};

TEST_F(DropFixture, FileUrisDroppedReachTheSinkAtWindowCoordinatesAndFinishTheDrag) {
    std::string aware;
    xcb_atom_t type = XCB_NONE;
    ASSERT_TRUE(sourceClient.property(targetClient.window(), sourceClient.atom("XdndAware"), aware, &type));
    ASSERT_EQ(aware.size(), 4u);
    std::uint32_t version = 0;
    // The size is asserted first because this copies four bytes out of the string.
    std::memcpy(&version, aware.data(), 4);
    EXPECT_EQ(version, 5u);
    EXPECT_EQ(type, XCB_ATOM_ATOM);

    // Mixes the kinds of line a list can hold: a comment and a remote URI, which are left out, an
    // escaped space, and a localhost URI whose escapes spell UTF-8 bytes.
    source->uriList =
        "# from a file manager\r\nfile:///tmp/a%20b.wav\r\nhttp://example.com/x.wav\r\n"
        "file://localhost/x/%F0%9F%8E%B5.cpf\r\n";
    source->enter({source->atom("UTF8_STRING"), source->atom("text/uri-list")});
    // Positions are in root coordinates. The window is at (100, 50), so (130, 80) must reach the
    // sink as (30, 30).
    source->position(130, 80);
    ASSERT_TRUE(pumpUntil([&] { return source->status.has_value(); }));
    EXPECT_TRUE(source->status->accepted);
    EXPECT_EQ(source->status->action, source->atom("XdndActionCopy"));
    EXPECT_TRUE(sink.drops.empty()) << "nothing arrives before the drop";

    source->drop();
    ASSERT_TRUE(pumpUntil([&] { return source->finished.has_value(); }));
    EXPECT_TRUE(source->finished->accepted);
    EXPECT_EQ(source->finished->action, source->atom("XdndActionCopy"));
    ASSERT_EQ(sink.drops.size(), 1u);
    EXPECT_EQ(sink.drops[0].x, 30);
    EXPECT_EQ(sink.drops[0].y, 30);
    EXPECT_EQ(sink.drops[0].paths, (std::vector<std::string>{"/tmp/a b.wav", "/x/\xF0\x9F\x8E\xB5.cpf"}));
    std::string left;
    EXPECT_FALSE(targetClient.property(targetClient.window(), targetClient.atom("QOR_XDND_DROP"), left))
        << "the transfer property is removed";

    // The next drag over the same window starts afresh.
    source->status.reset();
    // An answer left from the first drag would end the wait below at once.
    source->finished.reset();
    // A bare line feed ends the line here, where the first list used carriage return and line
    // feed.
    source->uriList = "file:///again\n";
    source->enter({source->atom("text/uri-list")});
    source->position(101, 51);
    // Sent without waiting for the status, so the drop may be queued right behind the position.
    source->drop();
    ASSERT_TRUE(pumpUntil([&] { return source->finished.has_value(); }));
    ASSERT_EQ(sink.drops.size(), 2u);
    EXPECT_EQ(sink.drops[1].paths, std::vector<std::string>{"/again"});
    EXPECT_EQ(sink.drops[1].x, 1);
}

TEST_F(DropFixture, DragsWithoutLocalFilesOrOnARefusingWindowAreDeclined) {
    struct Case {
        const char* what;
        bool accepting;
        // An enter message has room for three types; with more, the source puts the full list in a
        // property of its window, which the five types of the last case exercise.
        std::vector<const char*> types;
        std::string uriList;
        // Expected answer to the position. It depends on the offered types and on accepting, since
        // the list is not read until the drop; a list of remote URIs is therefore accepted here
        // and turned down at the end.
        bool statusAccepted;
    };
    const Case cases[] = {
        {"no uri list offered", true, {"UTF8_STRING", "text/plain"}, "file:///a\n", false},
        {"the window refuses drops", false, {"text/uri-list"}, "file:///a\n", false},
        {"only remote URIs", true, {"text/uri-list"}, "http://host/a\r\nfile://otherhost/b\r\n", true},
        {"an empty list", true, {"text/uri-list"}, "", true},
        {"the uri list behind the fourth type, in the type list", true,
         {"text/plain", "UTF8_STRING", "STRING", "TEXT", "text/uri-list"}, "file:///", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target->setAccepting(c.accepting);
        // The source must see the changed XdndAware property, which is expected to exist just
        // while the window accepts drops.
        targetClient.sync();
        std::string aware;
        EXPECT_EQ(sourceClient.property(targetClient.window(), sourceClient.atom("XdndAware"), aware), c.accepting);
        source->status.reset();
        source->finished.reset();
        sink.drops.clear();
        source->uriList = c.uriList;
        std::vector<xcb_atom_t> types;
        for (const char* name : c.types) types.push_back(source->atom(name));
        source->enter(types);
        source->position(110, 60);
        ASSERT_TRUE(pumpUntil([&] { return source->status.has_value(); }));
        EXPECT_EQ(source->status->accepted, c.statusAccepted);
        EXPECT_EQ(source->status->action, c.statusAccepted ? source->atom("XdndActionCopy") : XCB_NONE);
        // Sent after a refusal too: the target must still answer with a finished message, or the
        // wait below fails.
        source->drop();
        ASSERT_TRUE(pumpUntil([&] { return source->finished.has_value(); }));
        // Picks out the last case, whose list yields one path even without a line ending. The
        // other accepted cases carry a remote or an empty list.
        const bool anyFile = c.statusAccepted && c.uriList == "file:///";
        EXPECT_EQ(source->finished->accepted, anyFile);
        EXPECT_EQ(sink.drops.size(), anyFile ? 1u : 0u);
        EXPECT_EQ(source->requests > 0, c.statusAccepted) << "data is asked for only after an accepted drag";
        source->requests = 0;
    }
}

TEST_F(DropFixture, MessagesOfAnotherShapeSourceOrVersionAreIgnored) {
    source->uriList = "file:///a\n";
    struct Case {
        const char* what;
        std::function<void()> send;
    };
    const xcb_atom_t uriList = source->atom("text/uri-list");
    const Case cases[] = {
        {"a position of a drag that never entered", [&] { source->position(110, 60); }},
        {"a newer protocol version", [&] {
             source->enter({uriList}, 6);
             source->position(110, 60);
         }},
        {"a version before 3", [&] {
             source->enter({uriList}, 2);
             source->position(110, 60);
         }},
        {"a position in 8-bit format", [&] {
             source->enter({uriList});
             // The position packs root x into the high 16 bits and y into the low ones, here (110,
             // 60). The final 8 is the message format.
             source->send(source->atom("XdndPosition"), 0, 110u << 16 | 60u, 0, 0, 8);
         }},
        {"a position naming another source", [&] {
             source->enter({uriList});
             // The last argument is the window named as the source, here one that differs from the
             // window that entered.
             source->send(source->atom("XdndPosition"), 0, 110u << 16 | 60u, 0, 0, 32, targetClient.window());
         }},
        {"a drop naming another source", [&] {
             source->enter({uriList});
             source->send(source->atom("XdndDrop"), 0, 0, 0, 0, 32, targetClient.window());
         }},
        {"a position after leaving", [&] {
             source->enter({uriList});
             source->leave();
             source->position(110, 60);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source->status.reset();
        source->finished.reset();
        c.send();
        // No condition could signal that nothing happened, so the round trips make sure the
        // messages were handled before the checks.
        settle();
        EXPECT_FALSE(source->status.has_value());
        EXPECT_FALSE(source->finished.has_value());
        EXPECT_EQ(source->requests, 0);
        EXPECT_TRUE(sink.drops.empty());
        // Ends a drag the case may have left entered, so that the next case starts without one.
        source->leave();
    }

    // Messages to another window are not the target's.
    xcb_client_message_event_t elsewhere{};
    elsewhere.response_type = XCB_CLIENT_MESSAGE;
    elsewhere.format = 32;
    elsewhere.window = sourceClient.window();
    elsewhere.type = source->atom("XdndEnter");
    // The result tells whether the event belongs to the target, not whether it had an effect.
    EXPECT_FALSE(target->handleEvent(reinterpret_cast<const xcb_generic_event_t*>(&elsewhere), sink));
    elsewhere.window = targetClient.window();
    EXPECT_TRUE(target->handleEvent(reinterpret_cast<const xcb_generic_event_t*>(&elsewhere), sink))
        << "an enter of no valid version is still the target's to drop";
}

}  // namespace
}  // namespace qor::platform
