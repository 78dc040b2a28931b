#pragma once
// "audio:fltgen-serial": the cascade of its items' generators, each fed the
// parameter values scaled and raised by the item's adjustments. Same threads
// as every generator; the items are its children.
#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioFilterSerialGenItem;

class CAudioFilterSerialGen : public CAudioFilterGen {
public:
    static CObject* create();
    // Collects the serial-item children in child order.
    [[nodiscard]] CError* initChilds() override;
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;

    std::int32_t getItemCount() const { return mItems.count; }
    CAudioFilterSerialGenItem* getItem(std::int32_t i) const { return mItems[i]; }

private:
    CPoolList<CAudioFilterSerialGenItem*> mItems;
};

}  // namespace qor
