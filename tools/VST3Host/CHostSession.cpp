/*
 * Loads a VST 3 bundle, drives the plug-in through the calls a host makes and prints the outcome
 * of each step. runCheck sets the order: the factory, one instance for bus layouts, processing
 * set-ups, automation, state and editor, then a fresh instance for each chosen host profile, and
 * last the unload. The checks on the first instance share it, so each starts from the state the
 * one before left, such as the stereo layout or the started processing. They report to a single
 * CCheck, which remembers a failure even where the run goes on. The profile sessions feed seeded
 * noise, so that their renders can be compared sample for sample.
 */
#include "CHostSession.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CHostEditorFrame.h"
#include "CHostPlugFrame.h"
#include "CHostPlugin.h"
#include "CHostProfile.h"
#include "CHostText.h"
#include "CLevelMeter.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "Core/CClassicLocale.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"

namespace qorhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Samples per process call in every check here, and the block size handed to start. The point
// offsets in checkAutomation depend on it: the last one is 99 * 5 = 495 and has to stay below this
// value.
constexpr std::int32_t kBlock = 512;

// Prints the 16 bytes of the class ID in the order they are stored, without swapping any group.
// The text is 32 hex digits and 4 dashes, so with the final null it takes 37 of the 40 characters.
std::string uuidText(const TUID cid) {
    char text[40];
    const auto* b = reinterpret_cast<const unsigned char*>(cid);
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// The speaker mask is shown beside the channel count because different layouts can have the same
// count.
std::string arrangementText(SpeakerArrangement arr) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%llx (%d ch)", static_cast<unsigned long long>(arr),
                  SpeakerArr::getChannelCount(arr));
    return text;
}

// Feeds every input bus with pink noise at `gain` and runs `blocks` blocks;
// false when an output sample is not finite.
bool runBlocks(CHostPlugin& plugin, CPinkNoise& noise, double gain, std::int32_t blocks, CLevelMeter* in,
               CLevelMeter* out) {
    // One buffer is refilled for each channel while the noise generator runs on, so channels and
    // buses get different stretches of one sequence instead of the same signal.
    std::vector<double> samples(kBlock);
    const std::int32_t inBuses = plugin.component()->getBusCount(kAudio, kInput);
    bool finite = true;
    for (std::int32_t b = 0; b < blocks; ++b) {
        for (std::int32_t bus = 0; bus < inBuses; ++bus) {
            for (std::int32_t c = 0; c < plugin.inputChannels(bus); ++c) {
                for (double& s : samples) s = gain * noise.next();
                // Only the main input bus is metered, to match the output side, which reads bus 0
                // alone. Either meter may be null.
                if (bus == 0 && in)
                    for (double s : samples) in->add(s);
                plugin.setInput(bus, c, samples.data(), kBlock);
            }
        }
        // A failed process call ends the run at once, whereas a non-finite sample only clears the
        // flag, so the remaining blocks still run and reach the output meter.
        if (plugin.process(kBlock) != kResultOk) return false;
        for (std::int32_t c = 0; c < plugin.outputChannels(0); ++c) {
            for (std::int32_t i = 0; i < kBlock; ++i) {
                const double y = plugin.output(0, c, i);
                finite = finite && std::isfinite(y);
                if (out) out->add(y);
            }
        }
    }
    return finite;
}

