/*
 * Checks that interface messages read from fixture blocks with the expected fields, write back to
 * the same bytes, and return errors on damaged input. A block holds an event name, the message's
 * fields and, for a few events, a preset or bank record after them. expectFixture takes the
 * message type from the test, while readWhole picks a reader by the event name, so the truncation
 * tests can run over whole lists of fixtures. The last tests build their own blocks or streams for
 * negative counts, flag values and a failing write.
 */
#include "Other/CInterfaceMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/InterfaceMessageTestSupport.h"
#include "Other/InterfaceTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::CBlockBuilder;
using test::fixtureBytes;
using test::str;
using test::takeMessage;
using test::textsOf;
using test::valuesOf;

Bytes movedBytes(CWriteSeqBuffer& out) {
    CByteBuffer buffer;
    out.moveToBuffer(buffer);
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// Reads the record at the reader (what follows a message's fields).
template <class Record>
std::string recordName(CMemoryReader& reader) {
    // EXPECT is used because gtest's ASSERT macros need a void function. The text after << is
    // evaluated only when the check fails, so takeMessage runs only if there is an error to take.
    Record record;
    CError* error = record.load(reader);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(reader.position(), reader.size()) << "the record ends the block";
    return str(record.getName());
}

// Reads the fixture as the receiving end does (event name, then the fields
// of M), hands the message and the reader (past the fields) to `check`, and
// writes the message again: the fields give back the fixture's bytes.
template <class M>
void expectFixture(const std::string& label, const std::function<void(M&, CMemoryReader&)>& check,
                   bool recordFollows = false) {
    // An ASSERT here leaves only this helper, so the calling test goes on with its next fixture;
    // the trace names the one that failed.
    SCOPED_TRACE(label);
    const Bytes& bytes = fixtureBytes(label);
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CString name;
    CError* error = reader.readString(name);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(str(name), M::kEvent);
    M message;
    error = readMessage(reader, message);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // Taken before `check` runs, since a check that loads the trailing record moves the reader on;
    // the comparison at the end needs the place where the fields stopped.
    const std::int32_t fieldsEnd = reader.position();
    if (!recordFollows) {
        EXPECT_EQ(fieldsEnd, reader.size()) << "every byte belongs to a field";
    }
    check(message, reader);

    // writeMessage puts the event name out as well, so the comparison starts at the first byte. It
    // stops at fieldsEnd because a trailing record is not part of the message.
    CWriteSeqBuffer out;
    error = writeMessage(out, message);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(movedBytes(out), Bytes(bytes.begin(), bytes.begin() + fieldsEnd));
}

// gtest creates a new fixture object for each TEST_F, so the root scope opens before a test body
// and closes after it.
class CInterfaceMessagesTest : public ::testing::Test {
protected:
    // Description records name their converters from the shared root.
    test::CConverterRootScope scope;
};

TEST_F(CInterfaceMessagesTest, ParameterRequestsReadFromTheirFixtures) {
    // M is given explicitly, so the generic lambda converts to the std::function parameter, with
    // `m` becoming the message type. An ASSERT inside such a lambda leaves only the lambda, and
    // the write-back still follows.
    expectFixture<CMsgListenParam>("listen-param", [](auto& m, auto&) {
        EXPECT_EQ(str(m.name), "plugin.gain");
        EXPECT_EQ(m.listenerId, 1);
    });
    expectFixture<CMsgUnlistenParam>("unlisten-param", [](auto& m, auto&) { EXPECT_EQ(m.listenerId, 1); });
    int marker = 0;
    expectFixture<CMsgChangeParam>("change-param", [](auto& m, auto&) {
        EXPECT_EQ(m.listenerId, 1);
        EXPECT_EQ(m.undoId, 2);
        const CAudioParamChange& c = m.change.change;
        EXPECT_EQ(c.group, 0);
        EXPECT_EQ(c.first, 0);
        EXPECT_TRUE(c.truncate);
        EXPECT_TRUE(c.sameLayout(1, CAudioParamChange::kFloat, false, false));
        EXPECT_EQ(valuesOf(c), std::vector<double>{0.5});
    });
    {
        // The reader gives changes the source it is told.
        const Bytes& bytes = fixtureBytes("change-param");
        // This part reads by hand because expectFixture calls readMessage without a source. The
        // event name has to be read first, as readMessage starts at the fields.
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        CString name;
        EXPECT_EQ(reader.readString(name), nullptr);
        CMsgChangeParam m;
        EXPECT_EQ(readMessage(reader, m, &marker), nullptr);
        EXPECT_EQ(m.change.change.source, &marker);
    }
    expectFixture<CMsgResetParam>("reset-param", [](auto& m, auto&) {
        EXPECT_EQ(m.listenerId, 1);
        EXPECT_EQ(m.group, -1);
        EXPECT_EQ(m.element, -1);
        EXPECT_EQ(m.undoId, 2);
        EXPECT_FALSE(m.firstDefault);
    });
    expectFixture<CMsgCreateUndoData>("create-undo-data", [](auto& m, auto&) {
        EXPECT_EQ(m.undoId, 2);
        EXPECT_EQ(str(m.title), "Gain");
        EXPECT_TRUE(m.mergeable);
        EXPECT_EQ(m.mergeId, 7);
    });
    expectFixture<CMsgRemoveUndoData>("remove-undo-data", [](auto& m, auto&) { EXPECT_EQ(m.undoId, 2); });
    expectFixture<CMsgSubmitUndoData>("submit-undo-data", [](auto& m, auto&) {
        EXPECT_EQ(m.undoId, 2);
        EXPECT_EQ(str(m.title), "Gain change");
    });
    expectFixture<CMsgRequestUndoHistory>("request-undo-history",
                                          [](auto& m, auto&) { EXPECT_EQ(m.clientIndex, 0); });
    expectFixture<CMsgSetUndoHistoryPos>("set-undo-history-pos", [](auto& m, auto&) { EXPECT_EQ(m.position, 0); });
}

TEST_F(CInterfaceMessagesTest, RegistryRequestsReadFromTheirFixtures) {
    expectFixture<CMsgListenRegistry>("listen-registry", [](auto& m, auto&) {
        EXPECT_EQ(str(m.registryName), "registry");
        EXPECT_EQ(m.registryId, 3);
    });
    expectFixture<CMsgUnlistenRegistry>("unlisten-registry", [](auto& m, auto&) { EXPECT_EQ(m.registryId, 3); });
    expectFixture<CMsgSetCurrentProgram>("set-current-program", [](auto& m, auto&) {
        EXPECT_EQ(m.registryId, 3);
        EXPECT_EQ(m.program, 1);
    });
    expectFixture<CMsgRenamePreset>("rename-preset", [](auto& m, auto&) {
        EXPECT_EQ(m.preset, 1);
        EXPECT_EQ(str(m.name), "Loud");
    });
    expectFixture<CMsgActivateFactoryPreset>("activate-factory-preset", [](auto& m, auto&) {
        EXPECT_EQ(m.registryId, 3);
        EXPECT_EQ(m.preset, 2);
    });
    // The preset record comes after the fields. The final `true` lifts the rule that the fields
    // end the block, and recordName applies that rule to the record instead.
    expectFixture<CMsgActivatePreset>(
        "activate-preset",
        [](auto& m, CMemoryReader& rest) {
            EXPECT_EQ(m.group, -1);
            EXPECT_EQ(recordName<CAudioPreset>(rest), "Comp:Flat");
        },
        true);
    expectFixture<CMsgRequestPreset>("request-preset", [](auto& m, auto&) {
        EXPECT_EQ(m.tag, 9);
        EXPECT_TRUE(m.factory);
        EXPECT_EQ(m.preset, 0);
        EXPECT_EQ(m.group, -1);
    });
    expectFixture<CMsgRequestBank>("request-bank", [](auto& m, auto&) {
        EXPECT_EQ(m.tag, 9);
        EXPECT_TRUE(m.factory);
    });
    expectFixture<CMsgSetDefaultPreset>(
        "set-default-preset",
        [](auto& m, CMemoryReader& rest) {
            EXPECT_EQ(m.registryId, 3);
            EXPECT_EQ(recordName<CAudioPreset>(rest), "Comp:Flat");
        },
        true);
    expectFixture<CMsgActivateDefaultPreset>("activate-default-preset",
                                             [](auto& m, auto&) { EXPECT_EQ(m.registryId, 3); });
    expectFixture<CMsgExchangeShadowPreset>("exchange-shadow-preset",
                                            [](auto& m, auto&) { EXPECT_EQ(m.registryId, 3); });
    expectFixture<CMsgUpdateShadowPreset>("update-shadow-preset", [](auto& m, auto&) { EXPECT_EQ(m.registryId, 3); });
}

TEST_F(CInterfaceMessagesTest, AudioRequestsReadFromTheirFixtures) {
    expectFixture<CMsgListenViz>("listen-viz", [](auto& m, auto&) {
        EXPECT_EQ(m.slot, -1);
        EXPECT_EQ(str(m.source), "meter");
        EXPECT_EQ(m.listenerId, 4);
    });
    expectFixture<CMsgUnlistenViz>("unlisten-viz", [](auto& m, auto&) { EXPECT_EQ(m.listenerId, 4); });
    expectFixture<CMsgRequestVizData>("request-viz-data", [](auto& m, auto&) {
        EXPECT_EQ(m.clientIndex, 0);
        EXPECT_EQ(m.fps, 30.0);
    });
    auto clientZero = [](auto& m, auto&) { EXPECT_EQ(m.clientIndex, 0); };
    expectFixture<CMsgRequestExportSlotNames>("request-export-slot-names", clientZero);
    expectFixture<CMsgRequestInternalChannelCount>("request-internal-channel-count", clientZero);
    expectFixture<CMsgRequestGroupCount>("request-group-count", clientZero);
    expectFixture<CMsgRequestIoChannelCounts>("request-io-channel-counts", clientZero);
    expectFixture<CMsgRequestSampleRate>("request-sample-rate", clientZero);
    expectFixture<CMsgImportChannelLabels>("import-channel-labels", [](auto&, auto&) {});
    // Four bytes of length and the 21 characters of "import-channel-labels" make 25, which leaves
    // no room for a field.
    EXPECT_EQ(fixtureBytes("import-channel-labels").size(), 4u + 21u) << "the event name alone";
}

TEST_F(CInterfaceMessagesTest, ParameterUpdatesReadFromTheirFixtures) {
    expectFixture<CMsgUpdateParam>("update-param", [](auto& m, auto&) {
        EXPECT_EQ(m.listenerId, 1);
        EXPECT_EQ(valuesOf(m.change.change), std::vector<double>{0.5});
    });
    expectFixture<CMsgUpdateParamInfo>("update-param-info", [](auto& m, auto&) {
        // The order matters: hasInfo and `loaded` are settled before the pointer is dereferenced,
        // and hasLayout before the layout is read.
        ASSERT_TRUE(m.hasInfo);
        ASSERT_NE(m.info.loaded, nullptr);
        EXPECT_EQ(str(m.info.loaded->fullName), "defs.gain");
        EXPECT_TRUE(m.info.loaded->isStorable);
        ASSERT_TRUE(m.hasLayout);
        EXPECT_EQ(m.layout.change.group, CAudioParamChange::kLayoutGroup);
        EXPECT_EQ(valuesOf(m.layout.change), std::vector<double>{1.0});
    });
    expectFixture<CMsgUpdateParamInfo>("update-param-info bare", [](auto& m, auto&) {
        EXPECT_EQ(m.listenerId, 1);
        EXPECT_FALSE(m.hasInfo);
        EXPECT_FALSE(m.hasLayout);
    });
    expectFixture<CMsgUpdateRegistry>("update-registry", [](auto& m, auto&) {
        EXPECT_EQ(m.registryId, 3);
        EXPECT_FALSE(m.factory);
        EXPECT_EQ(str(m.id), "Comp");
        EXPECT_EQ(m.current, 0);
        EXPECT_EQ(textsOf(m.names), (std::vector<std::string>{"Comp:One", "Comp:Two", "Comp:Three"}));
    });
    expectFixture<CMsgUpdateUndoHistory>("update-undo-history", [](auto& m, auto&) {
        EXPECT_EQ(m.position, 1);
        EXPECT_EQ(textsOf(m.titles), (std::vector<std::string>{"Undo history start", "Gain"}));
    });
    // `kind` tells which record class follows, a preset here and a bank in the next fixture, so it
    // has to be read before the record can be.
    expectFixture<CMsgRegistryData>(
        "registry-data",
        [](auto& m, CMemoryReader& rest) {
            EXPECT_EQ(m.tag, 9);
            EXPECT_EQ(m.kind, CMsgRegistryData::kPreset);
            EXPECT_EQ(recordName<CAudioPreset>(rest), "Comp:Flat");
        },
        true);
    expectFixture<CMsgRegistryData>(
        "registry-data bank",
        [](auto& m, CMemoryReader& rest) {
            EXPECT_EQ(m.kind, CMsgRegistryData::kBank);
            EXPECT_EQ(recordName<CAudioPresetBank>(rest), "Bank");
        },
        true);
}

TEST_F(CInterfaceMessagesTest, AudioUpdatesReadFromTheirFixtures) {
    auto none = [](auto&, auto&) {};
    expectFixture<CMsgClearClient>("clear-client", none);
    expectFixture<CMsgStartViz>("start-viz", none);
    expectFixture<CMsgStopViz>("stop-viz", none);
    expectFixture<CMsgUpdateInternalChannelCount>("update-internal-channel-count",
                                                  [](auto& m, auto&) { EXPECT_EQ(m.count, 2); });
    expectFixture<CMsgUpdateGroupCount>("update-group-count", [](auto& m, auto&) { EXPECT_EQ(m.count, 1); });
    expectFixture<CMsgUpdateIoChannelCounts>("update-io-channel-counts", [](auto& m, auto&) {
        EXPECT_EQ(m.inputs, 2);
        EXPECT_EQ(m.outputs, 2);
        EXPECT_EQ(m.sidechains, 0);
    });
    expectFixture<CMsgUpdateSampleRate>("update-sample-rate", [](auto& m, auto&) {
        EXPECT_EQ(m.sequence, 1);
        EXPECT_EQ(m.rate, 48000.0);
    });
    // The body takes what is left of the block, 12 bytes here, without looking inside; that is why
    // the truncation test for updates skips this event.
    expectFixture<CMsgVizData>("viz-data", [](auto& m, auto&) { EXPECT_EQ(m.body.bytes.size(), 12); });
    expectFixture<CMsgExportSlotNames>("export-slot-names", [](auto& m, auto&) {
        // The count is asserted before the entries are indexed. The names show the slot number
        // plus one: slot 2 is "3: Bus" and slot 5 is "6: Side".
        ASSERT_EQ(m.slots.slots.count, 2);
        EXPECT_EQ(m.slots.slots[0], 2);
        EXPECT_EQ(m.slots.slots[1], 5);
        EXPECT_EQ(textsOf(m.slots.names), (std::vector<std::string>{"3: Bus", "6: Side"}));
    });
}

// Reads the fields and throws the message away, so only the error comes out. Bytes left after the
// fields are not looked at; expectFixture covers that side. Each instance has the signature that
// the table in readWhole stores.
template <class M>
CError* readFields(CMemoryReader& reader) {
    M message;
    return readMessage(reader, message);
}

// A field error is returned at once, because after it the reader no longer stands at the start of
// the record.
template <class M, class Record>
CError* readFieldsAndRecord(CMemoryReader& reader) {
    if (CError* error = readFields<M>(reader)) return error;
    Record record;
    return record.load(reader);
}

// Needs its own function since the record class depends on `kind`. A value other than kBank is
// read as a preset. The records are temporaries, as only their error is wanted.
CError* readRegistryData(CMemoryReader& reader) {
    CMsgRegistryData m;
    if (CError* error = readMessage(reader, m)) return error;
    if (m.kind == CMsgRegistryData::kBank) return CAudioPresetBank().load(reader);
    return CAudioPreset().load(reader);
}

// Reads a whole block as its receiver would, records included; the first
// error, or null.
CError* readWhole(const Bytes& bytes) {
    using Reader = CError* (*)(CMemoryReader&);
    // Keyed by event name, not fixture label, so "registry-data" and "registry-data bank" share an
    // entry. Being static, the table is built once, although the truncation tests call this
    // function again for each length. A new event needs a line here before its fixture can go
    // through those tests.
    static const std::map<std::string, Reader> readers = {
        {"listen-param", &readFields<CMsgListenParam>},
        {"unlisten-param", &readFields<CMsgUnlistenParam>},
        {"change-param", &readFields<CMsgChangeParam>},
        {"reset-param", &readFields<CMsgResetParam>},
        {"create-undo-data", &readFields<CMsgCreateUndoData>},
        {"remove-undo-data", &readFields<CMsgRemoveUndoData>},
        {"submit-undo-data", &readFields<CMsgSubmitUndoData>},
        {"request-undo-history", &readFields<CMsgRequestUndoHistory>},
        {"set-undo-history-pos", &readFields<CMsgSetUndoHistoryPos>},
        {"listen-registry", &readFields<CMsgListenRegistry>},
        {"unlisten-registry", &readFields<CMsgUnlistenRegistry>},
        {"set-current-program", &readFields<CMsgSetCurrentProgram>},
        {"rename-preset", &readFields<CMsgRenamePreset>},
        {"activate-factory-preset", &readFields<CMsgActivateFactoryPreset>},
        {"activate-preset", &readFieldsAndRecord<CMsgActivatePreset, CAudioPreset>},
        {"request-preset", &readFields<CMsgRequestPreset>},
        {"request-bank", &readFields<CMsgRequestBank>},
        {"set-default-preset", &readFieldsAndRecord<CMsgSetDefaultPreset, CAudioPreset>},
        {"activate-default-preset", &readFields<CMsgActivateDefaultPreset>},
        {"exchange-shadow-preset", &readFields<CMsgExchangeShadowPreset>},
        {"update-shadow-preset", &readFields<CMsgUpdateShadowPreset>},
        {"listen-viz", &readFields<CMsgListenViz>},
        {"unlisten-viz", &readFields<CMsgUnlistenViz>},
        {"request-viz-data", &readFields<CMsgRequestVizData>},
        {"request-export-slot-names", &readFields<CMsgRequestExportSlotNames>},
        {"request-internal-channel-count", &readFields<CMsgRequestInternalChannelCount>},
        {"request-group-count", &readFields<CMsgRequestGroupCount>},
        {"request-io-channel-counts", &readFields<CMsgRequestIoChannelCounts>},
        {"request-sample-rate", &readFields<CMsgRequestSampleRate>},
        {"import-channel-labels", &readFields<CMsgImportChannelLabels>},
        {"update-param", &readFields<CMsgUpdateParam>},
        {"update-param-info", &readFields<CMsgUpdateParamInfo>},
        {"update-registry", &readFields<CMsgUpdateRegistry>},
        {"update-undo-history", &readFields<CMsgUpdateUndoHistory>},
        {"registry-data", &readRegistryData},
        {"clear-client", &readFields<CMsgClearClient>},
        {"start-viz", &readFields<CMsgStartViz>},
        {"stop-viz", &readFields<CMsgStopViz>},
        {"update-internal-channel-count", &readFields<CMsgUpdateInternalChannelCount>},
        {"update-group-count", &readFields<CMsgUpdateGroupCount>},
        {"update-io-channel-counts", &readFields<CMsgUpdateIoChannelCounts>},
        {"update-sample-rate", &readFields<CMsgUpdateSampleRate>},
        {"viz-data", &readFields<CMsgVizData>},
        {"export-slot-names", &readFields<CMsgExportSlotNames>},
    };
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CString name;
    // A block cut inside its event name ends here, before the table is consulted.
    if (CError* error = reader.readString(name)) return error;
    const auto found = readers.find(str(name));
    if (found == readers.end())
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_unknown No reader for this event.");
    return found->second(reader);
}

TEST_F(CInterfaceMessagesTest, EveryRequestCutShortFailsAsPrematureEnd) {
    for (const test::CMessageFixture& f : test::requestFixtures()) {
        SCOPED_TRACE(f.label);
        // The whole block has to read without error first; otherwise a failure on a shorter one
        // would prove nothing about the cut.
        CError* error = readWhole(f.bytes);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        // The change reader weighs a record's count against the bytes left
        // before it reads the values.
        const std::size_t valuesStart = f.event == "change-param" ? 4 + 12 + 4 + 4 + 32 : f.bytes.size();
        // For change-param the values start at 4 + 12 for the name, 4 + 4 for the two ids and 32
        // of record header, which is 56. Cuts to 0 to 55 bytes run out of data; from 56 on the
        // count 1 is known but its value no longer fits, so the other message is due. For the
        // other events valuesStart is the block's size, so every cut expects the first message.
        for (std::size_t n = 0; n < f.bytes.size(); ++n) {
            SCOPED_TRACE(n);
            // The prefix is copied into its own vector, so the reader's size is n and nothing
            // beyond the cut can be reached.
            const std::string message = takeMessage(readWhole(Bytes(f.bytes.begin(), f.bytes.begin() + n)));
            const char* expected =
                n < valuesStart ? "Premature end of memory resource" : "Invalid count 1 encountered in change record";
            // rfind with start position 0 can match only at the front, so 0 means the message
            // begins with the expected text; what follows may differ.
            EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        }
    }
}

TEST_F(CInterfaceMessagesTest, EveryUpdateCutShortFails) {
    for (const test::CMessageFixture& f : test::updateFixtures()) {
        // The body is the collector's to read; as bytes any length goes.
        if (f.event == "viz-data") continue;
        SCOPED_TRACE(f.label);
        CError* error = readWhole(f.bytes);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        for (std::size_t n = 0; n < f.bytes.size(); ++n) {
            CError* cut = readWhole(Bytes(f.bytes.begin(), f.bytes.begin() + n));
            EXPECT_NE(cut, nullptr) << "cut at " << n;
            CError::destroy(cut);
        }
    }
}

TEST_F(CInterfaceMessagesTest, NegativeCountsAreRefused) {
    struct Case {
        const char* event;
        Bytes fields;
    };
    // Each block stops right after the bad count. Refusing it must therefore come before any item
    // is read: a reader that went on would report a premature end, or accept the count as a loop
    // of zero turns.
    const Case cases[] = {
        {"update-registry", CBlockBuilder().i32(3).i32(0).str("Comp").i32(0).i32(-1).done()},
        {"update-undo-history", CBlockBuilder().i32(0).i32(-2).done()},
        {"export-slot-names", CBlockBuilder().i32(-1).done()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const Bytes block = CBlockBuilder().str(c.event).bytes(c.fields).done();
        EXPECT_EQ(takeMessage(readWhole(block)).rfind("Negative item count", 0), 0u);
    }
}

TEST_F(CInterfaceMessagesTest, FlagsReadAnyNonZeroValueAsTrue) {
    // -1 has every bit set, and 0x10000 has its low 16 bits clear, so a reader that kept only the
    // low byte or word would call it false.
    for (std::int32_t raw : {1, 2, -1, 0x10000}) {
        // No event name is written, because readMessage starts at the fields; the flag is the last
        // of the three values.
        const Bytes block = CBlockBuilder().i32(3).i32(9).i32(raw).done();
        CMemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
        CMsgRequestBank m;
        EXPECT_EQ(readMessage(reader, m), nullptr);
        EXPECT_TRUE(m.factory) << raw;
    }
}

TEST_F(CInterfaceMessagesTest, AWriteThatFailsStopsTheMessageAndReportsTheFirstError) {
    // Accepts `room` bytes, then refuses every write.
    class CShortStream : public COutputStream {
    public:
        explicit CShortStream(std::int32_t room) : mRoom(room) {}
        CError* write(const void*, std::int32_t count) override {
            // Counted before the check, so a refused write is included.
            ++writes;
            if (count > mRoom)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_full The stream is full.");
            mRoom -= count;
            return nullptr;
        }
        std::int32_t writes = 0;

    private:
        std::int32_t mRoom;
    };
    CMsgRenamePreset m;
    m.name = "Loud";
    // Room for 4 bytes of length, the 13 characters of "rename-preset" and a 4-byte id, 21 in all.
    // These go out in three writes and leave no room, so the fourth, the start of the name "Loud",
    // fails.
    CShortStream stream(4 + 13 + 4);  // the event name and the id
    CError* error = writeMessage(stream, m);
    // The expected text has no "@test_full" although the error was made with it: takeMessage gives
    // the message without that leading tag.
    EXPECT_EQ(takeMessage(error), "The stream is full.");
    EXPECT_EQ(stream.writes, 4) << "nothing is written after the failing field";
}

}  // namespace
}  // namespace qor
