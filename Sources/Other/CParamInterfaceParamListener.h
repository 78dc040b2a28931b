#pragma once
// What an editor object implements to hear of one parameter through the
// interface client: its description and layout, then every change of its
// values. Called on the UI thread from the client's update handlers; the
// implementer owns itself and unlistens before it goes.
#include "Core/CCheckedObject.h"

namespace qor {

class CAudioParamChange;
class CError;
class CMemoryReader;

class CParamInterfaceParamListener : public CCheckedObject {
public:
    virtual ~CParamInterfaceParamListener();

    // The reader stands after the listener id of "update-param-info": reads
    // the has-info flag and, when it is 1, the description record.
    [[nodiscard]] virtual CError* onParamInfo(CMemoryReader& reader) = 0;
    // A change whose source is the client; valid during the call only.
    virtual void onParamChange(const CAudioParamChange& change) = 0;
};

}  // namespace qor