// Prints the result of each step and keeps the verdict of the whole run. step hands its condition
// back, so a caller can leave on a failure with one expression or ignore the result and go on; the
// failure counts in both cases, because mOk is never set back to true.
class CCheck {
public:
    explicit CCheck(std::FILE* out) : mOut(out) {}
    bool step(bool ok, const char* what, const std::string& detail = {}) {
        std::fprintf(mOut, "%s %s%s%s\n", ok ? "  ok  " : "  FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
        mOk = mOk && ok;
        return ok;
    }
    bool ok() const { return mOk; }

private:
    std::FILE* mOut;
    bool mOk = true;
};

// Offers three sidechain widths beside a stereo main bus. A plug-in may change what it is offered,
// so an "adjusted" answer is no failure; the test is that the layout read back afterwards is
// accepted unchanged. Needs an instance that has been created but not started.
bool checkArrangements(CHostPlugin& plugin, CCheck& check, std::FILE* out) {
    const SpeakerArrangement stereo = SpeakerArr::kStereo;
    struct CCase {
        const char* name;
        SpeakerArrangement side;
    } cases[] = {{"mono sidechain", SpeakerArr::kMono},
                 {"stereo sidechain", SpeakerArr::kStereo},
                 {"3-channel sidechain", SpeakerArr::k30Music}};
    for (const CCase& c : cases) {
        // The sidechain is offered even to a plug-in with a single input bus; the bus count is
        // looked at only when the result is read back.
        const tresult result = plugin.arrange({stereo, c.side}, {stereo});
        SpeakerArrangement in = 0, outArr = 0, side = 0;
        plugin.processor()->getBusArrangement(kInput, 0, in);
        plugin.processor()->getBusArrangement(kOutput, 0, outArr);
        const bool hasSide = plugin.component()->getBusCount(kAudio, kInput) > 1;
        if (hasSide) plugin.processor()->getBusArrangement(kInput, 1, side);
        std::fprintf(out, "        %s: %s, in %s, out %s, sidechain %s\n", c.name,
                     result == kResultTrue ? "taken" : "adjusted", arrangementText(in).c_str(),
                     arrangementText(outArr).c_str(), hasSide ? arrangementText(side).c_str() : "none");
        // Whatever was adjusted must itself be taken when asked for again.
        std::vector<SpeakerArrangement> inputs = {in};
        // The second offer has to list just the buses the plug-in has, so the sidechain is added
        // only where a second input bus exists.
        if (hasSide) inputs.push_back(side);
        const bool taken = plugin.arrange(inputs, {outArr}) == kResultTrue;
        if (!check.step(taken, c.name, "the layout it settled on is taken when offered back")) return false;
    }
    // Leaves the instance with stereo requested on all the buses, because the processing runs that
    // follow use whatever layout is set last. An adjusted layout is good enough here; only
    // kInvalidArgument stops the run.
    return plugin.arrange({stereo, stereo}, {stereo}) != kInvalidArgument;
}

// Queues 100 points for each automatable parameter in each of 4 blocks, then compares the
// controller's values with the last points sent. Processing must already be started, since the
// points travel with the process calls.
bool checkAutomation(CHostPlugin& plugin, CCheck& check) {
    IEditController* controller = plugin.controller();
    std::vector<ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        if (info.flags & ParameterInfo::kCanAutomate) ids.push_back(info.id);
    }
    std::vector<double> last(ids.size());
    CPinkNoise noise(7);
    for (std::int32_t block = 0; block < 4; ++block) {
        for (std::size_t p = 0; p < ids.size(); ++p) {
            CHostParamValueQueue* queue = plugin.changes().queueFor(ids[p]);
            if (!queue) return check.step(false, "automation", "too many parameters for the host's queues");
            int32 index = 0;
            for (std::int32_t k = 0; k < 100; ++k) {
                // The sine is scaled into the normalized range 0 to 1, and its phase runs on
                // across blocks. The index p shifts each parameter's curve, so values delivered to
                // the wrong parameter show up. For p = 0 the last point is 0.5 + 0.5 * sin(3.99),
                // about 0.125.
                const double v = 0.5 + 0.5 * std::sin(0.01 * (block * 100 + k) + static_cast<double>(p));
                queue->addPoint(k * 5, v, index);
                last[p] = v;
            }
        }
        // The block runs only after the queues of all the parameters are filled, so one process
        // call carries the changes of every parameter together.
        if (!runBlocks(plugin, noise, 0.1, 1, nullptr, nullptr)) return check.step(false, "automation", "non-finite output");
    }
    for (std::size_t p = 0; p < ids.size(); ++p) {
        const double now = controller->getParamNormalized(ids[p]);
        // The value may pass through a few floating-point conversions on its way, so a tiny
        // difference is allowed; a value rounded to single precision would in general already miss
        // this limit.
        if (std::fabs(now - last[p]) > 1e-9) {
            char text[96];
            std::snprintf(text, sizeof text, "parameter %u reads %g after a block ending at %g", ids[p], now, last[p]);
            return check.step(false, "automation queues (100 points, 4 blocks)", text);
        }
    }
    return check.step(true, "automation queues (100 points, 4 blocks)", std::to_string(ids.size()) + " parameters");
}

