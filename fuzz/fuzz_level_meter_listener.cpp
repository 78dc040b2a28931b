// Meter records as the exchange delivers them from the audio side (any
// channel, band, group and value) mixed with the owner's and meter's calls:
// the listener never reads or writes outside its arrays and its counts stay
// bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Audio/CAudioVizData.h"
#include "Core/CString.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLevelMeterListenerOwner.h"

using namespace qor;

namespace {

// Answers isRawData() from a plain field, so one input bit decides how the owner replies to the
// listener.
class CFuzzOwner : public CLevelMeterListenerOwner {
public:
    bool isRawData() override { return rawData; }
    bool rawData = false;
};

class CReader {
public:
    CReader(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    bool more() const { return mAt < mSize; }
    // Past the end this gives 0 and leaves mAt alone, so a value cut short is filled up with zero
    // bytes: with only 01 02 left, int32() returns 0x0201, that is 513. Only more() tells the
    // caller that the input is used up.
    std::uint8_t byte() { return mAt < mSize ? mData[mAt++] : 0; }
    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    // The eight bytes become the bit pattern of the double, so NaN, infinities and denormals reach
    // the listener as levels and peaks too.
    double real() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
        double d = 0;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    CReader in(data, size);
    CFuzzOwner owner;
    owner.comboMode = in.byte() % 6;
    owner.peakComboMode = in.byte() % 6;
    owner.rawData = in.byte() & 1;
    auto* listener = static_cast<CLevelMeterListener*>(CLevelMeterListener::create());
    // The listener holds a plain pointer to the owner on this stack frame, so it must be released
    // before the function returns.
    listener->owner = &owner;
    listener->ownerIndex = 0;
    listener->vizName = "m";
    while (in.more()) {
        // Three of the nine codes deliver a record, so records make up about a third of the steps;
        // code 8 falls to the default case.
        switch (in.byte() % 9) {
        case 0:
        case 1:
        case 2: {
            CAudioVizDataMeter record;
            record.channel = in.int32();
            record.element = in.int32();
            record.group = in.byte() % 3 == 0 ? 1 : 0;
            record.level = in.real();
            record.peak = in.real();
            listener->onVizRecord("m", record);
            break;
        }
        case 3: listener->setChannelCount(in.byte()); break;
        case 4: listener->setBandCount(in.byte() % 64, in.byte() & 1); break;
        case 5: listener->reset(); break;
        case 6: listener->setFrozen(in.byte() & 1); break;
        // The signed cast lets the band be negative: byte 0xFF gives -1, and the range is -128 to
        // 127.
        case 7: owner.singleBand = static_cast<std::int8_t>(in.byte()); break;
        default: {
            bool live = false;
            double peak = 0;
            double level = 0;
            // The index is used as it comes, negative or huge, so the getters themselves have to
            // refuse what lies outside their arrays.
            const std::int32_t i = in.int32();
            (void)listener->getChannelDb(i, true, live);
            (void)listener->getChannelValue(i, peak, level);
            (void)listener->getBandValue(i, peak, level);
            listener->clearValues();
            break;
        }
        }
        // Checked after every step, since a record with a wild channel or element must not push
        // the counts past 256 any more than a setter may.
        if (listener->getChannelCount() > 256 || listener->getBandCount() > 256) std::abort();
    }
    listener->release();
    return 0;
}
