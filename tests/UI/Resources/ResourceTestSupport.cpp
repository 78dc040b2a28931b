#include "UI/Resources/ResourceTestSupport.h"

#include <deque>

#include "Audio/ParamTestSupport.h"
#include "Core/CResourceReader.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor::test {

CResourceRootScope::CResourceRootScope() : root(new CObject), previous(CObject::getSharedRoot()) {
    registerParamCreators();
    registerCreator("font", &CFontObject::create);
    registerCreator("imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable);
    // The product's stand-in tags may have made "imageset" a plain object:
    // image-set tests load theirs under a tag of their own.
    registerCreator("test:imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable);
    root->attachEventRouter(nullptr);
    CObject::setSharedRoot(root);
}

CResourceRootScope::~CResourceRootScope() {
    CObject::setSharedRoot(previous);
    root->release();
}

std::string registerBytes(const Bytes& bytes) {
    static std::deque<Bytes> kept;
    static int serial = 0;
    kept.push_back(bytes);
    const std::string name = "resource-test-" + std::to_string(++serial);
    CResourceReader::registerResource(CString(name.c_str()), kept.back().data(),
                                      static_cast<std::int32_t>(kept.back().size()));
    return name;
}

Bytes smallImageSet(const std::vector<std::pair<std::string, std::uint32_t>>& ranges,
                    const std::vector<std::uint32_t>& ids) {
    ByteWriter p;
    p.u32(static_cast<std::uint32_t>(ranges.size()));
    for (const auto& [name, first] : ranges) p.str(name).u32(first).u32(1);
    p.u32(static_cast<std::uint32_t>(ids.size()));
    for (std::uint32_t id : ids) {
        p.u32(id).raw(image({rawLayer(0, 2.0, 1, 1, 1, Bytes{static_cast<std::uint8_t>(id)})}));
    }
    return imageSetFile(p.bytes);
}

Bytes smallFont(double ascent) {
    ByteWriter glyphs;
    glyphs.u32(0).u32(1).u32(65).raw(image({rawLayer(0, 2.0, 1, 1, 1, Bytes{1}, 3.0)}));
    ByteWriter w;
    w.u32(1).raw(imageSetFile(glyphs.bytes)).f64(ascent).f64(1).f64(0).f64(12);
    return w.bytes;
}

}  // namespace qor::test