// Saves the component's state, loads it back into the same instance and saves it again; the two
// streams must agree in size and in every byte. This shows that loading its own state changes
// nothing, not that a different state would be restored.
bool checkState(CHostPlugin& plugin, CCheck& check) {
    auto* first = new MemoryStream;
    auto* second = new MemoryStream;
    bool ok = plugin.component()->getState(first) == kResultOk;
    int64 ignored = 0;
    // getState leaves the stream's position behind the data it wrote, so without the rewind
    // setState would start reading at the end.
    first->seek(0, IBStream::kIBSeekSet, &ignored);
    ok = ok && plugin.component()->setState(first) == kResultOk;
    ok = ok && plugin.component()->getState(second) == kResultOk;
    // The bytes are compared only when all three calls succeeded and the sizes match, which keeps
    // memcmp within both buffers.
    const bool same = ok && first->getSize() == second->getSize() &&
                      std::memcmp(first->getData(), second->getData(), static_cast<std::size_t>(first->getSize())) == 0;
    // The size has to be read before release, which drops the only reference held here and can
    // free the stream.
    const std::string detail = std::to_string(first->getSize()) + " bytes";
    first->release();
    second->release();
    return check.step(ok && same, "state round trip", detail);
}

std::string sizeText(const ViewRect& r) { return std::to_string(r.getWidth()) + " x " + std::to_string(r.getHeight()); }

// Attaches the view to the host's window, runs the loop, resizes (first
// round only) and removes it, checking the child window the view keeps in
// the host's window and what it registered with the run loop.
bool attachRound(IPlugView* view, CHostEditorFrame& frame, CHostContext& host, std::int32_t round,
                 CCheck& check) {
    const std::string what = "editor attached, round " + std::to_string(round);
    // These counts are the baseline for both ends of the round: attaching must raise each of them,
    // and removal must bring them back to exactly these values. A timer or handler left behind
    // would show as a difference.
    const std::size_t timers = host.timerCount();
    const std::size_t handlers = host.eventHandlerCount();
    // For the X11 embed type the parent argument is the window's ID itself, carried in a
    // pointer-sized value, not the address of anything.
    void* const parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame.id()));
    if (!check.step(view->attached(parent, kPlatformTypeX11EmbedWindowID) == kResultOk, what.c_str())) return false;
    // An editor may open at its document's size and take its stored size
    // once its parameter values arrive, a few loop turns later.
    host.runFor(std::chrono::milliseconds(100));
    const std::vector<std::uint32_t> children = frame.children(frame.id());
    ViewRect size;
    view->getSize(&size);
    std::int32_t w = 0, h = 0;
    // The view must have made exactly one child window, and its real size on the X server side
    // must equal what getSize reports. The count is tested first, so children[0] is read only when
    // it exists.
    const bool sized = children.size() == 1 && frame.geometry(children[0], w, h) && w == size.getWidth() &&
                       h == size.getHeight();
    if (!check.step(sized, "editor child window in the host's window", std::to_string(children.size()) +
                                                                       " child(ren), " + std::to_string(w) + " x " +
                                                                       std::to_string(h)))
        return false;
    if (!check.step(host.timerCount() > timers && host.eventHandlerCount() > handlers,
                    "editor timer and X connection handler in the host's run loop"))
        return false;

    if (round == 1) {
        // The plug-in may correct the proposed size in checkSizeConstraint, so everything after
        // that uses the corrected rectangle. The host window is resized first and the view is told
        // second; the short loop run then lets the editor handle the change before both the child
        // window and getSize are compared with it.
        ViewRect larger(0, 0, size.getWidth() + 100, size.getHeight() + 60);
        view->checkSizeConstraint(&larger);
        frame.resize(larger.getWidth(), larger.getHeight());
        const bool taken = view->onSize(&larger) == kResultTrue;
        host.runFor(std::chrono::milliseconds(30));
        ViewRect now;
        view->getSize(&now);
        const bool followed =
            frame.geometry(children[0], w, h) && w == larger.getWidth() && h == larger.getHeight();
        if (!check.step(taken && followed && now.getWidth() == larger.getWidth() &&
                            now.getHeight() == larger.getHeight(),
                        "editor resized", sizeText(larger)))
            return false;
    }

    const bool removed = view->removed() == kResultOk;
    // The child list is asked for again after removed, so a child window that outlives the view
    // fails the step even if the timers and handlers are gone.
    return check.step(removed && frame.children(frame.id()).empty() && host.timerCount() == timers &&
                          host.eventHandlerCount() == handlers,
                      "editor removed", "child window destroyed, run loop left");
}

