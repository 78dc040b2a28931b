// The product bundle loaded as hosts load it (dlopen), driven through legal
// host call orders. The program defines the C library's heap and waiting
// calls itself, so whatever the module calls on the processing thread is
// counted: from the first block on, nothing may allocate, lock a mutex or
// wait on another thread's lock. Beside that, the host's edit log after a
// state or program change, and instances set up on threads of their own.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CHostComponentHandler.h"
#include "CHostPlugin.h"
#include "CBundleTest.h"
#include "RealtimeCallCounterSupport.h"
#include "Platform/CpuPinSupport.h"
#include "SyscallTrapSupport.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"

namespace qorhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qor::test::CRealtimeCallCounter;
using qor::test::CRealtimeCalls;

constexpr double kRate = 48000.0;
constexpr std::int32_t kBlock = 256;
constexpr std::int32_t kBlocks = 12;
constexpr ParamID kProgramId = 999;

std::string describe(const CRealtimeCalls& c) {
    return "heap " + std::to_string(c.heap) + ", mutex locks " + std::to_string(c.mutexLocks) + ", try-locks " +
           std::to_string(c.mutexTries) + ", other waits " + std::to_string(c.otherWaits) + ", futex waits " +
           std::to_string(c.futexWaits);
}

CRealtimeCalls difference(const CRealtimeCalls& a, const CRealtimeCalls& b) {
    return {a.heap - b.heap, a.mutexLocks - b.mutexLocks, a.mutexTries - b.mutexTries, a.otherWaits - b.otherWaits,
            a.futexWaits - b.futexWaits};
}

// A sine for the main input and a slower one for the sidechain, continuing
// from block to block.
void feedInputs(CHostPlugin& plugin, std::int32_t block) {
    double main[kBlock];
    double side[kBlock];
    for (std::int32_t i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(block * kBlock + i) / kRate;
        main[i] = 0.5 * std::sin(2.0 * M_PI * 441.0 * t);
        side[i] = 0.7 * std::sin(2.0 * M_PI * 97.0 * t);
    }
    for (std::int32_t c = 0; c < plugin.inputChannels(0); ++c) plugin.setInput(0, c, main, kBlock);
    if (plugin.component()->getBusCount(kAudio, kInput) > 1)
        for (std::int32_t c = 0; c < plugin.inputChannels(1); ++c) plugin.setInput(1, c, side, kBlock);
}

// The host-visible parameters' ids (the program change left out).
std::vector<ParamID> automatableIds(IEditController* controller) {
    std::vector<ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        if (!(info.flags & ParameterInfo::kIsProgramChange)) ids.push_back(info.id);
    }
    return ids;
}

using CBundleRealtime = CBundleTest;

// The counts the cases below rely on: any plain mutex lock, and a
// priority-inheritance lock only when another thread holds it.
TEST(CRealtimeCallCounter, CountsPlainLocksAndContendedSharedLocksOnTheCountingThread) {
    if (!qor::test::realtimeCountingWorks()) GTEST_SKIP() << "the lock calls are not this program's own";
    pthread_mutex_t plain = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_t shared;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&shared, &attributes);
    pthread_mutexattr_destroy(&attributes);
    auto counted = [](const std::function<void()>& call) {
        const CRealtimeCalls before = CRealtimeCallCounter::total();
        {
            CRealtimeCallCounter counter;
            call();
        }
        return difference(CRealtimeCallCounter::total(), before);
    };
    EXPECT_EQ(counted([&] {
                  pthread_mutex_lock(&plain);
                  pthread_mutex_unlock(&plain);
              }).mutexLocks,
              1);
    EXPECT_EQ(counted([&] {
                  pthread_mutex_lock(&shared);
                  pthread_mutex_unlock(&shared);
              }).total(),
              0);
    std::atomic<bool> held{false};
    std::thread holder([&] {
        pthread_mutex_lock(&shared);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_mutex_unlock(&shared);
    });
    while (!held) std::this_thread::yield();
    EXPECT_EQ(counted([&] {
                  pthread_mutex_lock(&shared);
                  pthread_mutex_unlock(&shared);
              }).futexWaits,
              1)
        << "a lock another thread holds";
    holder.join();
    pthread_mutex_destroy(&shared);
    pthread_mutex_destroy(&plain);
}

