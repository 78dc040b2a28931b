#pragma once
// The zlib stream record shared by the inflating and deflating streams, with
// zlib's allocation routed to the pool allocator. Part of a zip stream; one
// thread at a time.
#include <zlib.h>

#include "Core/CQorMemAllocator.h"

namespace qor {

class CString;

class CZipStream : public CQorMemAllocator {
public:
    CZipStream();
    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;
    virtual ~CZipStream();

protected:
    // Sets the pool allocation functions; zlib's opaque pointer stays null.
    void setAllocators();
    // zlib's message for the last call, or empty when it gave none.
    CString zlibMessage() const;

    z_stream mZ;
};

}  // namespace qor
