/*
 * Hands the owner and the event name "update" to the base listener and adds nothing.
 */
#include "Core/CSharedAttributeListener.h"

#include "Core/CSharedAttribute.h"

namespace qor {

CSharedAttributeListener::CSharedAttributeListener(CSharedAttribute* owner) : CAppDataEventListener(owner, "update") {}

CSharedAttributeListener::~CSharedAttributeListener() = default;

}  // namespace qor