enum class Sequence {
    plain,             // setupProcessing, setActive, setProcessing, blocks
    busAfterSetup,     // setupProcessing, activateBus, setActive, setProcessing, blocks
    toggleProcessing,  // setProcessing off and on again on the processing thread before each block
    freshThreads,      // every block on a thread of its own
    automateAll,       // two points for every parameter in every block
    everyLength,       // blocks of every length up to the host's largest, at every factor in turn
};

TEST_F(CBundleRealtime, ProcessingThreadNeitherAllocatesNorWaitsFromTheFirstBlock) {
    if (!qor::test::realtimeCountingWorks()) GTEST_SKIP() << "the heap calls are not this program's own";
    struct CCase {
        const char* name;
        Sequence sequence;
        bool sidechainBefore;
        bool sidechainAfter;
        bool mono = false;
    };
    const CCase cases[] = {
        {"plain set-up", Sequence::plain, false, false},
        {"plain set-up, sidechain on", Sequence::plain, true, true},
        // The bus changes after the set-up the host does not repeat.
        {"sidechain off after setupProcessing", Sequence::busAfterSetup, true, false},
        {"sidechain on after setupProcessing", Sequence::busAfterSetup, false, true},
        {"setProcessing toggled on the processing thread", Sequence::toggleProcessing, true, true},
        // A mono instance's rate changers run stage by stage, also when a
        // restart settles them.
        {"mono, setProcessing toggled on the processing thread", Sequence::toggleProcessing, false, false, true},
        {"every block on a fresh thread", Sequence::freshThreads, true, true},
        {"all parameters automated", Sequence::automateAll, true, true},
        // Each length meets the block buffer classes of its rates.
        {"every block length at every factor", Sequence::everyLength, true, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CHostPlugin> plugin = makePlugin(c.sidechainBefore, c.mono);
        ASSERT_TRUE(plugin);
        std::string error;
        // Sizes the host's buffers for both buses.
        ASSERT_TRUE(plugin->start(kRate, kBlock, false, false, error)) << error;
        if (c.sequence == Sequence::busAfterSetup) {
            plugin->stop();
            ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
            ASSERT_EQ(plugin->processor()->setupProcessing(setup), kResultOk);
            plugin->component()->activateBus(kAudio, kInput, 1, c.sidechainAfter);
            ASSERT_EQ(plugin->component()->setActive(true), kResultOk);
            plugin->processor()->setProcessing(true);
        }
        const std::vector<ParamID> ids = automatableIds(plugin->controller());
        const std::pair<ParamID, ParamValue> oversampling = parameterValue(plugin->controller(), "Oversmp", "4x");

        auto block = [&](std::int32_t index) {
            feedInputs(*plugin, index);
            if (c.sequence == Sequence::automateAll) {
                for (std::size_t p = 0; p < ids.size(); ++p) {
                    CHostParamValueQueue* queue = plugin->changes().queueFor(ids[p]);
                    int32 at = 0;
                    const double phase = 0.37 * index + 0.61 * static_cast<double>(p);
                    queue->addPoint(0, 0.5 + 0.45 * std::sin(phase), at);
                    queue->addPoint(kBlock / 2, 0.5 + 0.45 * std::sin(phase + 0.2), at);
                }
            }
            // Oversampled, so that a restart has rate changers to settle.
            if (c.mono && index == 0) {
                int32 at = 0;
                plugin->changes().queueFor(oversampling.first)->addPoint(0, oversampling.second, at);
            }
            std::int32_t length = kBlock;
            if (c.sequence == Sequence::everyLength) {
                // Auto, 1x, 2x, 4x, 8x, each from a block's first sample.
                int32 at = 0;
                plugin->changes().queueFor(oversampling.first)->addPoint(0, (index / kBlock) / 4.0, at);
                length = index % kBlock + 1;
            }
            CRealtimeCallCounter counter;
            if (c.sequence == Sequence::toggleProcessing) {
                plugin->processor()->setProcessing(false);
                plugin->processor()->setProcessing(true);
            }
            plugin->process(length);
        };
        const std::int32_t blocks = c.sequence == Sequence::everyLength ? 5 * kBlock : kBlocks;
        const CRealtimeCalls before = CRealtimeCallCounter::total();
        if (c.sequence == Sequence::freshThreads) {
            for (std::int32_t i = 0; i < blocks; ++i) std::thread(block, i).join();
        } else {
            std::thread([&] {
                for (std::int32_t i = 0; i < blocks; ++i) block(i);
            }).join();
        }
        const CRealtimeCalls calls = difference(CRealtimeCallCounter::total(), before);
        EXPECT_EQ(calls.total(), 0) << describe(calls);
        plugin->destroy();
    }
}

// A parameter's title, in ASCII.
std::string titleOf(IEditController* controller, ParamID id) {
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk || info.id != id) continue;
        std::string title;
        for (std::int32_t c = 0; info.title[c]; ++c) title += static_cast<char>(info.title[c]);
        return title;
    }
    return {};
}

