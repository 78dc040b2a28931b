/*
 * Fills the SDK's fixed-size factory and class records from the project object's text attributes,
 * with one helper doing the clearing and cutting for both. The class record depends on a parsable
 * UUID, while the factory record is filled in any case.
 */
#include "Audio/VST/CVST3ProductInfo.h"

#include <algorithm>
#include <cstring>

#include "Core/CObject.h"
#include "Core/CSystem.h"

namespace qor {

using namespace Steinberg;

namespace {

// Low byte of each character, cut to size − 1 and terminated.
void copyAttr(CObject* project, const char* name, char8* out, std::size_t size) {
    std::memset(out, 0, size);
    if (!project) return;
    const CString text = project->getAttrString(name).narrowCopy();
    // One byte stays for the zero that memset left: with a size of 64, a text of length 70 gives n
    // = 63 and out[63] remains 0.
    const std::size_t n = std::min(size - 1, static_cast<std::size_t>(text.length()));
    std::memcpy(out, text.c_str(), n);
}

}  // namespace

void CVST3ProductInfo::readFactoryInfo(CObject* project, PFactoryInfo& info) {
    copyAttr(project, "app-vendor", info.vendor, sizeof info.vendor);
    copyAttr(project, "app-vendor-url", info.url, sizeof info.url);
    copyAttr(project, "app-vendor-email", info.email, sizeof info.email);
    info.flags = PFactoryInfo::kUnicode;
}

bool CVST3ProductInfo::readClassInfo(CObject* project, PClassInfo2& info) {
    if (!project) return false;
    std::uint8_t cid[16];
    if (!CSystem::parseUUID(project->getAttrString("plugin-uuid"), cid)) return false;
    // Reset only after the UUID has parsed into the local array, so a failure leaves the caller's
    // record as it was.
    info = PClassInfo2();
    std::memcpy(info.cid, cid, sizeof cid);
    info.cardinality = PClassInfo::kManyInstances;
    std::strcpy(info.category, "Audio Module Class");
    copyAttr(project, "app-name", info.name, sizeof info.name);
    info.classFlags = 0;
    copyAttr(project, "plugin-category-vst3", info.subCategories, sizeof info.subCategories);
    copyAttr(project, "app-version", info.version, sizeof info.version);
    std::strcpy(info.sdkVersion, "VST 3.6.5");
    return true;
}

}  // namespace qor
