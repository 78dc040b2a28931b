/*
 * Records the plug-in's edits, restarts and unit notifications and answers each with kResultOk.
 * The notification methods all go through log, which appends an entry under mMutex; calls,
 * offThreadCount and clear take the same mutex. The thread that constructs the handler counts as
 * the main one. On that thread a restart also runs the host's action.
 */
#include "CHostComponentHandler.h"

#include <cstdio>

#include "Core/CClassicLocale.h"

namespace qorhost {

using namespace Steinberg;

CHostComponentHandler::CHostComponentHandler() : mMainThread(std::this_thread::get_id()) {}

tresult PLUGIN_API CHostComponentHandler::queryInterface(const TUID iid, void** obj) {
    // Each macro returns from the method on a match, so the null result is reached only for other
    // ids.
    QUERY_INTERFACE(iid, obj, Vst::IComponentHandler::iid, Vst::IComponentHandler)
    QUERY_INTERFACE(iid, obj, Vst::IUnitHandler::iid, Vst::IUnitHandler)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IComponentHandler)
    *obj = nullptr;
    return kNoInterface;
}

void CHostComponentHandler::log(Kind kind, std::int32_t id, double value) {
    const bool onMain = std::this_thread::get_id() == mMainThread;
    std::lock_guard<std::mutex> guard(mMutex);
    mCalls.push_back({kind, id, value, onMain, std::this_thread::get_id()});
}

std::vector<CHostComponentHandler::CCall> CHostComponentHandler::calls() const {
    std::lock_guard<std::mutex> guard(mMutex);
    // Copied while locked, so the caller can walk the result as other threads keep logging.
    return mCalls;
}

void CHostComponentHandler::clear() {
    std::lock_guard<std::mutex> guard(mMutex);
    mCalls.clear();
}

std::int32_t CHostComponentHandler::offThreadCount() const {
    std::lock_guard<std::mutex> guard(mMutex);
    std::int32_t n = 0;
    for (const CCall& call : mCalls) n += call.onMainThread ? 0 : 1;
    return n;
}

std::string CHostComponentHandler::describe(const CCall& call) {
    // Indexed by Kind's value, so the order must follow the enum: restart is 3 and gives
    // "restartComponent".
    static const char* const names[] = {"beginEdit",         "performEdit",         "endEdit",
                                        "restartComponent", "notifyProgramListChange", "notifyUnitSelection"};
    char text[160];
    const qor::CClassicLocale classic;
    // Only these two kinds carry a value: performEdit on id 7 with 0.5 reads "performEdit(7,
    // 0.5)".
    if (call.kind == Kind::performEdit || call.kind == Kind::programListChange)
        std::snprintf(text, sizeof text, "%s(%d, %g)%s", names[static_cast<int>(call.kind)], call.id, call.value,
                      call.onMainThread ? "" : " [off the main thread]");
    else
        std::snprintf(text, sizeof text, "%s(%d)%s", names[static_cast<int>(call.kind)], call.id,
                      call.onMainThread ? "" : " [off the main thread]");
    return text;
}

tresult PLUGIN_API CHostComponentHandler::beginEdit(Vst::ParamID id) {
    log(Kind::beginEdit, static_cast<std::int32_t>(id), 0.0);
    return kResultOk;
}

tresult PLUGIN_API CHostComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized) {
    log(Kind::performEdit, static_cast<std::int32_t>(id), valueNormalized);
    return kResultOk;
}

tresult PLUGIN_API CHostComponentHandler::endEdit(Vst::ParamID id) {
    log(Kind::endEdit, static_cast<std::int32_t>(id), 0.0);
    return kResultOk;
}

tresult PLUGIN_API CHostComponentHandler::restartComponent(int32 flags) {
    // Logged before the action runs, so calls the action provokes come later in the log. log has
    // released mMutex by then, so they can log without a deadlock.
    log(Kind::restart, flags, 0.0);
    // A host on another thread would hand it to its UI thread: not modelled.
    if (std::this_thread::get_id() == mMainThread && mRestartAction) mRestartAction(flags);
    return kResultOk;
}

tresult PLUGIN_API CHostComponentHandler::notifyUnitSelection(Vst::UnitID unitId) {
    log(Kind::unitSelection, unitId, 0.0);
    return kResultOk;
}

tresult PLUGIN_API CHostComponentHandler::notifyProgramListChange(Vst::ProgramListID listId, int32 programIndex) {
    log(Kind::programListChange, listId, programIndex);
    return kResultOk;
}

}  // namespace qorhost
