#pragma once
// Fixture of the ui-param tests: a real plug-in instance (parameters,
// collector, undo history, registry and the interface base) joined to an
// editor's interface client through the in-process connectors, with every
// request on the wire recorded, owners that record what reaches them, and
// editor documents compiled from small XML fixtures.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/WrapperTestSupport.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Other/CParamInterfaceUni.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CUIParamValues.h"
#include "UI/CView.h"

namespace qor {

class CAudioInterfaceClient;
class CParamBridge;
class CUIParam;

namespace test {

using Lines = std::vector<std::string>;

// A value with only its first component set.
inline CUIParamValues values(double v) {
    CUIParamValues out;
    out[0] = v;
    return out;
}

// The client connector of the editor: each request is written down (its
// event and the fields the tests look at) before it runs on the audio side.
class CWireConnector : public CParamInterfaceClientConnectorUni {
public:
    static CObject* create() { return new CWireConnector; }
    bool sendToBase(CByteBuffer& block) override;
    Lines wire;
};

// "create-undo-data Gain change", "submit-undo-data", "change-param 0 2 3",
// "reset-param 1 -1", "set-current-program 2", "request-preset <tag>
// <factory> <preset> <group>", "activate-preset <group> <name>", ... (other
// requests: their event name).
std::string describeRequest(const CByteBuffer& block);

// An owner in direct mode, or in registration mode when "required" or
// "optional" (blank-separated paths) name ui-params; writes down each call.
class CTestUIParamOwner : public CObject, public CUIParamUpdateHandler {
public:
    static CObject* create() { return new CTestUIParamOwner; }
    CError* init() override;
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;
    CError* onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) override;
    CError* onActivityChanged(bool active) override;
    // The calls so far, and forgets them.
    Lines take();

    Lines calls;
};

// A view owner in registration mode ("required", "optional"); with
// "is-keep-enabled" it clears both disable options.
class CTestUIParamView : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;
    static CObject* create() { return new CTestUIParamView; }
    CError* init() override;
};

// Registers the ui-param tags, the owner and the wire connector.
void registerUIParamCreators();

// The product with the test gain ("plugin.modMain.gain", visual name Gain,
// 0..4, default 1, per group), a per-group "plugin.modMain.trim" (Trim), a
// single-group "plugin.modMain.scale" (Scale) and an editor whose root holds "connector",
// "client" and the objects of the fixture's XML.
class CUIParamFixture : public CWrapperFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The instance, the editor and `xml` (the children of its root); the
    // first answers are drained and the wire is cleared. `params`: more
    // audio parameters and their allocations in the main module.
    void open(const std::string& xml, const std::string& params = "");
    // The same over the whole product's graph (meters and spectra included).
    void openProduct(const std::string& xml);
    // Runs under the instance's shared root before the editor loads.
    virtual void prepareShared() {}
    // Runs on the editor's root before anything loads under it (a desktop
    // for windows shown while the document loads, for instance).
    virtual void prepareEditor() {}
    void openDocument(std::string document, const std::string& xml);
    // One period of the editor's drain timer.
    void tick();
    Lines wire();
    CObject* object(const char* path);
    CUIParam* param(const char* path);
    CParamBridge* bridge(const char* path);
    CTestUIParamOwner* owner(const char* path);

    // When not empty, open() makes a root object "ui" holding the client as
    // "interface-client" and these objects, before the fixture's XML.
    std::string uiObjects;

    CObject* audioRoot = nullptr;
    CObjectEventBridgeHandler* editor = nullptr;
    CWireConnector* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    // When set before open(): the resource name of the factory bank.
    std::string factoryBank;
    // Project attributes open() sets (a group count, for instance).
    CProjectAttrs project;
};

}  // namespace test
}  // namespace qor
