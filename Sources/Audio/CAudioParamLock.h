#pragma once
// Scoped lock of one parameter: counts itself in the collector's change
// section, then holds the values lock. A token made from an outer token of
// the same parameter is nested and takes nothing, so tokens pass down any
// depth of calls. Lives on the stack of the locking thread.
namespace qor {

class CAudioParam;

class CAudioParamLock {
public:
    // Locks `param` unless `outer` is given (a token of the same parameter).
    explicit CAudioParamLock(CAudioParam* param, CAudioParamLock* outer = nullptr);
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;
    ~CAudioParamLock();

    bool isNested() const { return mOuter != nullptr; }
    CAudioParam* getParam() const { return mParam; }
    // The outermost token, or null for an outermost token itself.
    CAudioParamLock* getOuter() const { return mOuter; }

private:
    CAudioParam* mParam;
    CAudioParamLock* mOuter;
};

}  // namespace qor
