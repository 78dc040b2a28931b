#include "Other/CParamInterfaceEndpoint.h"

#include "Core/CError.h"
#include "Core/CMutexGuard.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor {

CParamInterfaceEndpoint::CParamInterfaceEndpoint(CObject* self) : mSelf(self) { initRecursiveMutex(&mEndpointMutex); }

CParamInterfaceEndpoint::~CParamInterfaceEndpoint() { pthread_mutex_destroy(&mEndpointMutex); }

CError* CParamInterfaceEndpoint::runMessage(const unsigned char* data, std::int32_t size, std::int32_t position,
                                            CString& name) {
    name = CString();
    // A message run from inside another one's handler (the lock is
    // recursive) must leave that handler's reader where it was.
    const unsigned char* outerData = mMessageReader.data();
    const std::int32_t outerSize = mMessageReader.size();
    const std::int32_t outerPosition = mMessageReader.position();
    mMessageReader.reset(data, size);
    CError* error = mMessageReader.setPosition(position);
    if (!error) {
        error = mMessageReader.readString(name);
        if (error) name = CString();
    }
    if (!error) error = mSelf->runEvent(name);
    mMessageReader.reset(outerData, outerSize);
    CError::destroy(mMessageReader.setPosition(outerPosition));  // a position the reader had
    return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
}

}  // namespace qor
