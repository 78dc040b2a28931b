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
    mMessageReader.reset(data, size);
    if (CError* error = mMessageReader.setPosition(position)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = mMessageReader.readString(name)) {
        name = CString();
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mSelf->runEvent(name)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
