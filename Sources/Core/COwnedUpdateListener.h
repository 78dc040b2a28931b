#pragma once
// A listener that is a part of its owner and forwards each change to a
// method of the owner. The owner detaches it (detach()) first thing in its
// own destructor: the listener detaches itself too, but by then the owner is
// already half-destroyed. Threads as for CUpdateListener.
#include "Core/CUpdateListener.h"

namespace qor {

template <class T>
class COwnedUpdateListener : public CUpdateListener {
public:
    using Method = void (T::*)(const CUpdateRecord* record);

    explicit COwnedUpdateListener(T* owner = nullptr, Method method = nullptr) : mOwner(owner), mMethod(method) {}
    ~COwnedUpdateListener() override { detach(); }

    // Subclasses may override this instead of naming a method; they then
    // detach in their own destructors.
    void update(const CUpdateRecord* record) override {
        if (mOwner && mMethod) (mOwner->*mMethod)(record);
    }

    T* getOwner() const { return mOwner; }
    // Only while detached: a running update() reads these.
    void setOwner(T* owner, Method method = nullptr) {
        mOwner = owner;
        if (method) mMethod = method;
    }

protected:
    T* mOwner;
    Method mMethod;
};

}  // namespace qor