// Hosts use thread keys of their own before they load a plug-in: forty here,
// taken before main, so the module only ever finds glibc's first 32 used.
const bool kHostKeysTaken = [] {
    for (int i = 0; i < 40; ++i) {
        pthread_key_t key;
        if (pthread_key_create(&key, nullptr) != 0) return false;
        pthread_setspecific(key, &key);
    }
    return true;
}();

// Past its first block, a block makes no system call at all on the
// processing thread (no clock, no thread id, no futex), plain or automated.
// The oversampling factor stays: a latency change wakes the report thread.
TEST_F(CBundleRealtime, SteadyBlocksMakeNoSystemCall) {
    // The sanitizers' runtimes make calls of their own.
    if (!qor::test::realtimeCountingWorks()) GTEST_SKIP() << "a sanitizer's runtime is in the way";
    ASSERT_TRUE(kHostKeysTaken);
    struct CCase {
        const char* name;
        bool automated;
    };
    const CCase cases[] = {{"plain blocks", false}, {"every parameter automated", true}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CHostPlugin> plugin = makePlugin(true);
        ASSERT_TRUE(plugin);
        std::string error;
        ASSERT_TRUE(plugin->start(kRate, kBlock, false, false, error)) << error;
        std::vector<ParamID> ids = automatableIds(plugin->controller());
        std::erase_if(ids, [&](ParamID id) { return titleOf(plugin->controller(), id) == "Oversmp"; });
        bool armed = false;
        const std::int64_t before = qor::test::CSyscallTrap::counted();
        std::thread([&] {
            armed = qor::test::CSyscallTrap::armThisThread();
            for (std::int32_t i = 0; i < kBlocks && armed; ++i) {
                feedInputs(*plugin, i);
                for (std::size_t p = 0; c.automated && p < ids.size(); ++p) {
                    int32 at = 0;
                    plugin->changes().queueFor(ids[p])->addPoint(0, 0.5 + 0.4 * std::sin(0.3 * i + p), at);
                }
                std::optional<qor::test::CSyscallTrap> counted;
                if (i > 0) counted.emplace();
                plugin->process(kBlock);
            }
        }).join();
        if (!armed) GTEST_SKIP() << "no seccomp filter here: system calls cannot be counted";
        EXPECT_EQ(qor::test::CSyscallTrap::counted() - before, 0) << "in " << kBlocks - 1 << " blocks";
        plugin->destroy();
    }
}

