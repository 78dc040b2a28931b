/*
 * Drives X11Clipboard on a real X display through several client connections in one process, one
 * side holding the CLIPBOARD selection and the other asking for it. A transfer needs both sides to
 * react, so in most tests an EventPumpThread answers for one connection while the test thread does
 * the blocking read or plays the requestor by hand. A connection's events go to one reader at a
 * time: a pump lives in a scope, or is reset, before the test thread reads that connection or
 * looks at what the pump wrote. Clipboards and the state that callbacks capture are declared
 * before the pump, since it holds them by reference. Some tests use bare XCB as the other program,
 * to check the exact bytes, event order and time limits of the exchange.
 */
#include "Platform/X11/X11Clipboard.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/SelectionText.h"
#include "Platform/X11/XClientTestSupport.h"
#include "Platform/X11/XvfbTestSupport.h"

namespace qor::platform {
namespace {

using test::EventPumpThread;
using test::XClient;

// Takes the string by its length, so bytes above 0x7F and embedded zeros pass unchanged and no
// terminator is added.
std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The text of the only UTF-8 item, or nullopt when the clipboard offers none.
std::optional<std::string> textOf(const std::vector<ClipboardItem>& items) {
    // The sizes are tested before the elements are indexed. A second item or flavour also gives
    // nullopt, so a test that expects text fails on duplicates too.
    if (items.size() != 1 || items[0].flavours.size() != 1 || items[0].flavours[0].type != kFlavourUTF8Text)
        return std::nullopt;
    // Empty data still gives an empty string, not nullopt; the "empty text" case below depends on
    // that difference.
    const std::vector<unsigned char>& data = items[0].flavours[0].data;
    return std::string(data.begin(), data.end());
}

// Clears before it puts, so that text from an earlier copy does not stay beside the new one. Needs
// no pump, as it runs on the calling thread.
void copy(X11Clipboard& clipboard, const std::string& text) {
    clipboard.clear();
    clipboard.putFlavour(1, kFlavourUTF8Text, bytes(text), true);
}

// The pump keeps a reference to the clipboard, so the clipboard must outlive it; callers declare
// the pump later, or in an inner scope, and it is destroyed first. What handleEvent returns is
// dropped here, as these connections have no other consumer.
EventPumpThread serveFrom(const XClient& client, X11Clipboard& clipboard) {
    return EventPumpThread(client, [&clipboard](const xcb_generic_event_t& event) { clipboard.handleEvent(&event); });
}

TEST(X11ClipboardThread, TextRoundTripsBetweenTwoConnectionsBothWaysAndTheOldOwnerLetsGo) {
    // Comes before the first XClient, which needs a display to connect to.
    QOR_REQUIRE_X_DISPLAY();
    XClient a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    // Each clipboard has its own connection and window, so to the server the two are separate
    // programs although they share a process.
    X11Clipboard first(a.connection(), a.window());
    X11Clipboard second(b.connection(), b.window());
    EXPECT_FALSE(textOf(second.items())) << "nobody owns the clipboard yet";

    const std::string music = "Tempo \xF0\x9D\x85\x9F = 120 \xF0\x9F\x8E\xB5 caf\xC3\xA9";  // non-BMP and Latin-1
    copy(first, music);
    EXPECT_TRUE(first.isOwner());
    EXPECT_EQ(textOf(first.items()), music) << "the owner answers from its own store";
    {
        // second.items() blocks this thread, so the request it sends to a's window has to be
        // answered on another one. The inner scope ends the pump before first.items() reads
        // connection a below; two readers would take events from each other.
        const EventPumpThread pump = serveFrom(a, first);
        EXPECT_EQ(textOf(second.items()), music);
    }

    copy(second, "back again");
    {
        const EventPumpThread pump = serveFrom(b, second);
        // The first clipboard reads its own connection meanwhile and so sees the selection go.
        EXPECT_EQ(textOf(first.items()), "back again");
    }
    // No pump runs for connection a any more, so the loss of ownership can only have been noticed
    // during first.items() above. Without that read the clear event would still be waiting unread.
    EXPECT_FALSE(first.isOwner()) << "the clear from the server was handled";
    EXPECT_TRUE(second.isOwner());
}

TEST(X11ClipboardThread, ServesTargetsTimestampMultipleUTF8AndLatin1AndRefusesOtherTargets) {
    QOR_REQUIRE_X_DISPLAY();
    XClient owner, requestor;
    ASSERT_TRUE(owner.ok() && requestor.ok());
    X11Clipboard clipboard(owner.connection(), owner.window());
    // Atoms belong to the server, not to a connection, so those interned by the requestor have the
    // same values for the owner.
    const xcb_atom_t kClipboardAtom = requestor.atom("CLIPBOARD");
    const xcb_atom_t targets = requestor.atom("TARGETS");
    const xcb_atom_t utf8 = requestor.atom("UTF8_STRING");
    const xcb_atom_t timestamp = requestor.atom("TIMESTAMP");
    const xcb_atom_t multiple = requestor.atom("MULTIPLE");
    const xcb_atom_t property = requestor.atom("TEST_DATA");

    // What the requestor gets for `target`: nullopt for a refusal.
    auto convert = [&](xcb_atom_t target) -> std::optional<std::string> {
        // Each conversion names the same property, so the answers must be taken one at a time;
        // convert waits for the notify before it returns.
        xcb_convert_selection(requestor.connection(), requestor.window(), kClipboardAtom, target, property,
                              XCB_CURRENT_TIME);
        xcb_flush(requestor.connection());
        // Optional because XCB_NONE is itself an answer, the refusal; an empty value means that no
        // notify has come yet.
        std::optional<xcb_atom_t> answered;
        const bool ok = test::pumpUntil([&] { return answered.has_value(); },
                                        {{&requestor, [&](const xcb_generic_event_t& event) {
                                              // The top bit of response_type marks events sent by
                                              // another client, and a selection notify is one of
                                              // those. Compared without the mask, no answer would
                                              // be recognised.
                                              if ((event.response_type & 0x7F) != XCB_SELECTION_NOTIFY) return;
                                              answered = reinterpret_cast<const xcb_selection_notify_event_t&>(event)
                                                             .property;
                                          }}});
        EXPECT_TRUE(ok) << "every request is answered";
        // A timeout also returns nullopt, which a case expecting a refusal would accept; the
        // EXPECT_TRUE on ok is what makes it fail.
        if (!ok || *answered == XCB_NONE) return std::nullopt;
        std::string data;
        EXPECT_TRUE(requestor.property(requestor.window(), *answered, data));
        return data;
    };
    // Packs atoms as four bytes each in the machine's byte order, the form in which a 32-bit
    // property comes back. Five atoms give 20 bytes, and their order counts in the comparison.
    auto atoms = [](std::initializer_list<xcb_atom_t> list) {
        std::string out(list.size() * 4, '\0');
        std::memcpy(out.data(), std::data(list), out.size());
        return out;
    };

    copy(clipboard, "\xE2\x82\xAC caf\xC3\xA9 \xF0\x9F\x8E\xB5");
    const EventPumpThread pump = serveFrom(owner, clipboard);
    struct Case {
        const char* what;
        xcb_atom_t target;
        // The exact property bytes expected, or nullopt when the owner must refuse the target.
        std::optional<std::string> data;
    };
    // For STRING the text is reduced to Latin-1: C3 A9 becomes the single byte E9, while the
    // three-byte and four-byte characters, which Latin-1 lacks, become one question mark each, not
    // one per byte. The MULTIPLE case runs before a pair list has been written.
    const Case withText[] = {
        {"TARGETS", targets, atoms({targets, timestamp, multiple, utf8, XCB_ATOM_STRING})},
        {"UTF8_STRING", utf8, "\xE2\x82\xAC caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
        {"STRING", XCB_ATOM_STRING, "? caf\xE9 ?"},
        {"text/html", requestor.atom("text/html"), std::nullopt},
        {"MULTIPLE without pairs", multiple, std::nullopt},
    };
    for (const Case& c : withText) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert(c.target), c.data);
    }

