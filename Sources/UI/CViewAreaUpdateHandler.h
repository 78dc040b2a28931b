#pragma once
// How a view area reports to its view: new rectangles after a layout pass
// and the post-layout callback. Every view implements it as its second base;
// UI thread only.
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "UI/CViewRect.h"

namespace qor {

class CViewAreaUpdateHandler : public CCheckedObject {
public:
    CViewAreaUpdateHandler() = default;
    CViewAreaUpdateHandler(const CViewAreaUpdateHandler&) = delete;
    CViewAreaUpdateHandler& operator=(const CViewAreaUpdateHandler&) = delete;
    virtual ~CViewAreaUpdateHandler() = default;

    // The default logs the rectangles when the debug flag is set.
    [[nodiscard]] virtual CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip);
    [[nodiscard]] virtual CError* handlePostLayout() { return nullptr; }

    bool debug = false;
    CString name;
};

}  // namespace qor