// A thread on a stack of the caller's (kept until the thread is joined):
// glibc's cache of stacks can hand none of its threads' TLS on to it.
class CThreadOnOwnStack {
public:
    explicit CThreadOnOwnStack(std::function<void()> body) : mBody(std::move(body)), mStack(kStackBytes) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, mStack.data(), mStack.size());
        mStarted = pthread_create(&mThread, &attributes, &run, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    ~CThreadOnOwnStack() {
        if (mStarted) pthread_join(mThread, nullptr);
    }
    CThreadOnOwnStack(const CThreadOnOwnStack&) = delete;
    CThreadOnOwnStack& operator=(const CThreadOnOwnStack&) = delete;
    bool started() const { return mStarted; }

private:
    static constexpr std::size_t kStackBytes = 8 << 20;
    static void* run(void* self) {
        static_cast<CThreadOnOwnStack*>(self)->mBody();
        return nullptr;
    }
    std::function<void()> mBody;
    std::vector<char> mStack;
    pthread_t mThread{};
    bool mStarted = false;
};

// Hosts run instances on as many threads as they have cores. 32 instances
// process automated blocks all at once (long blocks on one shared CPU, so
// each is preempted midway), from their first block on threads new to the
// module (and to glibc's stack cache): no thread makes a heap call, so the
// set-up reserved enough for so many blocks at once.
TEST_F(CBundleRealtime, ThirtyTwoThreadsProcessingAtOnceAllocateNothing) {
    if (!qor::test::realtimeCountingWorks()) GTEST_SKIP() << "the heap calls are not this program's own";
    constexpr std::int32_t kThreads = 32;
    constexpr std::int32_t kLongBlock = 65536;
    std::vector<std::unique_ptr<CHostPlugin>> plugins;
    for (std::int32_t i = 0; i < kThreads; ++i) {
        plugins.push_back(makePlugin(true));
        ASSERT_TRUE(plugins.back());
        std::string error;
        ASSERT_TRUE(plugins.back()->start(kRate, kLongBlock, false, false, error)) << error;
    }
    const std::vector<ParamID> ids = automatableIds(plugins[0]->controller());
    std::vector<double> input(kLongBlock);
    for (std::int32_t i = 0; i < kLongBlock; ++i) input[i] = 0.5 * std::sin(2.0 * M_PI * 441.0 * i / kRate);
    std::atomic<int> unpinned{0};
    const CRealtimeCalls before = CRealtimeCallCounter::total();
    {
        std::barrier together(kThreads);
        std::vector<std::unique_ptr<CThreadOnOwnStack>> threads;
        for (std::int32_t t = 0; t < kThreads; ++t)
            threads.push_back(std::make_unique<CThreadOnOwnStack>([&, t] {
                CHostPlugin& plugin = *plugins[t];
                if (!qor::test::pinToFirstGivenCpu()) unpinned.fetch_add(1);
                for (std::int32_t block = 0; block < 3; ++block) {
                    for (std::int32_t bus = 0; bus < 2; ++bus)
                        for (std::int32_t c = 0; c < plugin.inputChannels(bus); ++c)
                            plugin.setInput(bus, c, input.data(), kLongBlock);
                    for (std::size_t p = 0; p < ids.size(); ++p) {
                        int32 at = 0;
                        const double value = 0.5 + 0.4 * std::sin(0.3 * block + static_cast<double>(p + t));
                        plugin.changes().queueFor(ids[p])->addPoint(0, value, at);
                    }
                    together.arrive_and_wait();
                    CRealtimeCallCounter counter;
                    plugin.process(kLongBlock);
                }
            }));
        for (const auto& t : threads) ASSERT_TRUE(t->started());
    }
    const CRealtimeCalls calls = difference(CRealtimeCallCounter::total(), before);
    EXPECT_EQ(unpinned.load(), 0);
    EXPECT_EQ(calls.total(), 0) << describe(calls);
    for (auto& plugin : plugins) plugin->destroy();
}