    // The time we took the selection at: one 32-bit server time.
    const std::optional<std::string> owned = convert(timestamp);
    ASSERT_TRUE(owned);
    // Asserted, not just expected, because the memcpy below reads four bytes.
    ASSERT_EQ(owned->size(), 4u);
    xcb_timestamp_t since = 0;
    std::memcpy(&since, owned->data(), 4);
    // XCB_CURRENT_TIME is zero and stands for "now", not for a moment. No input event reached this
    // clipboard before the copy, so it had to get a real server time in another way.
    EXPECT_NE(since, XCB_CURRENT_TIME);

    // MULTIPLE: each pair served into its property, a refused one's property replaced by None.
    const xcb_atom_t first = requestor.atom("TEST_FIRST");
    const xcb_atom_t second = requestor.atom("TEST_SECOND");
    const xcb_atom_t third = requestor.atom("TEST_THIRD");
    // Read in twos, a target and then the property to put it in: text into TEST_FIRST, a target
    // that is refused into TEST_SECOND, the time into TEST_THIRD.
    const xcb_atom_t pairs[] = {utf8, first, requestor.atom("text/html"), second, timestamp, third};
    // The length counts 32-bit elements, so 6 for three pairs. The list goes out on the same
    // connection as the conversion that follows, and the server keeps that order, so the owner
    // finds the pairs in place when the request arrives.
    xcb_change_property(requestor.connection(), XCB_PROP_MODE_REPLACE, requestor.window(), property,
                        requestor.atom("ATOM_PAIR"), 32, 6, pairs);
    // A refused pair does not fail the whole request: the notify still names the property, and of
    // the six atoms only the fourth changes, from TEST_SECOND to None.
    EXPECT_EQ(convert(multiple), atoms({utf8, first, requestor.atom("text/html"), XCB_NONE, timestamp, third}));
    std::string text, time;
    EXPECT_TRUE(requestor.property(requestor.window(), first, text));
    EXPECT_EQ(text, "\xE2\x82\xAC caf\xC3\xA9 \xF0\x9F\x8E\xB5");
    EXPECT_TRUE(requestor.property(requestor.window(), third, time));
    // The ownership time is fixed when the selection is taken, so a later request must give the
    // same four bytes.
    EXPECT_EQ(time, *owned);
    // The refused pair must leave its property unwritten, not written empty.
    EXPECT_FALSE(requestor.property(requestor.window(), second, text));

