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
#include "Platform/X11/XvfbTestSupport.h"

namespace qor::platform {
namespace {

using test::XClient;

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

// The program a file is dragged from: a bare client speaking the source's
// side of XDND and serving its list of URIs from XdndSelection.
class XdndSource {
public:
    XdndSource(XClient& client, xcb_window_t target) : mClient(client), mTarget(target) {
        for (const char* name : {"XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop", "XdndFinished",
                                 "XdndSelection", "XdndTypeList", "XdndActionCopy", "text/uri-list"})
            mAtoms.push_back(client.atom(name));
        xcb_set_selection_owner(client.connection(), client.window(), atom("XdndSelection"), XCB_CURRENT_TIME);
        client.sync();
    }
    xcb_atom_t atom(const char* name) const {
        static const char* const kNames[] = {"XdndEnter",     "XdndPosition", "XdndStatus",     "XdndLeave",
                                             "XdndDrop",      "XdndFinished", "XdndSelection",  "XdndTypeList",
                                             "XdndActionCopy", "text/uri-list"};
        for (std::size_t i = 0; i < mAtoms.size(); ++i)
            if (std::strcmp(kNames[i], name) == 0) return mAtoms[i];
        return mClient.atom(name);
    }

    // Up to three types go in the message; more go in XdndTypeList.
    void enter(const std::vector<xcb_atom_t>& types, std::uint32_t version = 5) {
        std::uint32_t t[3] = {};
        const bool listed = types.size() > 3;
        if (listed) {
            xcb_change_property(mClient.connection(), XCB_PROP_MODE_REPLACE, mClient.window(), atom("XdndTypeList"),
                                XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(types.size()), types.data());
        } else {
            std::copy(types.begin(), types.end(), t);
        }
        send(atom("XdndEnter"), version << 24 | (listed ? 1u : 0u), t[0], t[1], t[2]);
    }
    void position(std::int16_t rootX, std::int16_t rootY) {
        send(atom("XdndPosition"), 0, static_cast<std::uint32_t>(rootX) << 16 | static_cast<std::uint16_t>(rootY),
             XCB_CURRENT_TIME, atom("XdndActionCopy"));
    }
    void drop() { send(atom("XdndDrop"), 0, XCB_CURRENT_TIME); }
    void leave() { send(atom("XdndLeave"), 0); }
    void send(xcb_atom_t type, std::uint32_t d1, std::uint32_t d2 = 0, std::uint32_t d3 = 0, std::uint32_t d4 = 0,
              std::uint8_t format = 32, std::optional<xcb_window_t> from = std::nullopt) {
        mClient.sendClientMessage(mTarget, type, from.value_or(mClient.window()), d1, d2, d3, d4, format);
    }

    void handle(const xcb_generic_event_t& event) {
        const std::uint8_t kind = event.response_type & 0x7F;
        if (kind == XCB_SELECTION_REQUEST) {
            const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
            const bool served = request.target == atom("text/uri-list");
            if (served) {
                xcb_change_property(mClient.connection(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    request.target, 8, static_cast<std::uint32_t>(uriList.size()), uriList.data());
            }
            ++requests;
            mClient.notifySelection(request, served);
        } else if (kind == XCB_CLIENT_MESSAGE) {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            const std::uint32_t* d = message.data.data32;
            EXPECT_EQ(d[0], mTarget) << "XDND replies name the target";
            if (message.type == atom("XdndStatus")) status = Reply{(d[1] & 1) != 0, d[4]};
            if (message.type == atom("XdndFinished")) finished = Reply{(d[1] & 1) != 0, d[2]};
        }
    }

    struct Reply {
        bool accepted;
        xcb_atom_t action;
    };
    std::optional<Reply> status;
    std::optional<Reply> finished;
    std::string uriList;
    int requests = 0;

private:
    XClient& mClient;
    xcb_window_t mTarget;
    std::vector<xcb_atom_t> mAtoms;
};

// A target window at (100, 50) of the root, a source and the pump of both.
struct DropFixture : testing::Test {
    void SetUp() override {
        if (!hasDisplay) GTEST_SKIP() << "no X display (Xvfb)";
        ASSERT_TRUE(targetClient.ok() && sourceClient.ok());
        target.emplace(targetClient.connection(), targetClient.window());
        target->setAccepting(true);
        targetClient.sync();  // before the source looks at the window
        source.emplace(sourceClient, targetClient.window());
    }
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
        sourceClient.sync();
        targetClient.sync();
        drain(targetClient, [this](const xcb_generic_event_t& e) { target->handleEvent(&e, sink); });
        targetClient.sync();
        sourceClient.sync();
        drain(sourceClient, [this](const xcb_generic_event_t& e) { source->handle(e); });
    }
    static void drain(const XClient& client, const test::EventHandler& handle) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(client.connection())) {
            handle(*event);
            std::free(event);
        }
    }

    // First: the clients connect to the display it sets.
    const bool hasDisplay = !test::testDisplay().empty();
    XClient targetClient{100, 50};
    XClient sourceClient;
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
    std::memcpy(&version, aware.data(), 4);
    EXPECT_EQ(version, 5u);
    EXPECT_EQ(type, XCB_ATOM_ATOM);

    source->uriList =
        "# from a file manager\r\nfile:///tmp/a%20b.wav\r\nhttp://example.com/x.wav\r\n"
        "file://localhost/x/%F0%9F%8E%B5.cpf\r\n";
    source->enter({source->atom("UTF8_STRING"), source->atom("text/uri-list")});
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
    source->finished.reset();
    source->uriList = "file:///again\n";
    source->enter({source->atom("text/uri-list")});
    source->position(101, 51);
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
        std::vector<const char*> types;
        std::string uriList;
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
        source->drop();
        ASSERT_TRUE(pumpUntil([&] { return source->finished.has_value(); }));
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
             source->send(source->atom("XdndPosition"), 0, 110u << 16 | 60u, 0, 0, 8);
         }},
        {"a position naming another source", [&] {
             source->enter({uriList});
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
        settle();
        EXPECT_FALSE(source->status.has_value());
        EXPECT_FALSE(source->finished.has_value());
        EXPECT_EQ(source->requests, 0);
        EXPECT_TRUE(sink.drops.empty());
        source->leave();
    }

    // Messages to another window are not the target's.
    xcb_client_message_event_t elsewhere{};
    elsewhere.response_type = XCB_CLIENT_MESSAGE;
    elsewhere.format = 32;
    elsewhere.window = sourceClient.window();
    elsewhere.type = source->atom("XdndEnter");
    EXPECT_FALSE(target->handleEvent(reinterpret_cast<const xcb_generic_event_t*>(&elsewhere), sink));
    elsewhere.window = targetClient.window();
    EXPECT_TRUE(target->handleEvent(reinterpret_cast<const xcb_generic_event_t*>(&elsewhere), sink))
        << "an enter of no valid version is still the target's to drop";
}

}  // namespace
}  // namespace qor::platform
