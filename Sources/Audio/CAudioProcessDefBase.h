#pragma once
// Base of every process definition (containers and module definitions): the
// attributes that tell process creation how to build, wrap and wire a
// process, name resolution relative to a process, the registration of the
// definition's parameters, and the creation of the process object itself.
// Read-only once the document is loaded, so any thread may read it; the
// processes made from it keep a pointer and must end before it.
#include <cstdint>

#include "Audio/CAudioProcessDefBaseInit.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamCollector;
class CAudioProcessBase;

class CAudioProcessDefBase : public CAudioProcessDefBaseInit {
public:
    // How several links into one input channel combine.
    enum InputComboMode : std::int32_t {
        kComboSum = 0,
        kComboAvg = 1,
        kComboMax = 2,
    };

    CAudioProcessDefBase() = default;
    ~CAudioProcessDefBase() override = default;

    // Reads the attributes (after the base step).
    [[nodiscard]] CError* init() override;

    // The process object of this definition, owned by the caller; null when
    // no memory was available.
    virtual CAudioProcessBase* newProcess() = 0;

    // `name` relative to `base`: "/x" is absolute ("x"); each leading "^"
    // drops the last dotted part of the base; the rest is appended with a
    // "." between ("a.b" + "c" = "a.b.c", "a.b" + "^.c" = "a.c").
    static CString resolveName(const CString& base, const CString& name);

    // Makes the live parameters of the global parameter definitions under
    // `processName` (unless renamed) and binds their information, defaults
    // written at once; then the shared parameters of the shared storages.
    // Called once per process made from this definition, before any audio
    // thread reads the parameters.
    void registerParams(const CString& processName, CAudioParamCollector* collector);

    const CString& getMultibandFreqParam() const { return mMultibandFreqParam; }
    const CString& getMultibandCountParam() const { return mMultibandCountParam; }
    const CString& getStackParam() const { return mStackParam; }
    bool isStacked() const { return mStacked; }
    bool isSmoothUpdate() const { return mSmoothUpdate; }
    std::int32_t getStackIndexShift() const { return mStackIndexShift; }
    bool isMultiband() const { return mMultiband; }
    bool isTerminalWhole() const { return mTerminalWhole; }
    bool isTerminalGrouped() const { return mTerminalGrouped; }
    bool isChannelStack() const { return mChannelStack; }
    bool isPrototype() const { return mPrototype; }
    bool isOutOfOrder() const { return mOutOfOrder; }
    std::int32_t getBypassStateId() const { return mBypassStateId; }
    std::int32_t getRestStateId() const { return mRestStateId; }
    bool isCompInput() const { return mCompInput; }
    std::int32_t getInputComboMode() const { return mInputComboMode; }

private:
    CString mMultibandFreqParam;
    CString mMultibandCountParam;
    CString mStackParam;
    bool mStacked = false;
    bool mSmoothUpdate = false;
    std::int32_t mStackIndexShift = 0;
    bool mMultiband = false;
    bool mTerminalWhole = false;
    bool mTerminalGrouped = false;
    bool mChannelStack = false;
    bool mPrototype = false;
    bool mOutOfOrder = false;
    std::int32_t mBypassStateId = 0;
    std::int32_t mRestStateId = 0;
    bool mCompInput = false;
    std::int32_t mInputComboMode = kComboSum;
};

}  // namespace qor
