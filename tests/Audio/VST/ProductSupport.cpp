/*
 * Loads the product bundle once and drives a plug-in instance per CProduct through a host's cycle.
 * The constructor creates, arranges and starts the instance; set and setNormalized only queue
 * values, and run hands them over with the next block it processes. run cuts the input into
 * blocks, feeds four input channels and collects two output channels. The free functions at the
 * end make a test tone and measure its level.
 */
#include "Audio/VST/ProductSupport.h"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "pluginterfaces/vst/vstspeaker.h"

namespace qor::test {

Steinberg::tresult PLUGIN_API CLastingComponentHandler::queryInterface(const Steinberg::TUID iid, void** obj) {
    using namespace Steinberg;
    // Only the handler interface and FUnknown are answered. Any other request must also null *obj,
    // so that the caller is not left with a stale pointer.
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

using namespace Steinberg;
using namespace Steinberg::Vst;

qorhost::CVST3Module& productModule() {
    static qorhost::CVST3Module module;
    // The factory doubles as the "already loaded" mark, so later calls skip the load.
    if (!module.factory()) {
        std::string error;
        EXPECT_TRUE(module.load(QOR_PRODUCT_BUNDLE, error)) << error;
    }
    return module;
}

namespace {

constexpr std::int32_t kMaxBlock = 4096;

// Compares unit by unit. The last check refuses a mere prefix: the text "Gain" does not match the
// title "Gain L".
bool sameTitle(const String128 title, const char* text) {
    std::int32_t i = 0;
    for (; text[i]; ++i) {
        if (title[i] != static_cast<TChar>(text[i])) return false;
    }
    return title[i] == 0;
}

}  // namespace

// mOk turns true only after create and start both succeeded. An early return keeps mPlugin, so the
// destructor still runs stop and destroy on it.
CProduct::CProduct(double rate, bool offline, bool runLoop) {
    mPlugin = std::make_unique<qorhost::CHostPlugin>();
    mPlugin->host().setOffersRunLoop(runLoop);
    std::string error;
    if (!mPlugin->create(productModule().factory(), error)) {
        ADD_FAILURE() << error;
        return;
    }
    mPlugin->arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
    if (!mPlugin->start(rate, kMaxBlock, true, offline, error)) {
        ADD_FAILURE() << error;
        return;
    }
    mOk = true;
}

CProduct::~CProduct() {
    if (mPlugin) {
        mPlugin->stop();
        mPlugin->destroy();
    }
}

// The first parameter with the title wins. The callers take any negative result as "unknown title"
// and queue nothing.
std::int32_t CProduct::paramId(const char* title) const {
    IEditController* controller = mPlugin->controller();
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk && sameTitle(info.title, title)) {
            return static_cast<std::int32_t>(info.id);
        }
    }
    return -1;
}

bool CProduct::set(const char* title, const char* text) {
    const std::int32_t id = paramId(title);
    if (id < 0) return false;
    TChar wide[128] = {};
    // Stopping before index 127 keeps the last unit zero, so the text stays terminated. Going
    // through unsigned char avoids sign extension: byte 0xB0 becomes 0x00B0, not 0xFFB0.
    for (std::int32_t i = 0; text[i] && i < 127; ++i) wide[i] = static_cast<TChar>(static_cast<unsigned char>(text[i]));
    ParamValue normalized = 0.0;
    if (mPlugin->controller()->getParamValueByString(static_cast<ParamID>(id), wide, normalized) != kResultOk) {
        return false;
    }
    mPending.emplace_back(id, normalized);
    return true;
}

bool CProduct::setNormalized(const char* title, double normalized) {
    const std::int32_t id = paramId(title);
    if (id < 0) return false;
    mPending.emplace_back(id, normalized);
    return true;
}

std::uint32_t CProduct::latency() const { return mPlugin->processor()->getLatencySamples(); }

CSignal CProduct::run(const CSignal& in, std::int32_t block) {
    const auto n = static_cast<std::int32_t>(in[0].size());
    CSignal out(2, std::vector<double>(static_cast<std::size_t>(n)));
    for (std::int32_t pos = 0; pos < n; pos += block) {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488.
        const std::int32_t len = std::min(block, n - pos);
        // Must be noted before the list is cleared, as it decides after processing whether the
        // host's timers get time to run.
        const bool changed = !mPending.empty();
        for (const auto& [id, value] : mPending) {
            int32 index = 0;
            if (auto* queue = mPlugin->changes().queueFor(static_cast<ParamID>(id))) queue->addPoint(0, value, index);
        }
        mPending.clear();
        for (std::size_t c = 0; c < in.size(); ++c) {
            // Channels pair up into stereo buses: c = 3 gives bus 1, channel 1, the right
            // sidechain.
            mPlugin->setInput(static_cast<std::int32_t>(c / 2), static_cast<std::int32_t>(c % 2), in[c].data() + pos, len);
        }
        // With two-channel input, c = 2 and 3 remain, so the sidechain is fed zeros.
        for (std::int32_t c = static_cast<std::int32_t>(in.size()); c < 4; ++c) {
            static const std::vector<double> silence(kMaxBlock, 0.0);
            mPlugin->setInput(c / 2, c % 2, silence.data(), len);
        }
        EXPECT_EQ(mPlugin->process(len), kResultOk);
        for (std::int32_t c = 0; c < 2; ++c)
            for (std::int32_t i = 0; i < len; ++i) out[static_cast<std::size_t>(c)][static_cast<std::size_t>(pos + i)] = mPlugin->output(0, c, i);
        // Values derived from automated ones follow on the main thread's
        // next timer, as in a host's idle loop.
        if (changed) mPlugin->host().runFor(std::chrono::milliseconds(45));
    }
    return out;
}

std::vector<double> sine(double freq, double levelDb, double rate, std::int32_t n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    // Decibels to linear peak: -20 dB gives 0.1.
    const double a = std::pow(10.0, levelDb / 20.0);
    for (std::int32_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = a * std::sin(2.0 * M_PI * freq * i / rate);
    return x;
}

double rmsDb(const std::vector<double>& x, std::int32_t from, std::int32_t to) {
    double sum = 0.0;
    for (std::int32_t i = from; i < to; ++i) sum += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
    // The sum holds squares, hence the factor 10; a full-scale sine has a mean square of 0.5,
    // about -3 dB. The tiny offset turns silence into -3000 dB instead of minus infinity. `to`
    // must be greater than `from`, or the division has no valid count.
    return 10.0 * std::log10(sum / (to - from) + 1e-300);
}

}  // namespace qor::test
