#include "UI/Headless/ViewSceneSupport.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <sstream>

#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Core/CResourceReader.h"
#include "Core/CTimerQueued.h"
#include "DocumentCompiler.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/ImageSetTestSupport.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CIntervalTimer.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CViewArea.h"
#include "UI/CViewState.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor::test {

namespace {

std::string text(CObject* object, const char* name) { return object->getAttrString(name).narrowCopy().c_str(); }

std::vector<double> numbers(const std::string& s) {
    std::istringstream in(s);
    std::vector<double> out;
    for (double v; in >> v;) out.push_back(v);
    return out;
}

}  // namespace

// ---- palette ----

CScenePalette::~CScenePalette() {
    for (CDynamicColor* color : mOwned) color->release();
}

CError* CScenePalette::init() {
    fallbackColor.buildRamp(69, 69, 69, 0.5, 1.0, 0.0);
    std::istringstream entries(text(this, "colors"));
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream fields(entry);
        std::string name;
        std::int32_t r = 0, g = 0, b = 0;
        if (!(fields >> name >> r >> g >> b)) continue;
        double opacity = 1.0;
        if (!(fields >> opacity)) opacity = 1.0;
        const CString key(name.c_str());
        CDynamicColorData* data = getColorData(key, 1, false);
        data->colors[0]->buildLinearRamp(r, g, b);
        data->colors[0]->opacity = opacity;
        auto* color = new CDynamicColor();
        color->data = data;
        color->name = key;
        colors.findOrInsert(key)->value = color;
        mOwned.push_back(color);
    }
    return CObject::init();
}

// ---- drawing view ----

std::int32_t CSceneView::units(double v) const {
    return static_cast<std::int32_t>(std::lround(v * getArea()->windowScaleValue()));
}

bool CSceneView::prepare() {
    const CRect box = getSubArea(1)->raw;
    mFill = text(this, "fill").empty() ? -1 : getAttrInt("fill");
    mFillOpaque = !text(this, "fill-ramp-start").empty() && getAttrDouble("fill-ramp-start") > 0.99;
    mInvert = text(this, "invert").empty() ? -1 : getAttrInt("invert");

    mHasImage = !text(this, "image").empty();
    if (mHasImage) {
        const std::int32_t image = getAttrInt("image");
        getImageLayers(mLayers, image, false, false, nullptr, 1.0);
        mTileH = getAttrBool("tile-h");
        mTileV = getAttrBool("tile-v");
        const std::vector<double> align = numbers(text(this, "image-align"));
        if (align.size() == 2) {
            getAlignedImageCoords(image, false, static_cast<std::int32_t>(align[0]), static_cast<std::int32_t>(align[1]),
                                  1, mImageX, mImageY);
        } else {
            mImageX = box.x + units(getAttrDouble("image-x"));
            mImageY = box.y + units(getAttrDouble("image-y"));
        }
    }

    mLines.clear();
    const std::vector<double> line = numbers(text(this, "lines"));
    for (std::size_t i = 0; i + 3 < line.size(); i += 4) {
        mLines.insert(mLines.end(), {box.x + units(line[i]), box.y + units(line[i + 1]), box.x + units(line[i + 2]),
                                     box.y + units(line[i + 3])});
    }

    mCurve = CCurveDrawInfo();
    const std::string curve = text(this, "curve");
    if (!curve.empty()) {
        mCurvePoints.clear();
        for (std::int32_t c = 0; c < box.w; ++c) {
            mCurvePoints.push_back(box.x + c);
            mCurvePoints.push_back(box.y + box.h * (0.5 + 0.3 * std::sin(c * 12.0 / std::max(box.w, 1))));
        }
        mCurve.points = mCurvePoints.data();
        mCurve.pointCount = static_cast<std::int32_t>(mCurvePoints.size() / 2);
        const auto has = [&curve](const char* flag) { return curve.find(flag) != std::string::npos; };
        if (has("brush")) mCurve.brush = CBrush::getCached(3.0 * getArea()->windowScaleValue());
        selectCurveRenderer(mCurve, has("thin"), has("columns"), has("fill"), false, 0.2, 1.0, 0.5);
    }
    return true;
}

