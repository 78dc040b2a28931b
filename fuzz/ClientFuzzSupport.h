#pragma once
// Shared by the fuzz targets that drain blocks into an editor's interface
// client: a connector whose requests go nowhere (the audio side is not
// under test) and the set-up of the tags and the shared root with the
// converters that parameter descriptions in the blocks name.
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Other/CParamInterface.h"
#include "TreeFuzzSupport.h"

namespace qor::fuzz {

class CDroppingConnector : public CParamInterfaceClientConnector {
public:
    static CObject* create() { return new CDroppingConnector; }
    bool sendToBase(CByteBuffer& /*block*/) override { return true; }
};

// A quiet log, "fuzz:plain", "fuzz:client-connector", "fuzz:client", and a
// shared root holding "cvt.real" and "cvt.text". Once per program.
inline void setUpClientFuzzing() {
    static CSilentConsole console;
    CConsole::install(&console);
    registerTag("fuzz:plain", [] { return new CObject; }, &CObject::initHandlerTable);
    registerTag("fuzz:cvt-real", &CAudioParamConverterReal::create, &CObject::initHandlerTable);
    registerTag("fuzz:cvt-text", &CAudioParamConverterText::create, &CObject::initHandlerTable);
    registerTag("fuzz:client-connector", &CDroppingConnector::create,
                &CParamInterfaceClientConnector::initHandlerTable);
    registerTag("fuzz:client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::initHandlerTable);
    auto* shared = new CObject;
    shared->attachEventRouter(nullptr);
    CObject::setSharedRoot(shared);
    CObject* cvt = build(shared, "fuzz:plain", "cvt", {});
    build(cvt, "fuzz:cvt-real", "real", {});
    build(cvt, "fuzz:cvt-text", "text", {});
}

}  // namespace qor::fuzz