// Checks the view without a window first, then attaches it twice to one host window; the second
// round shows that the view can be attached again after removal. Once ok is false the later checks
// are skipped, but control still reaches the release of the view at the end.
bool checkEditor(CHostPlugin& plugin, CCheck& check, std::FILE* out) {
    IEditController* controller = plugin.controller();
    IPlugView* other = controller->createView("inspector");
    if (other) other->release();
    if (!check.step(other == nullptr, "createView of another name gives no view")) return false;
    IPlugView* view = controller->createView(ViewType::kEditor);
    if (!check.step(view != nullptr, "createView (\"editor\")")) return false;

    ViewRect size;
    const bool sized = view->getSize(&size) == kResultOk;
    bool ok = check.step(sized && size.getWidth() > 0 && size.getHeight() > 0, "editor getSize", sizeText(size));
    // A 1 x 1 request brings out the minimum size. kResultFalse counts as having no minimum, while
    // kResultOk is accepted only if both sides were enlarged.
    ViewRect tiny(0, 0, 1, 1);
    const tresult constrained = view->checkSizeConstraint(&tiny);
    ok = ok && check.step(constrained == kResultFalse || (constrained == kResultOk && tiny.getWidth() > 1 &&
                                                           tiny.getHeight() > 1),
                          "editor checkSizeConstraint",
                          constrained == kResultOk ? "minimum " + sizeText(tiny) : std::string("no minimum"));
    ok = ok && check.step(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) == kResultTrue,
                          "editor embeds in an X11 window");

    std::string error;
    CHostEditorFrame frame(plugin.host());
    // A machine without a display can't show the editor, so this case and a window that fails to
    // open are printed as skipped and leave the result as it was.
    if (ok && !std::getenv("DISPLAY")) {
        std::fprintf(out, "  skip editor window: no display (DISPLAY is not set)\n");
    } else if (ok && !frame.open(size.getWidth(), size.getHeight(), "qorvst3host editor", error)) {
        std::fprintf(out, "  skip editor window: %s\n", error.c_str());
    } else if (ok) {
        CHostPlugFrame plugFrame(&plugin.host());
        view->setFrame(&plugFrame);
        ok = attachRound(view, frame, plugin.host(), 1, check) && attachRound(view, frame, plugin.host(), 2, check);
        // plugFrame is local to this block, so the view has to let go of it before the block ends.
        view->setFrame(nullptr);
        ok = ok && check.step(plugFrame.resizeRequests() == 0, "the editor never asks the host for another size");
    }
    view->release();
    return ok;
}

