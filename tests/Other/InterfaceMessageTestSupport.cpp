/*
 * Builds protocol messages as literal bytes, giving tests a fixed reference for the message code.
 * A builder appends little-endian pieces and returns itself, so that a block reads as one chain of
 * fields. Small helpers put the event name in front and attach a label, and the two tables hold
 * the finished blocks. The tables are built on first use and then shared, and fixtureBytes looks a
 * block up in them by label.
 */
#include "Other/InterfaceMessageTestSupport.h"

#include <cstring>
#include <stdexcept>

namespace qor::test {

// Shifting an unsigned copy writes the low byte first whatever the host's byte order: 1 becomes 01
// 00 00 00 and -1 becomes four FF bytes.
CBlockBuilder& CBlockBuilder::i32(std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) mBytes.push_back(static_cast<unsigned char>(u >> shift));
    return *this;
}

// memcpy takes the bit pattern without converting the value. 1.0 is 0x3FF0000000000000, so it is
// written as six 00 bytes, then F0 and 3F.
CBlockBuilder& CBlockBuilder::f64(double value) {
    std::uint64_t u = 0;
    std::memcpy(&u, &value, sizeof u);
    for (int shift = 0; shift < 64; shift += 8) mBytes.push_back(static_cast<unsigned char>(u >> shift));
    return *this;
}

// A string is its byte count and then its characters, with no terminator: "Gain" takes 4 + 4 = 8
// bytes.
CBlockBuilder& CBlockBuilder::str(const std::string& text) {
    i32(static_cast<std::int32_t>(text.size()));
    mBytes.insert(mBytes.end(), text.begin(), text.end());
    return *this;
}

// Unlike str(), this adds no length, so a finished record can be placed inside a larger block.
CBlockBuilder& CBlockBuilder::bytes(const Bytes& more) {
    mBytes.insert(mBytes.end(), more.begin(), more.end());
    return *this;
}

// The count is the number of values because the element size is fixed at 1. One value makes a
// record of 32 + 8 = 40 bytes.
CBlockBuilder& CBlockBuilder::change(std::int32_t group, const std::vector<double>& values) {
    // group, first, count, truncate, element size, data type, single group,
    // single element
    i32(group).i32(0).i32(static_cast<std::int32_t>(values.size())).i32(1).i32(1).i32(0).i32(0).i32(0);
    for (double v : values) f64(v);
    return *this;
}

// The trailing 0 is the entry count. "Comp:Flat" gives 4 + 9 + 4 = 17 bytes.
CBlockBuilder& CBlockBuilder::emptyPreset(const std::string& name) { return str(name).i32(0); }

// The fields carry no tags, so their order and width alone give them meaning. Adding, dropping or
// moving one shifts the fields after it.
Bytes gainInfoRecord() {
    return CBlockBuilder()
        .i32(1)                              // record version
        .i32(0).i32(1).i32(0)                // global, storable, persistent
        .str("Gain").str("defs.gain").str("")  // visual name, full name, registry path
        .i32(1).i32(0).i32(0).i32(0)         // element size, data type, single group, single element
        .str("cvt.lin").f64(-1000.0).f64(1000.0)
        .i32(0)                              // state names
        .i32(0)                              // switch values
        .i32(1).i32(1).i32(0).i32(1)         // defaults: version, element size, data type, one group
        .i32(1).f64(1.0)                     // of one element, 1.0
        .done();
}

namespace {

// The event name comes first because the receiver picks the handler by it. Without `rest` the
// block is the name alone, as for "clear-client".
Bytes named(const char* event, const CBlockBuilder& rest = CBlockBuilder()) {
    return CBlockBuilder().str(event).bytes(rest.done()).done();
}

// Starts a fresh builder for each entry. The chain returns references to this temporary, which
// lives until the end of the full expression, and named() copies the bytes out before that.
CBlockBuilder b() { return CBlockBuilder(); }

CMessageFixture fixture(const char* event, const CBlockBuilder& rest = CBlockBuilder()) {
    return {event, event, named(event, rest)};
}

// For an event with more than one block. The label must differ between them, since fixtureBytes
// returns the first match.
CMessageFixture variant(const char* label, const char* event, const CBlockBuilder& rest) {
    return {label, event, named(event, rest)};
}

}  // namespace