double CSceneView::getCoverValue(CRenderJob*, const CViewRect&, double, double, double) {
    return mFillOpaque ? 1.0 : 0.0;
}

void CSceneView::render(CRenderJob* job) {
    mRenderCount.fetch_add(1, std::memory_order_relaxed);
    const CColor* color = getDrawColor(job, 0);
    if (mFill >= 0) fillSubArea(job, 1, color, mFill);
    if (mHasImage) drawImageLayers(job, mLayers, mImageX, mImageY, 1, mTileH, mTileV);
    for (std::size_t i = 0; i + 3 < mLines.size(); i += 4) {
        drawLine(job, mLines[i], mLines[i + 1], mLines[i + 2], mLines[i + 3], color, 255, getEffectiveDrawOpacity());
    }
    if (mCurve.renderer && color) {
        CCurveDrawInfo curve = mCurve;
        curve.color = color;
        drawCurve(job, curve);
    }
    if (mInvert >= 0) invertSubArea(job, mInvert);
}

// ---- registration and resources ----

void registerSceneCreator(const char* tag, CObject* (*create)(), void (*initHandlerTable)(CHandlerTable*)) {
    if (CObject::hasCreator(tag)) return;
    CHandlerTable* table = CHandlerTable::create();
    initHandlerTable(table);
    CError::printAndDestroy(CObject::registerCreator(tag, create, table));
}

void registerSceneCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CCreatorTableEntry entries[] = {
            {"core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable},
            {"imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable},
            {"test:draw-view", &CSceneView::create, &CView::initHandlerTable},
            {"test:rgb-palette", &CScenePalette::create, &CObject::initHandlerTable},
            {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::initHandlerTable},
            {"ui:ui-event-bridge", &CStdEventBridge::create, &CObject::initHandlerTable},
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initHandlerTable},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::initHandlerTable},
            {"ui:view-state", &CViewState::create, &CObject::initHandlerTable},
            {"ui:window-closer", &CWindowCloser::create, &CWindowCloser::initHandlerTable},
            {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::initHandlerTable},
            {"ui:window-shared-data", &CWindowSharedData::create, &CObject::initHandlerTable},
        };
        for (const CCreatorTableEntry& e : entries) registerSceneCreator(e.tag, e.create, e.initHandlerTable);
    });
}

namespace {

// RGBA-ordered input per depth: depth 1 keeps the alpha, depth 2 the index
// in byte 0 and the alpha, depth 4 bytes b, g, r, a.
Bytes layerPixels(std::int32_t w, std::int32_t h, std::int32_t depth, std::int32_t variant) {
    Bytes pixels;
    const double c = (std::min(w, h) - 1) / 2.0;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const double d = std::hypot(x - (w - 1) / 2.0, y - (h - 1) / 2.0);
            const auto alpha = static_cast<std::uint8_t>(std::clamp((c + 0.5 - d - variant * 2) * 80.0, 0.0, 255.0));
            const auto index = static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1));
            if (depth == 1) {
                pixels.push_back(alpha);
            } else if (depth == 2) {
                pixels.insert(pixels.end(), {index, alpha});
            } else {
                pixels.insert(pixels.end(), {static_cast<std::uint8_t>(255 - index), static_cast<std::uint8_t>(y * 255 / h),
                                             index, alpha});
            }
        }
    }
    return pixels;
}

// A stripe with a transparent gap at its right end, so tiled columns show.
Bytes stripePixels() {
    Bytes pixels;
    for (std::int32_t y = 0; y < 20; ++y) {
        for (std::int32_t x = 0; x < 30; ++x) {
            const std::uint8_t a = x < 24 ? 255 : 0;
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 12), 200, a});
        }
    }
    return pixels;
}

}  // namespace

CError* tileJobOver(const CView& view, CLinearBitmap& tile, CRenderJob& job) {
    const CViewRect& box = view.getArea()->totalRect;
    if (CError* error = tile.resize(static_cast<std::int32_t>(box.w), static_cast<std::int32_t>(box.h), true))
        return error;
    job.target = &tile;
    job.originX = static_cast<std::int32_t>(box.x);
    job.originY = static_cast<std::int32_t>(box.y);
    job.tileRect = {0, 0, tile.width, tile.height};
    job.renderClip = job.tileRect;
    return nullptr;
}

