/*
 * Runs the in-process connection between the audio side and its editors, with real connectors at
 * both ends. Requests go straight through and return true or false at once, while blocks for an
 * editor wait in a queue kept for its client index. The timer of the client connector drains that
 * queue on the main loop and passes the blocks to the attached client, so most tests send, tick
 * and then take. Other tests cover the limits of the queue, failures during a drain, and sending
 * from a second thread.
 */
#include "Other/CParamInterfaceUni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Core/CTimerQueued.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/InterfaceTestSupport.h"
#include "Platform/MainLoop.h"

namespace qor {
namespace {

using test::Bytes;
using test::bytesOf;
using test::CTestEditor;
using test::eventOf;
using test::replyBlock;

// A block of the event `name` followed by `payload` bytes of `fill`.
CByteBuffer blockOf(const char* name, std::int32_t payload = 0, unsigned char fill = 0) {
    CWriteSeqBuffer out;
    CError* error = out.writeString(name);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    const std::vector<unsigned char> bytes(static_cast<std::size_t>(payload), fill);
    // A block without payload holds only the name, so the write is skipped rather than called with
    // the data of an empty vector.
    if (payload > 0) error = out.write(bytes.data(), payload);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    CByteBuffer block;
    out.moveToBuffer(block);
    return block;
}

// Request for the test base, which answers with a "test-reply" of the same text to the given
// client.
CByteBuffer echoBlock(std::int32_t client, const char* text) {
    CWriteSeqBuffer out;
    CError* error = out.writeString("echo");
    // After the first error the remaining writes are skipped, so that error is kept and reported
    // once at the end.
    if (!error) error = out.writeInt32(client);
    if (!error) error = out.writeString(text);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    CByteBuffer block;
    out.moveToBuffer(block);
    return block;
}

std::string textOf(const Bytes& reply) {
    // "test-reply" (4 + 10 bytes), then the text as a string.
    return reply.size() >= 18 ? std::string(reply.begin() + 18, reply.end()) : std::string();
}

class CParamInterfaceUniTest : public test::CInterfaceFixture {
protected:
    // Takes the block by value because sendToClient empties a block that it queues. A test that
    // wants to see this calls sendToClient directly with its own buffer.
    void send(std::int32_t client, CByteBuffer block) { baseConnector->sendToClient(client, block); }
    void send(std::int32_t client, const char* text) { send(client, replyBlock(text)); }

    // Attaches a base to the base connector. Without one, queued blocks still reach the editors,
    // but requests are refused, so only tests that send requests or need an object of this type
    // call it.
    test::CTestInterfaceBase* addTestBase() {
        CObject* object = nullptr;
        CError* error = test::buildObject(audioRoot, "test:interface-base", "base",
                                          {{"base-connector", "base-connector"}}, object);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return dynamic_cast<test::CTestInterfaceBase*>(object);
    }