// One profile's session: set up and started as its host does, a stereo
// signal with different sides after a silent start, then again after a
// reset. Both sides must come out, silence flags must name exactly the
// silent channels, a reset render must repeat the first, and every profile
// must give the output of the first one checked (`first`, filled by it).
bool checkProfile(IPluginFactory* factory, const CHostProfile& profile, std::vector<std::vector<double>>& first,
                  CCheck& check, std::FILE* out) {
    constexpr std::int32_t kBlocks = 16;
    constexpr std::int32_t kSilentBlocks = 2;
    std::string error;
    CHostPlugin plugin;
    std::string what = std::string("profile ") + profile.name;
    if (!check.step(plugin.create(factory, error), (what + ": create").c_str(), error)) return false;
    std::fprintf(out, "        %s: pattern of %s\n", profile.name, profile.source);
    // The profile has to be in place before start, since it decides how the set-up is done. The
    // start below asks for 48 kHz, 32-bit samples and the offline mode.
    plugin.prepare(profile, SpeakerArr::kStereo, false);
    if (!check.step(plugin.start(48000.0, kBlock, false, true, error), (what + ": start").c_str(), error)) return false;
    plugin.startTransport();
    if (plugin.outputChannels(0) != 2) return check.step(false, what.c_str(), "the output bus is not stereo");
    // Renders 16 blocks of 512 samples, 8192 per channel, and returns the output. The generators
    // are made anew with the same seeds on each call, so the input is identical every time and any
    // difference between two renders comes from the state of the plug-in.
    auto render = [&](std::string& fault) {
        std::vector<std::vector<double>> result(2);
        CPinkNoise left(21), right(22);
        std::vector<double> samples[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
        for (std::int32_t b = 0; b < kBlocks; ++b) {
            for (std::int32_t i = 0; i < kBlock; ++i) {
                const bool silent = b < kSilentBlocks;
                // The sides differ in seed and level, so the signal isn't the same on both
                // channels. The silent blocks at the start give the silence flags something to
                // report.
                samples[0][static_cast<std::size_t>(i)] = silent ? 0.0 : 0.8 * left.next();
                samples[1][static_cast<std::size_t>(i)] = silent ? 0.0 : 0.2 * right.next();
            }
            for (std::int32_t c = 0; c < 2; ++c) plugin.setInput(0, c, samples[c].data(), kBlock);
            if (plugin.process(kBlock) != kResultOk) fault = "process failed";
            // One bit for each channel whose samples are all exactly 0.0: 1 for the left alone, 2
            // for the right alone, 3 for both. The plug-in's flags must equal this mask in both
            // directions, so a missing flag fails just as a false one does.
            std::uint64_t zeros = 0;
            for (std::int32_t c = 0; c < 2; ++c) {
                bool zero = true;
                for (std::int32_t i = 0; i < kBlock; ++i) {
                    const double y = plugin.output(0, c, i);
                    if (!std::isfinite(y)) fault = "an output sample is not finite";
                    zero = zero && y == 0.0;
                    result[static_cast<std::size_t>(c)].push_back(y);
                }
                if (zero) zeros |= std::uint64_t{1} << c;
            }
            if (plugin.outputSilenceFlags(0) != zeros && fault.empty())
                fault = "block " + std::to_string(b) + ": silence flags " + std::to_string(plugin.outputSilenceFlags(0)) +
                        ", silent channels " + std::to_string(zeros);
        }
        return result;
    };
    std::string fault;
    const std::vector<std::vector<double>> output = render(fault);
    for (std::size_t c = 0; c < 2 && fault.empty(); ++c) {
        double sum = 0.0;
        // The first 2 * 512 = 1024 samples are left out because their input was silent. After them
        // a sum of squares of zero means that nothing came through on that channel.
        for (std::size_t i = kSilentBlocks * kBlock; i < output[c].size(); ++i) sum += output[c][i] * output[c][i];
        if (sum == 0.0) fault = c == 0 ? "the left channel is silent" : "the right channel is silent";
    }
    if (!check.step(fault.empty(), (what + ": both channels processed, silence flags right").c_str(), fault))
        return false;
    plugin.restart();
    // The repeat must be equal to the last bit, so anything the reset leaves over from the first
    // render, such as a filter or detector state, fails the step.
    const std::vector<std::vector<double>> again = render(fault);
    check.step(fault.empty() && again == output, (what + ": a render after a reset repeats").c_str(), fault);
    // An export right after that playback, as the profile's host starts one.
    plugin.beforeExport();
    const std::vector<std::vector<double>> exported = render(fault);
    // Only a profile that resets before an export can promise the same output again. For the
    // others the state of the playback may carry on, so the difference is printed for information
    // and doesn't count as a failure.
    if (profile.resetsForExport) {
        check.step(fault.empty() && exported == output, (what + ": an export after playback starts afresh").c_str(),
                   fault);
    } else {
        std::fprintf(out, "        %s: its exports follow playback without a reset (%s)\n", profile.name,
                     exported == output ? "the same output" : "the detector goes on from the playback");
    }
    // The first profile that gets this far supplies the reference, and later ones must match it
    // exactly. With a single named profile there is nothing to compare with.
    if (first.empty()) {
        first = output;
    } else {
        check.step(output == first, (what + ": the same output as the first profile").c_str());
    }
    plugin.destroy();
    return true;
}

}  // namespace