const std::string& sceneImageSetResource() {
    static const std::string name = [] {
        ByteWriter payload;
        payload.u32(0);  // no ranges
        payload.u32(4);
        payload.u32(0).raw(image({rawLayer(0, 1.0, 30, 20, 4, stripePixels())}));
        payload.u32(1).raw(image({rawLayer(0, 1.0, 36, 36, 1, layerPixels(36, 36, 1, 0)),
                                  rawLayer(1, 1.0, 36, 36, 2, layerPixels(36, 36, 2, 3)),
                                  rawLayer(2, 1.0, 36, 36, 4, layerPixels(36, 36, 4, 6))}));
        payload.u32(2).raw(image({rawLayer(0, 1.0, 24, 24, 1, layerPixels(24, 24, 1, 0)),
                                  rawLayer(1, 1.0, 24, 24, 2, layerPixels(24, 24, 2, 1)),
                                  rawLayer(2, 1.0, 24, 24, 4, layerPixels(24, 24, 4, 2)),
                                  rawLayer(0, 1.0, 24, 24, 1, layerPixels(24, 24, 1, 4))}));
        payload.u32(3).raw(image({rawLayer(1, 1.0, 30, 30, 2, layerPixels(30, 30, 2, 0)),
                                  rawLayer(2, 1.0, 30, 30, 4, layerPixels(30, 30, 4, 3))}));
        static std::deque<Bytes> kept;
        kept.push_back(imageSetFile(payload.bytes));
        const std::string resource = "scene-images.is";
        CResourceReader::registerResource(CString(resource.c_str()), kept.back().data(),
                                          static_cast<std::int32_t>(kept.back().size()));
        return resource;
    }();
    return name;
}

// ---- scene ----

std::string sceneDocument(const std::string& body, double width, double height, const std::string& rootColor,
                          const std::string& windowTag, const std::string& extra) {
    static const char* const palette =
        "Back 30 60 90, Red 255 0 0, Blue 0 0 255, Gold 250 190 40, Teal 40 200 180, Green 60 200 60, "
        "White 255 255 255, White_Hover 250 230 150, Disabled 128 128 128, DisabledText 160 160 160, Red_hover 250 190 40, "
        "TealEdge 200 60 200, Teal_Hilite 250 250 120, TealEdge_Hover 255 128 0, "
        "SpectrumFillOpacity 255 255 255 0.3, SpectrumSecondaryOpacity 255 255 255 0.5";
    return "<document><ui:ui-event-bridge name=\"ui\">"
           "<qor:template name=\"scene-system-timer\" base=\"core:timer\"/>"
           "<qor:template name=\"ui:update-timer-group\" base=\"ui:update-timer-group\" "
           "timer-tag=\"scene-system-timer\"/>"
           "<ui:window-shared-data name=\"window-shared-data\"><ui:window-closer name=\"window-closer\"/>"
           "</ui:window-shared-data>"
           "<test:rgb-palette name=\"palette\" colors=\"" + std::string(palette) + "\"/>"
           "<imageset name=\"images\" file=\"" + sceneImageSetResource() + "\"/>" +
           "<test:draw-view name=\"win\" is-root-view=\"true\" window-alignment=\"center\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" color=\"" + rootColor + "\" fill=\"255\">"
           "<" + windowTag + " name=\"window-renderer\"><ui:update-timer name=\"render-timer\" fps=\"60\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.25\"/></" + windowTag + ">" +
           body + "</test:draw-view>" + extra + "</ui:ui-event-bridge></document>";
}

CViewScene::CViewScene(const std::string& xml, double width, double height,
                       platform::HeadlessWindowSystem::ClockMode clock)
    : mSystem(std::make_unique<platform::HeadlessWindowSystem>(clock)) {
    platform::Screen screen;
    screen.frame = screen.visible = {0, 0, 3840, 2160};
    mSystem->setScreens({screen});
    load(xml, *mSystem, 0);
    if (!loadError.empty()) return;
    CWindowRenderer* shown = window();
    mSurface = shown ? dynamic_cast<platform::HeadlessSurface*>(shown->contentSurface) : nullptr;
    if (!mSurface) {
        loadError = "the root view \"win\" shows no window";
        return;
    }
    const platform::PointRect frame = mSurface->frame();
    if (frame.w != width || frame.h != height) loadError = "the window is not " + std::to_string(width) + " x " +
                                                           std::to_string(height) + " points";
    mDriver = std::make_unique<CHeadlessRenderDriver>(*mSurface);
}

