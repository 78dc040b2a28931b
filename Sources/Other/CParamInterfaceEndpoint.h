#pragma once
// One end of the editor protocol: the object a connector runs message blocks
// on (the audio side's interface base, the editor's interface client). It
// holds the end's recursive mutex and the reader its handlers take their
// fields from. Mixed into a tree object, which owns it; the connectors only
// point at it.
#include <pthread.h>

#include <cstdint>

#include "Core/CMemoryReader.h"

namespace qor {

class CError;
class CObject;

class CParamInterfaceEndpoint {
public:
    // `self` is the tree object the messages name handlers of.
    explicit CParamInterfaceEndpoint(CObject* self);
    CParamInterfaceEndpoint(const CParamInterfaceEndpoint&) = delete;
    CParamInterfaceEndpoint& operator=(const CParamInterfaceEndpoint&) = delete;
    virtual ~CParamInterfaceEndpoint();

    // Held while one message (or a run of them) is handled; recursive, so a
    // handler may send further messages from inside.
    void lockEndpoint() { pthread_mutex_lock(&mEndpointMutex); }
    void unlockEndpoint() { pthread_mutex_unlock(&mEndpointMutex); }

    // With the lock held: points the reader at the block from `position` on,
    // reads the event name and runs the handler of that name. `name` receives
    // what was read of the name (empty when it could not be read).
    [[nodiscard]] CError* runMessage(const unsigned char* data, std::int32_t size, std::int32_t position,
                                     CString& name);

    CMemoryReader& getMessageReader() { return mMessageReader; }
    CObject* getEndpointObject() const { return mSelf; }

protected:
    CObject* mSelf;
    pthread_mutex_t mEndpointMutex;  // recursive
    CMemoryReader mMessageReader;
};

}  // namespace qor