// The static table is filled on the first call and later calls return the same one. As a worked
// size, "change-param" has 4 + 12 bytes of name, two int32 (8) and a 40-byte change record, 64
// bytes in all.
const std::vector<CMessageFixture>& requestFixtures() {
    static const std::vector<CMessageFixture> fixtures = {
        fixture("listen-param", b().str("plugin.gain").i32(1)),
        fixture("unlisten-param", b().i32(1)),
        fixture("change-param", b().i32(1).i32(2).change(0, {0.5})),
        fixture("reset-param", b().i32(1).i32(-1).i32(-1).i32(2).i32(0)),
        fixture("create-undo-data", b().i32(2).str("Gain").i32(1).i32(7)),
        fixture("remove-undo-data", b().i32(2)),
        fixture("submit-undo-data", b().i32(2).str("Gain change")),
        fixture("request-undo-history", b().i32(0)),
        fixture("set-undo-history-pos", b().i32(0)),
        fixture("listen-registry", b().str("registry").i32(3)),
        fixture("unlisten-registry", b().i32(3)),
        fixture("set-current-program", b().i32(3).i32(1)),
        fixture("rename-preset", b().i32(3).i32(1).str("Loud")),
        fixture("activate-factory-preset", b().i32(3).i32(2)),
        fixture("activate-preset", b().i32(3).i32(-1).emptyPreset("Comp:Flat")),
        fixture("request-preset", b().i32(3).i32(9).i32(1).i32(0).i32(-1)),
        fixture("request-bank", b().i32(3).i32(9).i32(1)),
        fixture("set-default-preset", b().i32(3).emptyPreset("Comp:Flat")),
        fixture("activate-default-preset", b().i32(3)),
        fixture("exchange-shadow-preset", b().i32(3)),
        fixture("update-shadow-preset", b().i32(3)),
        fixture("listen-viz", b().i32(-1).str("meter").i32(4)),
        fixture("unlisten-viz", b().i32(4)),
        fixture("request-viz-data", b().i32(0).f64(30.0)),
        fixture("request-export-slot-names", b().i32(0)),
        fixture("request-internal-channel-count", b().i32(0)),
        fixture("request-group-count", b().i32(0)),
        fixture("request-io-channel-counts", b().i32(0)),
        fixture("request-sample-rate", b().i32(0)),
        fixture("import-channel-labels"),
    };
    return fixtures;
}

// Optional parts are announced by a flag: the full "update-param-info" has 1 before the
// description and 1 before the change, the bare one has 0 for both. In "registry-data" the third
// number is 1 for a preset and 0 for a bank. Lists start with their count, as the 3 before the
// registry names.
const std::vector<CMessageFixture>& updateFixtures() {
    static const std::vector<CMessageFixture> fixtures = {
        fixture("update-param", b().i32(1).change(0, {0.5})),
        variant("update-param-info", "update-param-info",
                b().i32(1).i32(1).bytes(gainInfoRecord()).i32(1).change(9999, {1.0})),
        variant("update-param-info bare", "update-param-info", b().i32(1).i32(0).i32(0)),
        fixture("update-registry", b().i32(3).i32(0).str("Comp").i32(0).i32(3).str("Comp:One").str("Comp:Two").str(
                                       "Comp:Three")),
        fixture("update-undo-history", b().i32(1).i32(2).str("Undo history start").str("Gain")),
        variant("registry-data", "registry-data", b().i32(3).i32(9).i32(1).emptyPreset("Comp:Flat")),
        variant("registry-data bank", "registry-data",
                b().i32(3).i32(9).i32(0).str("Bank").i32(1).emptyPreset("Comp:Flat")),
        fixture("clear-client"),
        fixture("start-viz"),
        fixture("stop-viz"),
        fixture("update-internal-channel-count", b().i32(2)),
        fixture("update-group-count", b().i32(1)),
        fixture("update-io-channel-counts", b().i32(2).i32(2).i32(0)),
        fixture("update-sample-rate", b().i32(1).f64(48000.0)),
        fixture("viz-data", b().f64(0.0).i32(0)),
        fixture("export-slot-names", b().i32(2).i32(2).str("3: Bus").i32(5).str("6: Side")),
    };
    return fixtures;
}

// The result refers into a static table, so it stays valid after the call. An unknown label
// throws, so that a misspelt one cannot pass as an empty block.
const Bytes& fixtureBytes(const std::string& label) {
    for (const auto* list : {&requestFixtures(), &updateFixtures()}) {
        for (const CMessageFixture& f : *list)
            if (f.label == label) return f.bytes;
    }
    throw std::out_of_range("no fixture " + label);
}

}  // namespace qor::test
