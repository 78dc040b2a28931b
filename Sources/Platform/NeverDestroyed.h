#pragma once
// The one object of type T in static storage, built in place on first use
// and never destroyed: for state that late users may still reach while the
// image's static objects are destroyed. It takes no heap block of its own,
// so a module that is unloaded leaves nothing of it behind; whatever it owns
// on the heap its users give back. Any thread; T is normally a type local
// to one source file, so each use has its own object.
#include <new>

namespace qor::platform {

template <class T>
T& neverDestroyed() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const object = ::new (static_cast<void*>(storage)) T;
    return *object;
}

}  // namespace qor::platform