    static std::vector<std::string> texts(const std::vector<Bytes>& blocks) {
        std::vector<std::string> out;
        for (const Bytes& b : blocks) out.push_back(textOf(b));
        return out;
    }
};

TEST_F(CParamInterfaceUniTest, ClientIndicesCountUpAndAreNeverReused) {
    CTestEditor& first = openEditor();
    EXPECT_EQ(first.connector->getClientIndex(), 0);
    EXPECT_EQ(first.client->clientIndex, 0) << "the client learns its index when it attaches";
    first.release();
    // Uses up index 1 and closes again. The next editor gets 2, so a block still meant for a
    // closed editor cannot end up in a new one.
    openEditor().release();
    CTestEditor& third = openEditor();
    EXPECT_EQ(third.connector->getClientIndex(), 2) << "indices of closed editors are not given out again";
    EXPECT_EQ(baseConnector->getClientCount(), 1);
}

TEST_F(CParamInterfaceUniTest, ClientIndicesStopAt32767) {
    // 32767 is the highest index whose ids fit in 32 bits with sign when an id is index * 65536 +
    // counter: 32767 * 65536 + 65535 = 2147483647.
    const std::int32_t last = CParamInterfaceBaseConnectorUni::kMaxClientIndex;
    // Takes indices 0 to 32766 without building editors; the one real editor then gets the last
    // index.
    for (std::int32_t i = 0; i < last; ++i) ASSERT_EQ(baseConnector->registerClient(nullptr), i);
    CTestEditor& editor = openEditor();
    EXPECT_EQ(editor.connector->getClientIndex(), last);

    CObject* object = nullptr;
    CError* error = test::buildObject(editor.root, "other:param-interface-client-connector-uni", "refused",
                                      {{"base-connector", "base-connector"}}, object);
    EXPECT_NE(test::takeMessage(error).find("No client index left"), std::string::npos);
    // The refused connector is not counted: 32767 bare registrations plus one editor.
    EXPECT_EQ(baseConnector->getClientCount(), last + 1);
    // No connector object stands behind these indices to give them back, so the test does it.
    for (std::int32_t i = 0; i < last; ++i) baseConnector->unregisterClient(i);
}

TEST_F(CParamInterfaceUniTest, BroadcastGivesEveryClientTheSameBytes) {
    // Index -1 addresses all clients registered at that moment. Nothing is kept for later ones, as
    // the empty queues after opening two editors show.
    send(-1, "nobody");  // no client yet: lost
    CTestEditor& a = openEditor();
    CTestEditor& b = openEditor();
    EXPECT_EQ(baseConnector->getQueuedCount(0) + baseConnector->getQueuedCount(1), 0);

    // Inline, pooled and system-sized blocks.
    const std::vector<std::string> sent = {"short", std::string(300, 'p'), std::string(5000, 's')};
    for (const std::string& text : sent) send(-1, text.c_str());
    tick();
    const std::vector<Bytes> toA = a.take();
    const std::vector<Bytes> toB = b.take();
    EXPECT_EQ(texts(toA), sent);
    EXPECT_EQ(toA, toB);
    // Moving a block into one queue must not leave the other client with an emptied or altered
    // copy, so the bytes are also compared with a freshly built block.
    EXPECT_EQ(toA.front(), bytesOf(replyBlock("short")));
}

TEST_F(CParamInterfaceUniTest, RepliesArriveOnlyAtTheNextTick) {
    addTestBase();
    CTestEditor& editor = openEditor();
    EXPECT_TRUE(editor.send(echoBlock(0, "hello")));
    EXPECT_TRUE(editor.client->blocks.empty()) << "nothing is delivered inside the request";
    // The reply already waits in the queue at its full size. After the drain the same call gives
    // 0, which stands for an empty queue.
    EXPECT_EQ(baseConnector->peekClientDataSize(0), replyBlock("hello").size());

    // Half of a 60 Hz period. The bridge is pumped as well, so a tick that had been queued too
    // early would be delivered here and make the check fail.
    platform::advanceMainLoopClock(0.5 / 60.0);
    platform::pumpMainLoop();
    editor.bridge()->pump();
    EXPECT_TRUE(editor.client->blocks.empty()) << "half a period: no tick yet";
    tick();
    EXPECT_EQ(texts(editor.take()), std::vector<std::string>{"hello"});
    EXPECT_EQ(baseConnector->peekClientDataSize(0), 0);
}

TEST_F(CParamInterfaceUniTest, EachClientGetsItsOwnBlocksInSendingOrder) {
    CTestEditor& a = openEditor();
    CTestEditor& b = openEditor();
    send(0, "a1");
    send(1, "b1");
    send(0, "a2");
    send(7, "unknown index");  // not registered: not queued
    send(1, "b2");
    send(0, "a3");
    tick();
    EXPECT_EQ(texts(a.take()), (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(texts(b.take()), (std::vector<std::string>{"b1", "b2"}));
    // A second tick delivers nothing, so a block leaves the queue once it has been handed over.
    tick();
    EXPECT_TRUE(a.take().empty());
}

TEST_F(CParamInterfaceUniTest, EmptyBlocksAndBlocksForUnknownIndicesAreNotQueued) {
    openEditor();
    CByteBuffer empty;
    baseConnector->sendToClient(0, empty);
    EXPECT_EQ(baseConnector->getQueuedCount(0), 0);
    CByteBuffer kept = replyBlock("kept");
    // Remembered before the first send, as a successful send leaves the buffer at size 0.
    const std::int32_t size = kept.size();
    // Index 3 was never registered. The block stays whole, and the same buffer can therefore be
    // sent to client 0 next.
    baseConnector->sendToClient(3, kept);
    EXPECT_EQ(kept.size(), size) << "the caller keeps a block that was not queued";
    baseConnector->sendToClient(0, kept);
    EXPECT_EQ(kept.size(), 0) << "a queued block's bytes are moved";
}

TEST_F(CParamInterfaceUniTest, ADetachedClientLosesItsUndeliveredBlocks) {
    CTestEditor& a = openEditor();
    CTestEditor& b = openEditor();
    send(1, "one");
    send(1, "two");
    EXPECT_EQ(baseConnector->getQueuedCount(1), 2);
    // Closing the editor removes its index and the two blocks that wait for it. Later blocks for
    // index 1, single or broadcast, are not queued either, so nothing piles up for an editor that
    // is gone.
    b.release();
    EXPECT_EQ(baseConnector->getQueuedCount(1), 0);
    EXPECT_EQ(baseConnector->getClientCount(), 1);
    send(1, "late");
    send(-1, "all");
    EXPECT_EQ(baseConnector->getQueuedCount(1), 0);
    tick();
    EXPECT_EQ(texts(a.take()), std::vector<std::string>{"all"});
}

TEST_F(CParamInterfaceUniTest, ADrainedBlockThatFailsIsLoggedAndTheDrainGoesOn) {
    CTestEditor& editor = openEditor();
    // The client records a block before it calls the hook, which is why "refuse" appears among the
    // received blocks although it ends in an error.
    editor.client->hook = [](test::CTestInterfaceClient&, const Bytes& block) -> CError* {
        if (textOf(block) != "refuse") return nullptr;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_refuse Client refused the block.");
    };
    // Three outcomes in one drain: an event the client does not know, a block its handler refuses,
    // and a good one. Neither error may stop the blocks behind it.
    send(0, blockOf("no-such-update", 8));
    send(0, "refuse");
    send(0, "after");
    tick();
    EXPECT_EQ(log->count("Unknown event 'no-such-update'."), 1) << log->text();
    EXPECT_EQ(log->count("Client refused the block."), 1) << log->text();
    EXPECT_EQ(texts(editor.take()), (std::vector<std::string>{"refuse", "after"}));
}

TEST_F(CParamInterfaceUniTest, ABlockRunInsideAnotherLeavesTheOuterReaderAlone) {
    CTestEditor& editor = openEditor();
    std::string outerText;
    editor.client->hook = [&](test::CTestInterfaceClient& client, const Bytes& block) -> CError* {
        // Also ends the nesting: the inner block passes through this same hook and returns here.
        if (textOf(block) != "outer") return nullptr;
        // Drains (and so runs) a block from inside this handler.
        send(0, "inner");
        if (CError* error = editor.connector->processQueue()) return error;
        CString text;
        // Reads the text only after the inner block has run. If both shared one reading position,
        // it would now stand in the inner block and the text would not be "outer".
        if (CError* error = client.getMessageReader().readString(text)) return error;
        outerText = test::str(text);
        return nullptr;
    };
    send(0, "outer");
    tick();
    EXPECT_EQ(texts(editor.take()), (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(outerText, "outer");
}

TEST_F(CParamInterfaceUniTest, BlocksWithoutAnAttachedClientAreLoggedAndFreed) {
    CTestEditor& editor = openEditor();
    // Only the client is taken off; the connector keeps its index and timer. The block is
    // therefore still queued and drained, then logged and dropped, with nothing left pending.
    editor.connector->detachClient();
    send(0, "orphan");
    tick();
    EXPECT_EQ(log->count("No client object defined."), 1) << log->text();
    EXPECT_EQ(editor.connector->getPendingCount(), 0);
    EXPECT_TRUE(editor.client->blocks.empty());
}

TEST_F(CParamInterfaceUniTest, FailedRequestsAreRefusedAndLoggedWithTheirEventName) {
    test::CTestInterfaceBase* base = addTestBase();
    CTestEditor& editor = openEditor();
    struct Case {
        CByteBuffer block;
        std::vector<std::string> logged;
    };
    // The cases fail at different depths: in the handler, at the lookup of the event, while
    // reading its fields, and while reading the name. "echo" has 2 bytes where its first field
    // needs 4. With no readable name the log shows an empty one.
    Case cases[] = {
        {blockOf("fail"), {"The test base refused.", "Request 'fail' failed."}},
        {blockOf("nope", 4), {"Unknown event 'nope'.", "Request 'nope' failed."}},
        {blockOf("echo", 2), {"Premature end of memory resource", "Request 'echo' failed."}},
        {blockOf("", 0), {"Premature end of memory resource", "Request '' failed."}},
    };
    cases[3].block.resize(3);  // not even a whole name length
    for (Case& c : cases) {
        SCOPED_TRACE(c.logged.front());
        log->clear();
        // The sender gets false at once. The log has both the cause and a second line that names
        // the request.
        EXPECT_FALSE(editor.send(c.block));
        for (const std::string& part : c.logged) EXPECT_EQ(log->count(part), 1) << log->text();
    }
    EXPECT_EQ(base->handled, 1) << "only the failing handler itself ran";

    // The connector outlives its base. Requests must then be refused and logged, and no reply may
    // be queued.
    base->release();
    log->clear();
    EXPECT_FALSE(editor.send(echoBlock(0, "x")));
    EXPECT_EQ(log->count("No base object defined."), 1) << log->text();
    tick();
    EXPECT_TRUE(editor.client->blocks.empty());
}

TEST_F(CParamInterfaceUniTest, FpsCreatesTheTimerOnceAndThenOnlyRetunesIt) {
    // At a rate of 0 no timer is made. Blocks are still accepted and wait in the queue until a
    // rate is set.
    CTestEditor& editor = openEditor(0.0);
    EXPECT_EQ(editor.connector->getTimer(), nullptr);
    send(0, "waiting");
    tick();
    EXPECT_TRUE(editor.client->blocks.empty()) << "no timer, no drain";

    CError* error = editor.connector->setAttribute("fps", "30", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* timer = dynamic_cast<CTimerQueued*>(editor.connector->getTimer());
    ASSERT_NE(timer, nullptr);
    EXPECT_DOUBLE_EQ(timer->getInterval(), 1.0 / 30.0);
    // Ticks at the new rate, since a step of 1/60 s would be shorter than the timer's interval of
    // 1/30 s. The block sent before the timer existed arrives now.
    tick(30.0);
    EXPECT_EQ(texts(editor.take()), std::vector<std::string>{"waiting"});

    // The tag names a timer that cannot be created. The next change of the rate still succeeds,
    // because the tag is read only when a timer has to be made.
    error = editor.connector->setAttribute("timer-tag", "no:such-timer", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = editor.connector->setAttribute("fps", "10", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(editor.connector->getTimer(), timer) << "retuned, not replaced; timer-tag not read again";
    EXPECT_DOUBLE_EQ(timer->getInterval(), 0.1);
    // One child and one main loop timer: the change of rate has not left a second timer running
    // beside the first.
    EXPECT_EQ(editor.connector->getChildCount(), 1);
    EXPECT_EQ(platform::mainLoopTimerCount(), 1);
}

// A timer whose initialisation fails.
class CBrokenTimer : public CObject {
public:
    static CObject* create() { return new CBrokenTimer; }
    // Creation works and only the initialisation fails, so the connector already holds an object
    // that it has to get rid of.
    CError* init() override {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@test_timer The timer could not start.");
    }
};

TEST_F(CParamInterfaceUniTest, ATimerThatCannotBeMadeIsReportedAndTriedAgain) {
    test::registerCreator("test:broken-timer", &CBrokenTimer::create);
    CTestEditor& editor = openEditor(0.0, "test:broken-timer");
    CError* error = editor.connector->setAttribute("fps", "60", true);
    EXPECT_EQ(test::takeMessage(error), "The timer could not start.");
    // The failed timer is removed completely. A leftover pointer or child would make the next
    // change of rate retune a broken timer instead of creating a working one.
    EXPECT_EQ(editor.connector->getTimer(), nullptr);
    EXPECT_EQ(editor.connector->getChildCount(), 0);

    error = editor.connector->setAttribute("timer-tag", "core:timer", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = editor.connector->setAttribute("fps", "60", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_NE(editor.connector->getTimer(), nullptr);
}

TEST_F(CParamInterfaceUniTest, AClientConnectorWithoutBaseConnectorFailsItsInit) {
    CTestEditor& editor = openEditor(0.0);
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"nowhere", "Unable to find object 'nowhere'"},
        {"base", "Incompatible type of object 'base'"},
    };
    // Has to exist before the loop runs: "base" must be found and then rejected for its type, not
    // reported as missing.
    addTestBase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CObject* object = nullptr;
        CError* error = test::buildObject(editor.root, "other:param-interface-client-connector-uni", "other",
                                          {{"base-connector", c.path}}, object);
        EXPECT_NE(test::takeMessage(error).find(c.message), std::string::npos);
        // The object is handed out even though its init failed, so the test can check how it
        // behaves and must release it itself.
        auto* connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(object);
        ASSERT_NE(connector, nullptr);
        CByteBuffer block = echoBlock(0, "x");
        EXPECT_FALSE(connector->sendToBase(block)) << "an unconnected connector refuses to send";
        connector->release();
    }
    // Only the editor's own connector is counted; a failed init takes no client index.
    EXPECT_EQ(baseConnector->getClientCount(), 1);
}

TEST_F(CParamInterfaceUniTest, AFullQueueDropsBulkBlocksFirstThenTheOldest) {
    CTestEditor& editor = openEditor();
    const std::int32_t cap = CParamInterfaceBaseConnector::kMaxQueuedBlocks;
    // Fills the queue exactly: one bulk block, cap - 2 small ones numbered from 0, and another
    // bulk block.
    send(0, blockOf("viz-data", 12, 1));
    for (std::int32_t i = 0; i < cap - 2; ++i) send(0, std::to_string(i).c_str());
    send(0, blockOf("export-slot-names", 4, 2));
    EXPECT_EQ(baseConnector->getQueuedCount(0), cap);
    send(0, "x1");  // the "viz-data" goes
    send(0, "x2");  // the "export-slot-names" goes
    // With both bulk blocks gone, "0" is dropped. What remains is "1" to cap - 3 and then x1 to
    // x3, again cap blocks, so cap - 3 stands fourth from the end.
    send(0, "x3");  // the oldest update goes
    EXPECT_EQ(baseConnector->getQueuedCount(0), cap);
    EXPECT_EQ(log->count("fell behind"), 0) << "the audio side never logs";
    tick();
    const std::vector<Bytes> got = editor.take();
    ASSERT_EQ(static_cast<std::int32_t>(got.size()), cap);
    EXPECT_EQ(textOf(got.front()), "1");
    EXPECT_EQ(textOf(got[got.size() - 4]), std::to_string(cap - 3));
    EXPECT_EQ(texts({got.end() - 3, got.end()}), (std::vector<std::string>{"x1", "x2", "x3"}));
    // The loss is logged during the drain, on the main loop, with the number of blocks dropped
    // since the queue overflowed.
    EXPECT_EQ(log->count("fell behind: 3 queued messages were dropped"), 1) << log->text();

    // Bytes count too: eight blocks of 1 MiB fit, a ninth pushes out the first.
    log->clear();
    // Each block has 14 bytes of name and 1048556 bytes of payload, 1048570 in all and just under
    // 1 MiB. The fill byte is the block's number, so a first block ending in 1 shows that number 0
    // was dropped.
    for (int i = 0; i < 9; ++i) send(0, blockOf("test-reply", (1 << 20) - 20, static_cast<unsigned char>(i)));
    EXPECT_EQ(baseConnector->getQueuedCount(0), 8);
    tick();
    const std::vector<Bytes> big = editor.take();
    ASSERT_EQ(big.size(), 8u);
    EXPECT_EQ(big.front().back(), 1);
    EXPECT_EQ(log->count("fell behind"), 1) << "one line per overflow episode";
}

TEST_F(CParamInterfaceUniTest, AWarmAudioThreadQueuesWithoutAllocating) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    CTestEditor& editor = openEditor();
    constexpr int kRounds = 6;
    constexpr int kWarmRounds = 2;
    constexpr int kBlocksPerRound = 300;
    // The two counters make the threads take turns. Main sets go to round + 1 and waits, the audio
    // thread sends its blocks and sets done to round + 1, and only then does main drain the queue.
    std::atomic<int> go{0};
    std::atomic<int> done{0};
    std::atomic<std::int64_t> allocations{0};
    std::thread audio([&] {
        unsigned char update[64];
        for (int i = 0; i < 64; ++i) update[i] = static_cast<unsigned char>(i);
        // A whole "test-reply" of 64 bytes: the size of a small update.
        const CByteBuffer named = replyBlock("0123456789012345678901234567890123456789abcdef");
        std::memcpy(update, named.data(), 64);
        for (int round = 0; round < kRounds; ++round) {
            while (go.load() <= round) std::this_thread::yield();
            // Lives for one round and covers both filling a block and queueing it. Meanwhile the
            // main thread only yields, so it adds no allocations of its own.
            test::CAllocationCounter counter;
            for (int i = 0; i < kBlocksPerRound; ++i) {
                CByteBuffer block;
                block.assign(update, 64);
                baseConnector->sendToClient(0, block);
            }
            // The first two rounds may allocate while the memory they need is built up. The
            // remaining four must manage with what is there.
            if (round >= kWarmRounds) allocations += counter.count();
            done.store(round + 1);
        }
    });
    std::size_t delivered = 0;
    for (int round = 0; round < kRounds; ++round) {
        go.store(round + 1);
        while (done.load() <= round) std::this_thread::yield();
        tick();
        delivered += editor.take().size();
    }
    audio.join();
    // 6 * 300 = 1800 blocks. The total shows that none was dropped, so the missing allocations do
    // not come from blocks being thrown away.
    EXPECT_EQ(delivered, static_cast<std::size_t>(kRounds * kBlocksPerRound));
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace qor
