#pragma once
// A raw-data ui-param ("spectrum", under the owner "owner") on a bridge the
// audio side has described, in a tree of its own that runs events on this
// thread: what file readers and analyses store their results into.
#include <string>

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Other/ImageSetTestSupport.h"

namespace qor {
class CUIParam;
}  // namespace qor

namespace qor::test {

class CRawParamScope {
public:
    CRawParamScope();
    ~CRawParamScope();
    CRawParamScope(const CRawParamScope&) = delete;
    CRawParamScope& operator=(const CRawParamScope&) = delete;

    CUIParam* param() const;
    // Item 0 of element 0; empty when nothing was stored.
    Bytes stored() const;

    CObject* root = nullptr;

private:
    CObject* mPreviousShared = nullptr;
};

// The text of `error` ("" for none), which it frees.
inline std::string textOf(CError* error) {
    std::string text = CError::getText(error).narrowCopy().c_str();
    CError::destroy(error);
    return text;
}

}  // namespace qor::test
