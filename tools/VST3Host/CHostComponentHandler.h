#pragma once
// The host's component handler: logs every call the plug-in makes back to
// the host (edits, restarts, program-list changes) with the calling thread,
// so a run can check that they arrive in order and on the main thread. Any
// thread may call it; the log has its own mutex.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qorhost {

class CHostComponentHandler : public Steinberg::Vst::IComponentHandler, public Steinberg::Vst::IUnitHandler {
public:
    enum class Kind { beginEdit, performEdit, endEdit, restart, programListChange, unitSelection };
    struct CCall {
        Kind kind;
        std::int32_t id;  // parameter, list or unit id; restart flags
        double value;     // performEdit's value; the program index of a list change
        bool onMainThread;
        std::thread::id thread;  // the calling thread
    };

    CHostComponentHandler();
    virtual ~CHostComponentHandler() = default;

    std::vector<CCall> calls() const;
    void clear();
    // The calls made on another thread than the one that built the handler.
    std::int32_t offThreadCount() const;
    static std::string describe(const CCall& call);
    // What the host does inside restartComponent on the handler's own
    // thread, after logging it (nothing when empty). Set on that thread.
    void setRestartAction(std::function<void(Steinberg::int32)> action) { mRestartAction = std::move(action); }

    // IComponentHandler
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
    // IUnitHandler
    Steinberg::tresult PLUGIN_API notifyUnitSelection(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API notifyProgramListChange(Steinberg::Vst::ProgramListID listId,
                                                          Steinberg::int32 programIndex) override;

    // Lives on the host's stack or in its objects: references are counted
    // for the plug-in's sake only.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    void log(Kind kind, std::int32_t id, double value);

    std::thread::id mMainThread;
    mutable std::mutex mMutex;
    std::vector<CCall> mCalls;
    std::function<void(Steinberg::int32)> mRestartAction;
};

}  // namespace qorhost
