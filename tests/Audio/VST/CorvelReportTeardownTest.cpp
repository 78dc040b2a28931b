// A host that runs every call arriving off its UI thread on that thread and
// waits for it there (a common pattern), with no run loop to offer: while
// the module's report thread waits inside restartComponent for the UI
// thread, the UI thread tears the instance or the module down. Teardown
// must not wait for the report thread, or both wait for each other.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "CHostPlugin.h"
#include "CVST3Module.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CMarshallingHandler : public IComponentHandler {
public:
    tresult PLUGIN_API beginEdit(ParamID) override { return onUiThread(); }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return onUiThread(); }
    tresult PLUGIN_API endEdit(ParamID) override { return onUiThread(); }
    tresult PLUGIN_API restartComponent(int32) override { return onUiThread(); }

    // UI thread: runs the calls that wait.
    void pump() {
        std::lock_guard<std::mutex> lock(mMutex);
        mDone = mPosted;
        mChanged.notify_all();
    }
    // Calls from other threads waiting for the UI thread now.
    std::int32_t waiting() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWaiting;
    }
    std::int32_t references() const { return mRefs.load(); }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = static_cast<IComponentHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Lives in the test; counted to see every reference come back.
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++mRefs); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--mRefs); }

private:
    tresult onUiThread() {
        if (std::this_thread::get_id() == mUiThread) return kResultOk;
        std::unique_lock<std::mutex> lock(mMutex);
        const std::int64_t ticket = ++mPosted;
        ++mWaiting;
        // The cap only ends a failing run: a host would wait without one.
        const bool ran = mChanged.wait_for(lock, 3s, [&] { return mDone >= ticket; });
        --mWaiting;
        return ran ? kResultOk : kResultFalse;
    }

    const std::thread::id mUiThread = std::this_thread::get_id();
    std::atomic<std::int32_t> mRefs{0};
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::int64_t mPosted = 0;
    std::int64_t mDone = 0;
    std::int32_t mWaiting = 0;
};

// A copy of the bundle of its own, so that unloading it unloads it even
// when the program has the product loaded for other tests.
std::string copyOfBundle(const char* name) {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("QOR_TEST_TMP");
    const fs::path dir = fs::path(tmp && tmp[0] ? tmp : fs::temp_directory_path().string()) /
                         ("report-teardown-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path bundle = dir / fs::path(QOR_PRODUCT_BUNDLE).filename();
    fs::copy(QOR_PRODUCT_BUNDLE, bundle, fs::copy_options::recursive);
    return bundle.string();
}

ParamID findParam(IEditController* controller, const char* title) {
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk) continue;
        std::int32_t c = 0;
        while (title[c] && info.title[c] == static_cast<TChar>(title[c])) ++c;
        if (!title[c] && !info.title[c]) return info.id;
    }
    return kNoParamId;
}

template <class TPredicate>
bool waitFor(TPredicate done, Clock::duration limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(CorvelReportThreadTeardown, ReturnsAtOnceWhileTheReportThreadWaitsForTheUiThread) {
    enum class Step { handlerCleared, terminated, moduleUnloaded };
    struct CCase {
        const char* name;
        const char* folder;
        Step step;
    };
    const CCase cases[] = {{"setComponentHandler(nullptr)", "handler", Step::handlerCleared},
                           {"terminate", "terminate", Step::terminated},
                           {"module unload", "unload", Step::moduleUnloaded}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        qorhost::CVST3Module module;
        std::string error;
        ASSERT_TRUE(module.load(copyOfBundle(c.folder), error)) << error;
        CMarshallingHandler handler;
        {
            qorhost::CHostPlugin plugin;
            plugin.host().setOffersRunLoop(false);
            ASSERT_TRUE(plugin.create(module.factory(), error)) << error;
            plugin.arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
            ASSERT_TRUE(plugin.start(48000.0, 512, true, false, error)) << error;
            IEditController* controller = plugin.controller();
            controller->setComponentHandler(&handler);

            // Four times oversampling: the next block changes the latency.
            const ParamID id = findParam(controller, "Oversmp");
            ASSERT_NE(id, kNoParamId);
            TChar text[8] = {'4', 'x', 0};
            ParamValue fourTimes = 0.0;
            ASSERT_EQ(controller->getParamValueByString(id, text, fourTimes), kResultOk);
            int32 index = 0;
            plugin.changes().queueFor(id)->addPoint(0, fourTimes, index);
            std::thread audio([&] {
                std::vector<double> silence(512, 0.0);
                for (int ch = 0; ch < 4; ++ch) plugin.setInput(ch / 2, ch % 2, silence.data(), 512);
                plugin.process(512);
            });
            audio.join();
            ASSERT_TRUE(waitFor([&] { return handler.waiting() == 1; }, 2s)) << "no latency report reached the handler";

            const Clock::time_point start = Clock::now();
            switch (c.step) {
                case Step::handlerCleared:
                    controller->setComponentHandler(nullptr);
                    break;
                case Step::terminated:
                    plugin.component()->terminate();
                    break;
                case Step::moduleUnloaded:
                    plugin.destroy();
                    EXPECT_TRUE(module.unload(error)) << error;
                    break;
            }
            // Waiting for the report thread would never end (this thread runs
            // its call below), so the bound is only room for a loaded machine.
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            EXPECT_LT(took.count(), 1000) << "teardown waited for the report thread";

            // The UI thread runs the call.
            handler.pump();
            EXPECT_TRUE(waitFor([&] { return handler.waiting() == 0; }, 2s));
            plugin.destroy();
        }
        // Every reference comes back: on the host's thread, by the module's
        // exit at the latest (the last one never ends on the report thread
        // while the module serves the host).
        EXPECT_TRUE(module.unload(error)) << error;
        EXPECT_TRUE(waitFor([&] { return handler.references() == 0; }, 2s))
            << handler.references() << " references kept";
    }
}

}  // namespace
}  // namespace qor