// Most failures of the first instance end the run here, while some steps only mark it as failed
// and let it go on, so the result is taken from the CCheck at the end.
bool CHostSession::runCheck(const std::string& bundle, std::FILE* out, const std::string& profile) {
    const qor::CClassicLocale classic;  // the check's numbers read the same under every locale
    CCheck check(out);
    CVST3Module module;
    std::string error;
    std::fprintf(out, "Loading %s\n", bundle.c_str());
    if (!check.step(module.load(bundle, error), "load (dlopen, ModuleEntry, GetPluginFactory)", error)) return false;

    IPluginFactory* factory = module.factory();
    PFactoryInfo factoryInfo;
    factory->getFactoryInfo(&factoryInfo);
    std::fprintf(out, "Factory: vendor \"%s\", url \"%s\", e-mail \"%s\", flags %d, %d class(es)\n", factoryInfo.vendor,
                 factoryInfo.url, factoryInfo.email, factoryInfo.flags, factory->countClasses());
    IPluginFactory2* factory2 = nullptr;
    // The fuller class data needs the second factory interface, which is optional: a factory
    // without it just gets no class lines. A successful query adds a reference, which the release
    // after the loop gives back.
    if (factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)) == kResultOk) {
        for (int32 i = 0; i < factory->countClasses(); ++i) {
            PClassInfo2 info;
            factory2->getClassInfo2(i, &info);
            std::fprintf(out, "Class %d: %s \"%s\" (%s), category \"%s\", version %s, %s\n", i, uuidText(info.cid).c_str(),
                         info.name, info.subCategories, info.category, info.version, info.sdkVersion);
        }
        factory2->release();
    }
    IPluginFactory* again = module.requestFactory();
    // The pointers are compared before the extra reference is given back, so the factory used
    // below stays held by the module.
    check.step(again == factory, "GetPluginFactory twice gives the same factory");
    if (again) again->release();

    {
        // The instance has a scope of its own because its code lives in the module: it must be
        // gone before the unload. On an early return the same holds, as locals are destroyed in
        // reverse order and the module was declared first.
        CHostPlugin plugin;
        if (!check.step(plugin.create(factory, error), "create and initialize", error)) return false;
        std::fprintf(out, "        buses: %d audio in, %d audio out, %d event in; %d parameters\n",
                     plugin.component()->getBusCount(kAudio, kInput), plugin.component()->getBusCount(kAudio, kOutput),
                     plugin.component()->getBusCount(kEvent, kInput), plugin.controller()->getParameterCount());
        for (int32 i = 0; i < plugin.controller()->getParameterCount(); ++i) {
            ParameterInfo info{};
            plugin.controller()->getParameterInfo(i, info);
            String128 value{};
            plugin.controller()->getParamStringByValue(info.id, plugin.controller()->getParamNormalized(info.id), value);
            std::fprintf(out, "        parameter %u \"%s\" [%s] = %s, steps %d, flags 0x%x\n", info.id,
                         narrow(info.title).c_str(), narrow(info.units).c_str(), narrow(value).c_str(), info.stepCount,
                         info.flags);
        }
        if (!checkArrangements(plugin, check, out)) return false;

        CPinkNoise noise;
        // Four rates, two modes and two sample sizes give 16 set-ups, each with 8 blocks and a
        // full start and stop on the same instance, so this also tests changing the set-up again
        // and again.
        for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
            for (const bool offline : {false, true}) {
                for (const bool is64 : {false, true}) {
                    char what[96];
                    std::snprintf(what, sizeof what, "%g Hz %s, %d-bit", rate, offline ? "offline" : "real time",
                                  is64 ? 64 : 32);
                    const bool started = plugin.start(rate, kBlock, is64, offline, error);
                    bool ok = started && runBlocks(plugin, noise, 0.3, 8, nullptr, nullptr);
                    plugin.host().runDueTimers();
                    plugin.stop();
                    char detail[96];
                    std::snprintf(detail, sizeof detail, "latency %u, tail %u", plugin.processor()->getLatencySamples(),
                                  plugin.processor()->getTailSamples());
                    if (!check.step(ok, what, started ? detail : error)) return false;
                }
            }
        }
        // The automation check needs running processing, and the last set-up above was stopped.
        if (!plugin.start(48000.0, kBlock, false, false, error)) return check.step(false, "restart", error);
        if (!checkAutomation(plugin, check)) return false;
        plugin.stop();
        if (!checkState(plugin, check)) return false;
        if (!checkEditor(plugin, check, out)) return false;
        plugin.host().runDueTimers();
        // A latency change the host's loop has not taken within a block goes
        // out from the plug-in's report thread, so that one may come off it.
        std::string offThread;
        for (const CHostComponentHandler::CCall& call : plugin.handler().calls())
            if (!call.onMainThread &&
                !(call.kind == CHostComponentHandler::Kind::restart && call.id == kLatencyChanged))
                offThread += (offThread.empty() ? "" : ", ") + CHostComponentHandler::describe(call);
        check.step(offThread.empty(), "host calls made on the main thread (latency reports excepted)",
                   std::to_string(plugin.handler().calls().size()) + " calls" +
                       (offThread.empty() ? "" : ": " + offThread));
        plugin.destroy();
        check.step(true, "terminate");
    }
    {
        std::vector<std::vector<double>> first;
        for (const CHostProfile& p : CHostProfile::all()) {
            // An empty name selects every profile.
            if (!profile.empty() && profile != p.name) continue;
            // A profile that can't be carried through ends the loop but not the run, so the module
            // is still unloaded and the verdict printed.
            if (!checkProfile(factory, p, first, check, out)) break;
        }
    }
    check.step(module.unload(error), "unload (ModuleExit, dlclose)", error);
    std::fprintf(out, "%s\n", check.ok() ? "Check passed" : "Check FAILED");
    return check.ok();
}

}  // namespace qorhost
