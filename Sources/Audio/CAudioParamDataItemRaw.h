#pragma once
// A byte-block item of a parameter data set (the value of a raw parameter
// element). Owned by its data set.
#include <cstdint>

#include "Audio/CAudioParamDataItem.h"
#include "Core/CByteBuffer.h"

namespace qor {

class CAudioParamDataItemRaw : public CAudioParamDataItem {
public:
    CAudioParamDataItemRaw() = default;
    ~CAudioParamDataItemRaw() override;

    CAudioParamDataItem* clone() const override;
    // The bytes as a stored data block (u32 byte count, bytes).
    [[nodiscard]] CError* save(COutputStream& stream) const override;
    [[nodiscard]] CError* load(CInputStream& stream) override;
    std::int32_t getKind() const override { return kRaw; }

    const CByteBuffer& getBytes() const { return mBytes; }
    CByteBuffer& getBytes() { return mBytes; }
    // Takes the bytes over; `bytes` is left empty.
    void takeBytes(CByteBuffer& bytes);

private:
    CByteBuffer mBytes;
};

}  // namespace qor
