#pragma once
// A consumer of visualisation streams (level-meter listeners, spectrum
// displays): the exchange lends it each record that matches its filters and
// tells it once when its stream has gone quiet. UI thread; the exchange
// never owns its listeners, which remove themselves before they go.
#include "Core/CCheckedObject.h"

namespace qor {

class CAudioVizData;
class CString;

class CVizListener : public CCheckedObject {
public:
    virtual ~CVizListener();

    virtual void onVizInactive() = 0;
    // `record` is valid for the call only.
    virtual void onVizRecord(const CString& stream, const CAudioVizData& record) = 0;
};

}  // namespace qor
