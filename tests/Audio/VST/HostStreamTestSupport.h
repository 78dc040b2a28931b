#pragma once
// A host byte stream for the state tests: it hands out (or takes) at most
// `limit` bytes per call and refuses every call once `failAfter` calls were
// made, so short reads, cut writes and refusals can be staged.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "pluginterfaces/base/ibstream.h"

namespace qor::test {

class CStingyStream : public Steinberg::IBStream {
public:
    CStingyStream(std::string bytes, Steinberg::int32 limit, int failAfter)
        : mBytes(std::move(bytes)), mLimit(limit), mFailAfter(failAfter) {}
    virtual ~CStingyStream() = default;
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 n, Steinberg::int32* got) override {
        if (mCalls++ >= mFailAfter) return Steinberg::kResultFalse;
        const Steinberg::int32 k = std::min({n, mLimit, static_cast<Steinberg::int32>(mBytes.size() - mPos)});
        std::memcpy(buffer, mBytes.data() + mPos, static_cast<std::size_t>(k));
        mPos += static_cast<std::size_t>(k);
        if (got) *got = k;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 n, Steinberg::int32* written) override {
        if (mCalls++ >= mFailAfter) return Steinberg::kResultFalse;
        const Steinberg::int32 k = std::min(n, mLimit);
        mBytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(k));
        if (written) *written = k;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64*) override {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64*) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void**) override {
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    const std::string& bytes() const { return mBytes; }

private:
    std::string mBytes;
    std::size_t mPos = 0;
    Steinberg::int32 mLimit;
    int mFailAfter;
    int mCalls = 0;
};

}  // namespace qor::test
