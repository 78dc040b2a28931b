/*
 * Anchors the handler interface: its out-of-line destructor gives the vtable one home.
 */
#include "UI/CHIDInfoUpdateHandler.h"

namespace qor {

CHIDInfoUpdateHandler::~CHIDInfoUpdateHandler() = default;

}  // namespace qor
