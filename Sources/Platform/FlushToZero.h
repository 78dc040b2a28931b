#pragma once
// Scoped flush-to-zero and denormals-are-zero for the calling thread: the
// processor's floating-point control word gets both modes for the scope and
// its previous value back at the end. x86-64: MXCSR bits 0x8040; arm64: the
// FPCR's FZ bit (arm64 has no separate denormals-are-zero mode).
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace qor {

class CFlushToZeroScope {
public:
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
    static constexpr std::uint32_t kModeBits = 0x8040;
    static constexpr std::uint32_t kStatusBits = 0x3F;  // MXCSR's exception flags
    static std::uint32_t read() noexcept { return _mm_getcsr(); }
    static void write(std::uint32_t word) noexcept { _mm_setcsr(word); }
#elif defined(__aarch64__)
    static constexpr std::uint64_t kModeBits = std::uint64_t{1} << 24;
    static constexpr std::uint64_t kStatusBits = 0;  // the flags live in FPSR
    static std::uint64_t read() noexcept {
        std::uint64_t word;
        asm volatile("mrs %0, fpcr" : "=r"(word));
        return word;
    }
    static void write(std::uint64_t word) noexcept { asm volatile("msr fpcr, %0" : : "r"(word)); }
#else
    static constexpr std::uint32_t kModeBits = 0;
    static constexpr std::uint32_t kStatusBits = 0;
    static std::uint32_t read() noexcept { return 0; }
    static void write(std::uint32_t) noexcept {}
#endif

    CFlushToZeroScope() noexcept : mSaved(read()) {
        if ((mSaved & kModeBits) != kModeBits) write(mSaved | kModeBits);
    }
    // The modes go back; exception flags raised inside the scope stay up,
    // so a caller testing them (fetestexcept) sees what the scope did.
    ~CFlushToZeroScope() {
        const auto now = read();
        const auto restored = (mSaved & ~kStatusBits) | (now & kStatusBits);
        if (now != restored) write(restored);
    }
    CFlushToZeroScope(const CFlushToZeroScope&) = delete;
    CFlushToZeroScope& operator=(const CFlushToZeroScope&) = delete;

private:
    decltype(read()) mSaved;
};

}  // namespace qor
