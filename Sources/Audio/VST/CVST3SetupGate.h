#pragma once
// Keeps a host's set-up calls and its blocks apart for one instance: a
// block never waits (while a set-up call runs it is told to pass without
// touching the graph), a set-up call waits in the kernel for the block in
// flight to end. Set-up calls nest and may come from several threads; they
// are not kept apart from each other. Owned by the component.
#include <atomic>
#include <cstdint>

namespace qor {

class CVST3SetupGate {
public:
    CVST3SetupGate() = default;
    CVST3SetupGate(const CVST3SetupGate&) = delete;
    CVST3SetupGate& operator=(const CVST3SetupGate&) = delete;

    // ---- processing (audio thread) ---------------------------------------------
    // One compare-and-swap: false while a set-up call runs (nothing to leave).
    bool enterBlock();
    void leaveBlock();

    // ---- set-up (any host thread but one inside a block) -------------------------
    void enterSetup();
    void leaveSetup();

    // A set-up call's span.
    class CSetup {
    public:
        explicit CSetup(CVST3SetupGate& gate) : mGate(gate) { mGate.enterSetup(); }
        ~CSetup() { mGate.leaveSetup(); }
        CSetup(const CSetup&) = delete;
        CSetup& operator=(const CSetup&) = delete;

    private:
        CVST3SetupGate& mGate;
    };

private:
    static constexpr std::uint32_t kBlock = 1;  // a block is in flight
    static constexpr std::uint32_t kSetup = 2;  // one set-up call (they add up)
    std::atomic<std::uint32_t> mWord{0};        // audio thread and set-up callers
};

}  // namespace qor