    // Only a flavour X has no name for: the clipboard is ours but offers no text.
    clipboard.clear();
    // The flavour has no X target, so TARGETS still answers but lists just the three protocol
    // targets; both UTF8_STRING and STRING are gone with the text that clear dropped.
    clipboard.putFlavour(1, "com.corvel.preset", bytes("binary"), true);
    EXPECT_EQ(convert(targets), atoms({targets, timestamp, multiple}));
    EXPECT_EQ(convert(utf8), std::nullopt);
}

// Another program's clipboard, played by a bare client that answers each
// request with fixed data (nullopt refuses) and first sends the reader a
// message of no concern to the clipboard.
struct ForeignOwner {
    // The bytes are sent exactly as given, so they may be ill-formed. An empty string is an answer
    // of no bytes and differs from nullopt, which refuses the target.
    std::optional<std::string> utf8;
    std::optional<std::string> latin1;
};

TEST(X11ClipboardThread, OtherOwnersTextIsReadSanitisedAndForeignEventsStayQueued) {
    QOR_REQUIRE_X_DISPLAY();
    XClient owner, reader;
    ASSERT_TRUE(owner.ok() && reader.ok());
    X11Clipboard clipboard(reader.connection(), reader.window());
    const xcb_atom_t kClipboardAtom = owner.atom("CLIPBOARD");
    const xcb_atom_t utf8 = owner.atom("UTF8_STRING");
    const xcb_atom_t unrelated = owner.atom("TEST_UNRELATED");

    struct Case {
        const char* what;
        ForeignOwner answers;
        std::optional<std::string> text;
    };
    // In the ill-formed case FF becomes one U+FFFD and the encoded surrogate ED A0 80 becomes
    // three, one for each byte, so 6 bytes turn into 14. The literal is split after \xFF because
    // the b would otherwise be read as a further hex digit.
    const Case cases[] = {
        {"UTF-8", {"ok \xF0\x9F\x8E\xB5", std::nullopt}, "ok \xF0\x9F\x8E\xB5"},
        {"ill-formed UTF-8", {std::string("a\xFF" "b\xED\xA0\x80", 6), std::nullopt},
         "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"only Latin-1", {std::nullopt, "caf\xE9"}, "caf\xC3\xA9"},
        {"empty text", {"", std::nullopt}, ""},
        {"no text at all", {std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xcb_set_selection_owner(owner.connection(), owner.window(), kClipboardAtom, XCB_CURRENT_TIME);
        // The server keeps no order between two connections. Waiting here until it has handled the
        // change of owner prevents the reader from asking before this client holds the selection.
        owner.sync();
        const EventPumpThread pump(owner, [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7F) != XCB_SELECTION_REQUEST) return;
            const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
            // Sent ahead of the answer, so the reader meets it while it still waits for the
            // selection notify and has to put it aside.
            owner.sendClientMessage(reader.window(), unrelated, 7);
            // The nullopt branch makes the whole expression a temporary copy; binding it to a
            // const reference keeps that copy alive to the end of the callback.
            const std::optional<std::string>& data = request.target == utf8 ? c.answers.utf8
                                                     : request.target == XCB_ATOM_STRING ? c.answers.latin1
                                                                                         : std::nullopt;
            if (data) {
                // Written before the notify below, because the reader may fetch the property as
                // soon as it is told of it.
                xcb_change_property(owner.connection(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    request.target, 8, static_cast<std::uint32_t>(data->size()), data->data());
            }
            owner.notifySelection(request, data.has_value());
        });
        EXPECT_EQ(textOf(clipboard.items()), c.text);

        std::int32_t queued = 0;
        // Each event taken from the queue belongs to the caller and is released with free, as XCB
        // allocates it; null means that the queue is empty. message points into the event, so the
        // checks come before the free.
        while (xcb_generic_event_t* event = clipboard.takeQueuedEvent()) {
            const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(event);
            EXPECT_EQ(event->response_type & 0x7F, XCB_CLIENT_MESSAGE);
            EXPECT_EQ(message.type, unrelated);
            EXPECT_EQ(message.window, reader.window());
            std::free(event);
            ++queued;
        }
        // One message per request: UTF-8 first, Latin-1 only after a refusal.
        EXPECT_EQ(queued, c.answers.utf8 ? 1 : 2) << "every event of the window system is kept, in order";
    }
}

TEST(X11ClipboardThread, LargeTextArrivesInPartsFromAnIncrementalOwnerUpToTheLimit) {
    QOR_REQUIRE_X_DISPLAY();
    struct Case {
        const char* what;
        std::size_t size;
        // The largest piece the owner writes at once. 300000 bytes at 65536 go as four full parts,
        // one of 37856 and an empty one.
        std::size_t part;
        bool arrives;
        bool heavy;  // moves 16 MiB: about a second
    };
    const Case cases[] = {
        {"300 kB in 64 KiB parts", 300000, 65536, true, false},
        {"exactly the limit", SelectionText::kMaxBytes, 1 << 20, true, true},
        {"a byte more than the limit", SelectionText::kMaxBytes + 1, 1 << 20, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable only has to exist; its value is not looked at. Without it the heavy cases
        // are passed over and the others still run.
        if (c.heavy && !std::getenv("QOR_LONG_TESTS")) continue;
        XClient owner, reader;
        ASSERT_TRUE(owner.ok() && reader.ok());
        X11Clipboard clipboard(reader.connection(), reader.window());
        const xcb_atom_t incr = owner.atom("INCR");
        const xcb_atom_t utf8 = owner.atom("UTF8_STRING");
        std::string large(c.size, 'a');
        // Four bytes replace four, so the size stays c.size, and the loop condition keeps a
        // character from being cut at the end. The text has to stay well-formed, or the reader's
        // replacement of bad bytes would change it and the comparison would fail.
        for (std::size_t i = 0; i + 4 <= large.size(); i += 997) large.replace(i, 4, "\xF0\x9F\x8E\xB5");

        xcb_set_selection_owner(owner.connection(), owner.window(), owner.atom("CLIPBOARD"), XCB_CURRENT_TIME);
        owner.sync();
        // From here to sending is the owner's transfer state. The pump's callback alone uses it,
        // so it has no lock, and it stands before the pump in order to outlive it.
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        std::size_t sent = 0;
        bool sending = false;
        // The owner announces the size, then writes a part each time the reader deletes the last one.
        const EventPumpThread pump(owner, [&](const xcb_generic_event_t& event) {
            xcb_connection_t* connection = owner.connection();
            if ((event.response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
                if (request.target == utf8) {
                    requestor = request.requestor;
                    property = request.property;
                    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                    // Event masks are kept per client, so this leaves the reader's own selection
                    // on its window alone. It must precede the notify: a deletion made before the
                    // owner listens would go unseen and the transfer would stall.
                    xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, mask);
                    const auto size = static_cast<std::uint32_t>(large.size());
                    // The type INCR, not the content, tells the reader that parts will follow; the
                    // one 32-bit value is the size in bytes.
                    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
                    sending = true;
                }
                // Targets other than UTF8_STRING are refused, so a reader that turns to Latin-1
                // gets no text here.
                owner.notifySelection(request, request.target == utf8);
            } else if ((event.response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto& changed = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                // The owner's own writes come back as property events with the new-value state and
                // must not count as a request for more. After the empty part sending is false, so
                // its deletion starts nothing.
                if (!sending || changed.window != requestor || changed.atom != property ||
                    changed.state != XCB_PROPERTY_DELETE)
                    return;
                // Once everything is sent this is zero, and the write below then stores an empty
                // property, which the reader needs as its end mark.
                const std::size_t n = std::min(c.part, large.size() - sent);
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8,
                                    static_cast<std::uint32_t>(n), large.data() + sent);
                sent += n;
                sending = n > 0;  // the empty part ends the transfer
            }
            xcb_flush(connection);
        });
        const std::optional<std::string> text = textOf(clipboard.items());
        // Text over the limit is given up whole: no value comes back, not a shortened one.
        EXPECT_EQ(text.has_value(), c.arrives);
        if (text) {
            // Comparing inside EXPECT_TRUE makes a failure print the two sizes; EXPECT_EQ would
            // print both strings, which can be megabytes long.
            EXPECT_TRUE(*text == large) << "sizes " << text->size() << " and " << large.size();
        }
    }
}

// Another program reads our large text as the conventions have it: the
// size in an INCR property first, then a part each time it deleted the last,
// and an empty part at the end. Text that fits one part goes at once.
TEST(X11ClipboardThread, LargeTextIsServedInPartsToAnotherProgramUpToTheLimit) {
    QOR_REQUIRE_X_DISPLAY();
    struct Case {
        const char* what;
        std::size_t size;
        // Whether the owner must announce INCR; false both for text sent at once and for a
        // refusal, which served tells apart.
        bool incremental;
        bool served;
        bool heavy;  // moves 16 MiB: about a second
    };
    // The first two cases fix the border: kPartBytes bytes still go in one piece, one more byte
    // needs INCR. The last two do the same for the limit, past which the request is refused and no
    // transfer begins.
    const Case cases[] = {
        {"one part exactly", X11Clipboard::kPartBytes, false, true, false},
        {"a byte over one part", X11Clipboard::kPartBytes + 1, true, true, false},
        {"a megabyte", 1000000, true, true, false},
        {"exactly the limit", SelectionText::kMaxBytes, true, true, true},
        {"a byte more than the limit", SelectionText::kMaxBytes + 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.heavy && !std::getenv("QOR_LONG_TESTS")) continue;
        XClient owner, reader;
        ASSERT_TRUE(owner.ok() && reader.ok());
        X11Clipboard clipboard(owner.connection(), owner.window());
        std::string large(c.size, 'b');
        for (std::size_t i = 0; i + 3 <= large.size(); i += 1013) large.replace(i, 3, "\xE2\x82\xAC");
        copy(clipboard, large);
        const EventPumpThread pump = serveFrom(owner, clipboard);

        xcb_connection_t* connection = reader.connection();
        const xcb_atom_t utf8 = reader.atom("UTF8_STRING");
        const xcb_atom_t incr = reader.atom("INCR");
        const xcb_atom_t property = reader.atom("TEST_DATA");
        xcb_convert_selection(connection, reader.window(), reader.atom("CLIPBOARD"), utf8, property, XCB_CURRENT_TIME);
        xcb_flush(connection);
        // The reader's side of the exchange, one event at a time.
        std::optional<bool> answered;  // served or refused
        // Set when the notify arrives and needed by the property branch below. The owner writes
        // the INCR property before it notifies, and acting on that earlier change would delete the
        // announcement before it was read.
        bool incremental = false;
        bool ended = false;
        std::size_t parts = 0;
        std::string received;
        // Reads the property and then deletes it. The deletion is the signal for the next part, so
        // it must follow the read and be flushed, or the owner would wait without end. A missing
        // property gives the type XCB_NONE.
        auto take = [&] {
            std::string bytes;
            xcb_atom_t type = XCB_NONE;
            const bool present = reader.property(reader.window(), property, bytes, &type);
            xcb_delete_property(connection, reader.window(), property);
            xcb_flush(connection);
            return std::make_pair(present ? type : XCB_NONE, bytes);
        };
        const bool done = test::pumpUntil([&] { return ended; },
                                          {{&reader, [&](const xcb_generic_event_t& event) {
                                                const std::uint8_t kind = event.response_type & 0x7F;
                                                if (kind == XCB_SELECTION_NOTIFY) {
                                                    const auto& notify =
                                                        reinterpret_cast<const xcb_selection_notify_event_t&>(event);
                                                    answered = notify.property != XCB_NONE;
                                                    if (!*answered) {
                                                        ended = true;
                                                        return;
                                                    }
                                                    // For an INCR answer this take also starts the
                                                    // transfer, as it deletes the announcement.
                                                    const auto [type, bytes] = take();
                                                    incremental = type == incr;
                                                    if (incremental) {
                                                        std::uint32_t size = 0;
                                                        // Copies no more than arrived: a property shorter
                                                        // than four bytes leaves the rest of size zero, and
                                                        // the comparison below reports it.
                                                        std::memcpy(&size, bytes.data(), std::min<std::size_t>(4, bytes.size()));
                                                        EXPECT_EQ(size, large.size()) << "the size comes first";
                                                    } else {
                                                        received = bytes;
                                                        ended = true;
                                                    }
                                                } else if (kind == XCB_PROPERTY_NOTIFY && incremental) {
                                                    const auto& changed =
                                                        reinterpret_cast<const xcb_property_notify_event_t&>(event);
                                                    // The deletions made by take are reported here too;
                                                    // only new values carry a part.
                                                    if (changed.atom != property || changed.state != XCB_PROPERTY_NEW_VALUE)
                                                        return;
                                                    const auto [type, bytes] = take();
                                                    EXPECT_EQ(type, utf8);
                                                    EXPECT_LE(bytes.size(), X11Clipboard::kPartBytes);
                                                    ++parts;
                                                    received += bytes;
                                                    ended = bytes.empty();
                                                }
                                            }}},
                                          10.0);
        ASSERT_TRUE(done) << "the exchange ends";
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(*answered, c.served);
        EXPECT_EQ(incremental, c.incremental);
        if (c.served) {
            EXPECT_TRUE(received == large) << "sizes " << received.size() << " and " << large.size();
        }
        if (c.incremental) {
            // Rounds up and adds the empty part: kPartBytes + 1 bytes make two parts with data and
            // one without, three in all.
            EXPECT_EQ(parts, (large.size() + X11Clipboard::kPartBytes - 1) / X11Clipboard::kPartBytes + 1)
                << "full parts and the empty one";
        }
        EXPECT_EQ(clipboard.outgoingCount(), 0u) << "nothing kept once the transfer ended";
    }
}

// A requestor that stops deleting parts is given up on within the bound.
TEST(X11ClipboardThread, ServedPartsNobodyTakesAreDroppedWithinTheBound) {
    QOR_REQUIRE_X_DISPLAY();
    XClient owner, reader;
    ASSERT_TRUE(owner.ok() && reader.ok());
    X11Clipboard clipboard(owner.connection(), owner.window());
    // Two parts' worth, so the owner has to announce INCR and keep the transfer open.
    copy(clipboard, std::string(X11Clipboard::kPartBytes * 2, 'x'));
    const EventPumpThread pump = serveFrom(owner, clipboard);
    xcb_convert_selection(reader.connection(), reader.window(), reader.atom("CLIPBOARD"), reader.atom("UTF8_STRING"),
                          reader.atom("TEST_DATA"), XCB_CURRENT_TIME);
    // The reader handles no event after this and deletes nothing, so the transfer stays at its
    // announcement.
    xcb_flush(reader.connection());
    const auto start = std::chrono::steady_clock::now();
    // The request is handled on the pump's thread at some later moment, so the count is polled,
    // for two seconds at most.
    while (clipboard.outgoingCount() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(clipboard.outgoingCount(), 1u) << "the transfer began";
    std::this_thread::sleep_for(X11Clipboard::kReadTimeout + std::chrono::milliseconds(100));
    // Another request lets the owner look at what it holds.
    xcb_convert_selection(reader.connection(), reader.window(), reader.atom("CLIPBOARD"), reader.atom("TARGETS"),
                          reader.atom("TEST_TARGETS"), XCB_CURRENT_TIME);
    // This request names another property, so it cannot pass for the deletion the stalled transfer
    // waits for.
    xcb_flush(reader.connection());
    const auto asked = std::chrono::steady_clock::now();
    while (clipboard.outgoingCount() != 0 && std::chrono::steady_clock::now() - asked < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(clipboard.outgoingCount(), 0u);
}

// Closing hands the text the editor copied to a clipboard manager, so it
// stays on the clipboard; the host's UI thread waits for it: whatever the
// manager does, and whoever else reads meanwhile, closing goes on within
// the hand-over's limit (80 ms; a wait that extended while anyone read
// took 0.5 s to 3 s).
TEST(X11ClipboardThread, HandOverGivesTheCopiedTextToAClipboardManagerWithinTheBound) {
    QOR_REQUIRE_X_DISPLAY();
    using Answer = test::FakeClipboardManager::Answer;
    struct Case {
        const char* what;
        std::optional<Answer> manager;  // nullopt: none runs
        bool copied;
        bool othersRead;  // another client reads the clipboard over and over meanwhile
        // What handOver must return: true when the manager holds the text, even if it fetched it
        // before closing began.
        bool handed;
        std::int32_t asked;  // SAVE_TARGETS requests the manager saw
    };
    // Where the manager read the text at the copy, success is expected with no request at all.
    // Where another client keeps reading, those reads must neither count as the manager's nor
    // lengthen the wait.
    const Case cases[] = {
        {"a manager saves the text", Answer::kSaves, true, false, true, 1},
        {"no manager runs", std::nullopt, true, false, false, 0},
        {"nothing of ours on the clipboard", Answer::kSaves, false, false, false, 0},
        {"the manager refuses", Answer::kRefuses, true, false, false, 1},
        {"the manager never answers", Answer::kSilent, true, false, false, 1},
        {"the manager read the text at the copy and never answers", Answer::kReadsAtOnce, true, false, true, 0},
        {"the manager never answers while another client reads", Answer::kSilent, true, true, false, 1},
    };
    // Far above the limit for a loaded machine under sanitizers, far below
    // the half second the old wait took at least.
    constexpr double kBound = 0.3;
    const std::string text = "Tight Kick \xE2\x80\x94 -18 dB";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XClient ours, other, reader;
        ASSERT_TRUE(ours.ok() && other.ok() && reader.ok());
        std::optional<test::FakeClipboardManager> manager;
        if (c.manager) manager.emplace(other, *c.manager);
        X11Clipboard clipboard(ours.connection(), ours.window());
        if (c.copied) copy(clipboard, text);
        // An empty optional compares unequal to a value, so manager is dereferenced here only when
        // it exists.
        if (c.manager == Answer::kReadsAtOnce) {
            manager->readNow();
            // No pump runs yet, so this thread serves both connections: the manager's request
            // reaches the clipboard and the answer goes back. It must finish before the pump below
            // starts to read the manager's connection.
            ASSERT_TRUE(test::pumpUntil([&] { return manager->saved.has_value(); },
                                        {{&ours, [&](const xcb_generic_event_t& e) { clipboard.handleEvent(&e); }},
                                         {&other, [&](const xcb_generic_event_t& e) { manager->onEvent(e); }}}));
        }
        std::optional<EventPumpThread> pump, reading;
        // Only the manager gets a pump. Nothing else reads the clipboard's own connection, so
        // handOver itself has to answer the manager's request for the text while it waits.
        if (manager) pump.emplace(other, [&](const xcb_generic_event_t& event) { manager->onEvent(event); });
        if (c.othersRead) test::keepReadingClipboard(reader, reading);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(clipboard.handOver(), c.handed);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, kBound);
        // Both threads end before the manager's fields are read, since its callback writes them on
        // the pump's thread.
        pump.reset();
        reading.reset();
        if (!manager) continue;
        EXPECT_EQ(manager->asked, c.asked);
        if (c.asked > 0) {
            // The request names just the two text targets, in this order, without TARGETS,
            // TIMESTAMP or MULTIPLE.
            EXPECT_EQ(manager->targets, (std::vector<xcb_atom_t>{other.atom("UTF8_STRING"), XCB_ATOM_STRING}));
        }
        if (c.handed) {
            EXPECT_EQ(manager->saved, text) << "the manager has the text";
        }
    }
}

// A copy takes the clipboard as of the input event that asked for it: one
// that came before another program took it does not take it back.
TEST(X11ClipboardThread, TheSelectionIsTakenWithTheTimeOfTheLastInputEvent) {
    QOR_REQUIRE_X_DISPLAY();
    XClient ours, other;
    ASSERT_TRUE(ours.ok() && other.ok());
    X11Clipboard clipboard(ours.connection(), ours.window());
    xcb_set_selection_owner(other.connection(), other.window(), other.atom("CLIPBOARD"), XCB_CURRENT_TIME);
    other.sync();
    // Built by hand and passed straight to the clipboard, so its time can be chosen freely; the
    // remaining fields are zero.
    xcb_key_press_event_t early{};
    early.response_type = XCB_KEY_PRESS;
    early.time = 1;  // long before the other program's change
    // False leaves the key press to the caller: the clipboard notes its time but does not use it
    // up.
    EXPECT_FALSE(clipboard.handleEvent(reinterpret_cast<const xcb_generic_event_t*>(&early)));
    copy(clipboard, "late");
    // The copy asks for the selection with time 1. The server ignores a request older than the
    // selection's last change, so the other client stays the owner, and isOwner must report that
    // and not the attempt.
    EXPECT_FALSE(clipboard.isOwner());
}

TEST(X11Clipboard, ReadGivesUpOnASilentOwnerWithinItsBound) {
    QOR_REQUIRE_X_DISPLAY();
    XClient owner, reader;
    ASSERT_TRUE(owner.ok() && reader.ok());
    X11Clipboard clipboard(reader.connection(), reader.window());
    // The owner never reads its events, so requests go unanswered.
    xcb_set_selection_owner(owner.connection(), owner.window(), owner.atom("CLIPBOARD"), XCB_CURRENT_TIME);
    owner.sync();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(textOf(clipboard.items()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the read really waited; one that failed at once would also give
    // no text.
    EXPECT_GE(seconds, 0.45);
    // Counted, not timed: a second request would take one more bound.
    int requests = 0;
    // A round trip to the server: the requests it sent to this client earlier are in XCB's queue
    // afterwards, so the polling loop below, which does not block, counts them all.
    owner.sync();
    while (xcb_generic_event_t* event = xcb_poll_for_event(owner.connection())) {
        if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) ++requests;
        std::free(event);
    }
    EXPECT_EQ(requests, 1) << "an owner that missed the bound is not asked again for Latin-1";
    EXPECT_LT(seconds, 3.0);
}

}  // namespace
}  // namespace qor::platform
