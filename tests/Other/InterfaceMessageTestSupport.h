#pragma once
// Hand-written byte fixtures of the editor protocol: one block per request
// and update of both protocols, as an editor with client index 0 and the
// audio side of an instance exchange them, built byte by byte (never with
// the message writers they check).
//
// The values the blocks carry:
// - parameter "plugin.gain", parameter listener id 1, undo id 2, registry
//   "registry" with listener id 3, visualisation source "meter" with
//   listener id 4;
// - change records: group 0, first 0, one element of one float component,
//   truncate on, value 0.5 (the layout change: group 9999, value 1.0);
// - the preset record "Comp:Flat" without entries, the bank record "Bank"
//   holding it; registry names "Comp:One", "Comp:Two", "Comp:Three".
#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

using Bytes = std::vector<unsigned char>;

// Little-endian pieces of a hand-written block.
class CBlockBuilder {
public:
    CBlockBuilder& i32(std::int32_t value);
    CBlockBuilder& f64(double value);
    CBlockBuilder& str(const std::string& text);
    CBlockBuilder& flag(bool value) { return i32(value ? 1 : 0); }
    CBlockBuilder& bytes(const Bytes& more);
    // A change record of float values: the 32-byte head, then the values.
    CBlockBuilder& change(std::int32_t group, const std::vector<double>& values);
    // A preset record without entries.
    CBlockBuilder& emptyPreset(const std::string& name);
    Bytes done() const { return mBytes; }

private:
    Bytes mBytes;
};

// A description record: "Gain" ("defs.gain"), storable, one float
// component with converter "cvt.lin" over -1000..1000, default 1.0.
Bytes gainInfoRecord();

struct CMessageFixture {
    std::string label;  // unique; the event name, or the event and a variant
    std::string event;
    Bytes bytes;
};

// Every request of both protocols, in catalogue order.
const std::vector<CMessageFixture>& requestFixtures();
// Every update of both protocols, in catalogue order, with the variants of
// "update-param-info" (with and without description) and "registry-data"
// (preset and bank).
const std::vector<CMessageFixture>& updateFixtures();
// The fixture of that label (from either list).
const Bytes& fixtureBytes(const std::string& label);

}  // namespace qor::test
