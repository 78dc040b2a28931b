#include "UI/RawParamTestSupport.h"

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/PaletteTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor::test {

CRawParamScope::CRawParamScope() {
    registerParamCreators();
    registerUIParamCreators();
    auto* owner = new CObjectEventBridgeHandler;
    owner->attachEventRouter(new CNotifyServer);
    owner->ownEventThread(new CQueuedEventBridge(owner));
    root = owner;
    mPreviousShared = CObject::getSharedRoot();
    CObject::setSharedRoot(root);
    CError* error = loadDocument(root, R"(<document>
  <test:plain name="cvt"><test:cvt-linear name="lin"/></test:plain>
  <test:recording-client-connector name="connector"/>
  <audio:interface-client name="client" client-connector="connector"/>
  <ui:param-bridge name="spectrum-param" interface-client="client"/>
  <test:ui-param-owner name="owner"><ui:ui-param name="spectrum" bridge="spectrum-param"/></test:ui-param-owner>
</document>)");
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    auto* bridge = dynamic_cast<CParamBridge*>(root->findObject("spectrum-param"));
    EXPECT_NE(bridge, nullptr);
    if (bridge) describeRawParam(bridge);
}

CRawParamScope::~CRawParamScope() {
    if (root) root->release();
    CObject::setSharedRoot(mPreviousShared);
}

CUIParam* CRawParamScope::param() const { return dynamic_cast<CUIParam*>(root->findObject("owner.spectrum")); }

Bytes CRawParamScope::stored() const {
    CUIParam* p = param();
    const CByteBuffer* item = p ? p->getRawValue(0, 0) : nullptr;
    if (!item) return {};
    return Bytes(item->data(), item->data() + item->size());
}

}  // namespace qor::test
