#pragma once
// One ready real FFT set-up of 2^order points (spec and work buffer), and the
// process-wide pool that keeps idle plans per order so that rebuilding a
// convolver or an analysis does not rebuild transform tables. A plan has one
// user at a time; it goes back to the pool, never away, while the module runs.
#include <cstdint>

struct fftSpec;

namespace qor {

class CFFTPlan {
public:
    // Orders the pool keeps lists for.
    static constexpr std::int32_t kMaxOrder = 30;

    // Sizes, allocates and sets up the transform of 2^order points; false
    // when the engine refuses the order or memory runs out (nothing is held
    // then).
    bool init(std::int32_t order);
    // Frees the transform set-up and work memory.
    void destroy();

    std::int32_t order = 0;
    std::int32_t size = 0;        // N = 2^order
    double invSize = 0.0;         // 1/N
    CFFTPlan* next = nullptr;     // link in the pool's list
    fftSpec* spec = nullptr;      // inside specMemory, set by the engine
    void* specMemory = nullptr;   // as allocated
    unsigned char* work = nullptr;  // the work buffer on a 64-byte boundary
    void* workMemory = nullptr;   // as allocated
};

// Under the pool's mutex: an idle plan of that order, or a new one; null
// when the order is outside 0..30 or no plan can be made.
CFFTPlan* acquireFFTPlan(std::int32_t order);
// Under the pool's mutex: back on the list of its order. Null is ignored.
void releaseFFTPlan(CFFTPlan* plan);

}  // namespace qor