// The shortest of a few runs of `call`, in seconds.
double shortest(const std::function<void()>& call) {
    double best = 1e9;
    for (std::int32_t i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// setProcessing may come on the processing thread, between two blocks: a
// restart resets the processing but leaves the set-up's warm-up (a run at
// every oversampling factor) to the set-up.
TEST_F(CBundleRealtime, SetProcessingRestartLeavesTheWarmUpToTheSetUp) {
    std::unique_ptr<CHostPlugin> plugin = makePlugin(true);
    ASSERT_TRUE(plugin);
    std::string error;
    ASSERT_TRUE(plugin->start(kRate, kBlock, false, false, error)) << error;
    IAudioProcessor* processor = plugin->processor();
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    const double setUp = shortest([&] {
        processor->setProcessing(false);
        processor->setupProcessing(setup);
        processor->setProcessing(true);
    });
    const double restart = shortest([&] {
        processor->setProcessing(false);
        processor->setProcessing(true);
    });
    EXPECT_LT(restart * 5, setUp) << "restart " << restart * 1e3 << " ms, set-up " << setUp * 1e3 << " ms";
    plugin->destroy();
}

// Every performEdit the host saw inside a beginEdit/endEdit pair of its id.
std::vector<std::string> editsOutsideGestures(const std::vector<CHostComponentHandler::CCall>& calls) {
    std::vector<std::string> stray;
    std::vector<ParamID> open;
    for (const CHostComponentHandler::CCall& call : calls) {
        const auto id = static_cast<ParamID>(call.id);
        if (call.kind == CHostComponentHandler::Kind::beginEdit) open.push_back(id);
        if (call.kind == CHostComponentHandler::Kind::endEdit) std::erase(open, id);
        if (call.kind == CHostComponentHandler::Kind::performEdit && std::find(open.begin(), open.end(), id) == open.end())
            stray.push_back(CHostComponentHandler::describe(call));
    }
    return stray;
}

bool restartedWith(const std::vector<CHostComponentHandler::CCall>& calls, int32 flag) {
    for (const CHostComponentHandler::CCall& call : calls)
        if (call.kind == CHostComponentHandler::Kind::restart && (call.id & flag)) return true;
    return false;
}

TEST_F(CBundleRealtime, HostStateAndProgramChangesMakeNoEditOutsideAGesture) {
    std::unique_ptr<CHostPlugin> plugin = makePlugin(false);
    ASSERT_TRUE(plugin);
    std::string error;
    ASSERT_TRUE(plugin->start(kRate, kBlock, false, false, error)) << error;
    IEditController* controller = plugin->controller();
    ParameterInfo programInfo{};
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        controller->getParameterInfo(i, programInfo);
        if (programInfo.id == kProgramId) break;
    }
    ASSERT_EQ(programInfo.id, kProgramId);
    ASSERT_GE(programInfo.stepCount, 3) << "a few programs to switch between";
    const std::vector<ParamID> ids = automatableIds(controller);
    auto values = [&] {
        std::vector<double> v;
        for (ParamID id : ids) v.push_back(controller->getParamNormalized(id));
        return v;
    };
    auto settle = [&] { plugin->host().runFor(std::chrono::milliseconds(60)); };

    // The first program's state, kept to come back to.
    IPtr<MemoryStream> state = owned(new MemoryStream);
    ASSERT_EQ(plugin->component()->getState(state), kResultOk);
    const std::vector<double> first = values();
    const ParamValue firstProgram = controller->getParamNormalized(kProgramId);

    struct CCase {
        const char* name;
        std::function<void()> change;
        bool valuesRestart;  // the host is told to read every value again
        bool noEdits;        // no edit call at all, the program's included
    };
    const double step = 1.0 / programInfo.stepCount;
    const CCase cases[] = {
        {"host program change", [&] { controller->setParamNormalized(kProgramId, 2 * step); }, true, false},
        {"another host program change", [&] { controller->setParamNormalized(kProgramId, 3 * step); }, true, false},
        // A host recording gestures would write a program change into its
        // automation on every project load.
        {"host setState back to the first program",
         [&] {
             int64 ignored = 0;
             state->seek(0, IBStream::kIBSeekSet, &ignored);
             ASSERT_EQ(plugin->component()->setState(state), kResultOk);
         },
         true, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        plugin->handler().clear();
        const std::vector<double> old = values();
        c.change();
        settle();
        const std::vector<double> now = values();
        ASSERT_NE(now, old) << "the change moved some value";
        const std::vector<CHostComponentHandler::CCall> calls = plugin->handler().calls();
        for (const std::string& stray : editsOutsideGestures(calls)) {
            ADD_FAILURE() << "outside a gesture: " << stray;
        }
        if (c.valuesRestart) {
            EXPECT_TRUE(restartedWith(calls, kParamValuesChanged));
        }
        if (c.noEdits) {
            for (const CHostComponentHandler::CCall& call : calls) {
                const bool edit = call.kind == CHostComponentHandler::Kind::beginEdit ||
                                  call.kind == CHostComponentHandler::Kind::performEdit ||
                                  call.kind == CHostComponentHandler::Kind::endEdit;
                if (edit) ADD_FAILURE() << "an edit after the host's own change: " << CHostComponentHandler::describe(call);
            }
        }
    }
    EXPECT_EQ(values(), first) << "setState brought the first program's values back";
    EXPECT_EQ(controller->getParamNormalized(kProgramId), firstProgram) << "the program parameter followed the state";
    plugin->destroy();
}

// One instance's output for the shared input, set up, run and torn down on
// the calling thread, which also runs the host's loop.
std::vector<float> renderAlone(IPluginFactory* factory) {
    CHostPlugin plugin;
    std::string error;
    std::vector<float> out;
    if (!plugin.create(factory, error)) return out;
    plugin.arrange({SpeakerArr::kStereo}, {SpeakerArr::kStereo});
    if (!plugin.start(kRate, kBlock, false, false, error)) return out;
    for (std::int32_t b = 0; b < 2 * kBlocks; ++b) {
        feedInputs(plugin, b);
        plugin.process(kBlock);
        // The host's loop between blocks, as its UI thread would run it.
        plugin.host().runFor(std::chrono::milliseconds(2));
        for (std::int32_t c = 0; c < plugin.outputChannels(0); ++c) {
            for (std::int32_t i = 0; i < kBlock; ++i) out.push_back(static_cast<float>(plugin.output(0, c, i)));
        }
    }
    plugin.destroy();
    return out;
}

// Hosts should set instances up on their UI thread, but process-wide state
// the instances share must not let one disturb another when they do not:
// the shared document's values and the framework's timers. Their races
// rarely move the audio in a short run; the ThreadSanitizer tree, which
// runs this test too, reports them.
TEST_F(CBundleRealtime, InstancesSetUpOnThreadsOfTheirOwnAtOnceMatchOneAlone) {
    constexpr std::int32_t kInstances = 8;
    std::vector<std::vector<float>> outputs(kInstances);
    std::vector<std::thread> threads;
    for (std::int32_t i = 0; i < kInstances; ++i)
        threads.emplace_back([&, i] { outputs[static_cast<std::size_t>(i)] = renderAlone(sModule->factory()); });
    for (std::thread& t : threads) t.join();
    const std::vector<float> alone = renderAlone(sModule->factory());
    ASSERT_FALSE(alone.empty());
    for (std::int32_t i = 0; i < kInstances; ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        const std::vector<float>& out = outputs[static_cast<std::size_t>(i)];
        ASSERT_EQ(out.size(), alone.size());
        double worst = 0.0;
        for (std::size_t k = 0; k < out.size(); ++k) worst = std::max(worst, std::fabs(double(out[k]) - alone[k]));
        // Instances that disturb each other differ far beyond this.
        EXPECT_LT(worst, 1e-6) << "largest difference from the instance run alone";
    }
}

}  // namespace
}  // namespace qorhost
