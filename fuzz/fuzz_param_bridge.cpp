// A parameter bridge over outside bytes: "update-param-info" and
// "update-param" blocks drained into an interface client whose one
// listener is a bridge read by four ui-params (elements 0 to 3). After each
// block every ui-param reads its values, texts and raw block, so a cache
// that disagrees with its information shows under the sanitizers. The input
// is a run of blocks, each a u16 length (little-endian) and that many bytes.
#include <cstddef>
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "ClientFuzzSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"

using namespace qor;
using fuzz::build;
using fuzz::registerTag;

namespace {

volatile double gSink = 0.0;

// Reads its ui-param on every change it hears.
class CReadingOwner : public CObject, public CUIParamUpdateHandler {
public:
    static CObject* create() { return new CReadingOwner; }
    CError* onUIParamChanged(CUIParam* param, std::int32_t /*first*/, std::int32_t /*count*/) override {
        read(param);
        return nullptr;
    }
    static void read(CUIParam* param) {
        const CUIParamValues plain = param->getValues();
        const CUIParamValues normalized = param->getNormalizedValues();
        for (std::int32_t c = 0; c < CUIParamValues::kComponents; ++c) gSink = gSink + plain[c] + normalized[c];
        for (std::int32_t c = 0; c < 5; ++c) {
            CString text;
            param->getValueText(0, text, 2, -1, c);
            gSink = gSink + text.length();
            if (const CByteBuffer* raw = param->getRawValue(0, c)) gSink = gSink + raw->size();
        }
        gSink = gSink + param->getElementCount() + param->getDefaultValue(0, 0) + param->getMaxValue(0);
    }
};

void setUpOnce() {
    fuzz::setUpClientFuzzing();
    registerTag("fuzz:bridge", &CParamBridge::create, &CParamBridge::initHandlerTable);
    registerTag("fuzz:owner", &CReadingOwner::create, &CObject::initHandlerTable);
    registerTag("fuzz:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    static const bool once = (setUpOnce(), true);
    (void)once;

    auto* root = new CObject;
    root->attachEventRouter(nullptr);
    build(root, "fuzz:client-connector", "connector", {});
    auto* client = static_cast<CAudioInterfaceClient*>(build(root, "fuzz:client", "client", {{"client-connector", "connector"}}));
    // The bridge is parameter listener 1.
    build(root, "fuzz:bridge", "bridge", {{"interface-client", "client"}, {"param", "plugin.gain"}});
    CObject* owner = build(root, "fuzz:owner", "owner", {});
    CUIParam* params[4];
    const char* const elements[] = {"0", "1", "2", "3"};
    for (int i = 0; i < 4; ++i) {
        params[i] = static_cast<CUIParam*>(
            build(owner, "fuzz:ui-param", elements[i], {{"bridge", "bridge"}, {"element", elements[i]}, {"group-selector", elements[i % 2]}}));
    }

    fuzz::forEachBlock(data, size, [&](const std::uint8_t* block, std::size_t length) {
        CString name;
        client->lockEndpoint();
        CError::destroy(client->runMessage(block, static_cast<std::int32_t>(length), 0, name));
        client->unlockEndpoint();
        for (CUIParam* param : params) CReadingOwner::read(param);
    });
    root->release();
    return 0;
}