CViewScene::CViewScene(const std::string& xml, double width, double height, platform::WindowSystem& desktop,
                       std::uintptr_t parentWindow) {
    load(xml, desktop, parentWindow);
    if (!loadError.empty()) return;
    platform::Surface* surface = contentSurface();
    if (!surface) {
        loadError = "the root view \"win\" shows no window";
        return;
    }
    const platform::PointRect frame = surface->frame();
    if (frame.w != width || frame.h != height) loadError = "the window is not " + std::to_string(width) + " x " +
                                                           std::to_string(height) + " points";
}

platform::Surface* CViewScene::contentSurface() const {
    CWindowRenderer* shown = window();
    return shown ? shown->contentSurface : nullptr;
}

void CViewScene::load(const std::string& xml, platform::WindowSystem& desktop, std::uintptr_t parentWindow) {
    registerSceneCreators();
    sceneImageSetResource();
    // With a shared root of their own the loaded objects stay writable.
    mPreviousShared = CObject::getSharedRoot();
    mShared = new CObject;
    mShared->attachEventRouter(nullptr);
    CObject::setSharedRoot(mShared);
    // Listens between the scene's objects (timer ticks, "render") reach
    // their handlers on this thread; the root owns the server and the
    // bridge.
    auto* owner = new CObjectEventBridgeHandler;
    owner->attachEventRouter(new CNotifyServer);
    owner->ownEventThread(new CQueuedEventBridge(owner));
    mRoot = owner;
    // Windows shown while the document loads find their desktop.
    CError::printAndDestroy(mRoot->setAttrPointer("WindowSystemPtr", &desktop, true));
    if (parentWindow) {
        CError::printAndDestroy(
            mRoot->setAttrPointer("ParentWindow", reinterpret_cast<void*>(parentWindow), true));
    }
    const tools::DocumentResult doc = tools::compileDocument(xml, "scene.xml");
    if (!doc.ok) {
        loadError = doc.error;
        return;
    }
    static std::deque<std::vector<std::uint8_t>> kept;
    static int serial = 0;
    kept.push_back(doc.bytes);
    const std::string name = "view-scene-" + std::to_string(++serial) + ".xml";
    CResourceReader::registerResource(CString(name.c_str()), kept.back().data(),
                                      static_cast<std::int32_t>(kept.back().size()));
    CError* error = CObject::loadXMLData(mRoot, CString(name.c_str()), true);
    loadError = CError::getText(error).narrowCopy().c_str();
    CError::destroy(error);
}

CViewScene::~CViewScene() {
    mRoot->release();
    if (mSystem) mSystem->drainPosts();
    CObject::setSharedRoot(mPreviousShared);
    mShared->release();
}

CObject* CViewScene::object(const char* path) const { return mRoot->findObject(CString(("ui." + std::string(path)).c_str())); }

CView* CViewScene::view(const char* path) const { return dynamic_cast<CView*>(object(path)); }

CWindowRenderer* CViewScene::window() const {
    CView* r = root();
    return r ? r->getWindow() : nullptr;
}

std::string CViewScene::render(double scale, std::int32_t workers) {
    if (!mDriver) return "no window: " + loadError;
    CError* error = mDriver->renderViewTree(root(), scale, workers);
    const std::string out = CError::getText(error).narrowCopy().c_str();
    CError::destroy(error);
    return out;
}

void CViewScene::invalidateAll() {
    root()->invalidate();
    root()->invalidateChilds();
}

const std::vector<std::uint8_t>& CViewScene::pixels() const { return mSurface->pixels(); }

std::array<std::uint8_t, 3> CViewScene::pixelAt(std::int32_t x, std::int32_t y) const {
    const std::vector<std::uint8_t>& p = pixels();
    const std::size_t i = (static_cast<std::size_t>(y) * mSurface->pixelWidth() + static_cast<std::size_t>(x)) * 4;
    return {p[i], p[i + 1], p[i + 2]};
}

}  // namespace qor::test
