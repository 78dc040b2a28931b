#pragma once
// The view base: the three lower layers joined; adds nothing of its own.
#include "UI/CViewBaseCtlEvents.h"

namespace qor {

class CViewBase : public CViewBaseCtlEvents {};

}  // namespace qor
