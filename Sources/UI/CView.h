#pragma once
// The view object every drawn element and control derives from: the layers
// below plus its colour set, its sub-areas, its window links and, for a
// root view, the window's sector map. UI thread only (render jobs read its
// sub-areas and resolved colours); the view tree owns it.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CStringList.h"
#include "Core/CStringMap.h"
#include "UI/CRect.h"
#include "UI/CViewBase.h"
#include "UI/CViewColorSet.h"
#include "UI/CViewSubArea.h"

namespace qor {

class CColor;
class CHIDInfo;
class CImage;
class CImageLayer;
class CImageSet;
class CRenderJob;
class CSectorMap;
class CWindowRenderer;
class CWindowSharedData;
struct CCurveDrawInfo;
struct CLayerBlit;
struct CLayerBlitList;

class CView : public CViewBase {
public:
    ~CView() override;
    static CObject* create();

    [[nodiscard]] CError* init() override;
    // Deferred attribute handlers first, so a control sees them all.
    [[nodiscard]] CError* initContent() override;
    [[nodiscard]] CError* initChilds() override;
    // Releases an owned colour set and leaves the window's sectors, so no
    // hit test meets a view that is gone.
    void detachFromParent() override;

    void invalidateSectors(const CViewRect& rect, CViewBasePlacement* view) override;
    [[nodiscard]] CError* refreshHover() override;
    // The window's frame time in seconds.
    double getCurrentTime() override;

    // Writes the subtree of `object` (null: this view) to the log.
    [[nodiscard]] virtual CError* dumpXML(CObject* object, std::int32_t depth, const CStringList* lines);
    [[nodiscard]] virtual CError* attrColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrDebugArea(CAttrValue& value);
    [[nodiscard]] virtual CError* attrImageSet(CAttrValue& value);
    [[nodiscard]] virtual CError* attrImageSetRange(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsGradientAnimated(CAttrValue& value);
    [[nodiscard]] virtual CError* onCloseWindow();
    [[nodiscard]] virtual CError* onDropFiles(CAttrMap& args);
    [[nodiscard]] virtual CError* onDynamicPaletteUpdated();
    [[nodiscard]] virtual CError* onGradientTimer();
    // A frame: the state layer's step, then the gradient's.
    [[nodiscard]] CError* onTimer() override;

protected:
    bool keepsRenderTicks() const override { return mGradientTicking; }

public:
    [[nodiscard]] virtual CError* onMinimizeWindow();
    [[nodiscard]] virtual CError* onPreCloseWindow(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupClosed();
    [[nodiscard]] virtual CError* onPopupCreated(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupToggle(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupResult(CAttrMap& args);
    [[nodiscard]] virtual CError* onRequestViewAreaUpdates();
    // Sub-areas, opaque part, sector move, window bounds, auto ratios.
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    virtual void render(CRenderJob* job);
    virtual bool prepare();

    static void initHandlerTable(CHandlerTable* table);

    // ---- window links ----
    // Looked up anew on each call: the root view's "window" path.
    CWindowRenderer* getWindow();
    CWindowSharedData* getWindowSharedData() const { return mWindowSharedData; }
    // Counted hide (false) or show (true) of the pointer, for all windows.
    void showCursor(bool show);
    // The window's sector map, made by the root view.
    CSectorMap* getSectorMap() const;
    // Null for a root view.
    CView* getParentCView() const { return mParentView; }
    CView* getRootCView() const { return mRootView; }
    [[nodiscard]] CError* updateScroller();

    // ---- colour set ----
    CViewColorSet* getColorSet() const { return mColorSet; }
    bool isColorSetShared() const { return mIsColorSetShared; }

    // ---- sub-areas: 0 the clip, 1 the whole view clipped, 2+ control-defined ----
    std::int32_t addSubArea();
    // `r` relative to the view's box; indices 0 and 1 are the layout's.
    void setSubArea(std::int32_t index, const CViewRect& r);
    void clearSubArea(std::int32_t index);
    CViewSubArea* getSubArea(std::int32_t index) const { return mSubAreas[index]; }
    std::int32_t subAreaCount() const { return mSubAreas.count; }
    // The part of `area` this job draws, relative to its tile; false when
    // nothing overlaps (`out` unchanged).
    static bool clipSubAreaToTile(const CViewSubArea& area, const CRenderJob& job, CRect& out);
    // The opaque rectangle relative to the tile, unclipped; false without one.
    static bool getSubAreaOffset(const CViewSubArea& area, const CRenderJob& job, CRect& out);

    // ---- state of the frame and of the handlers ----
    bool isDebugArea() const { return mDebugArea; }
    CImageSet* getImageSet() const { return mImageSet; }
    bool isAutoRatioX() const { return mIsAutoRatioX; }
    bool isAutoRatioY() const { return mIsAutoRatioY; }
    bool isGradientAnimated() const { return mIsGradientAnimated; }
    double getGradientStartTime() const { return mGradientStartTime; }
    bool wantsViewAreaUpdates() const { return mWantsViewAreaUpdates; }
    bool isEffectivelyDisabled() const { return mIsEffectivelyDisabled; }
    void setEffectivelyDisabled(bool disabled) { mIsEffectivelyDisabled = disabled; }
    bool isPrepared() const { return mIsPrepared; }
    void setPrepared(bool prepared) { mIsPrepared = prepared; }
    const CViewRect& getLastClipRect() const { return mLastClipRect; }
    const CViewRect& getLastTotalRect() const { return mLastTotalRect; }

    // ---- popups ----
    bool hasLocalPopup() const { return mHasLocalPopup; }
    void setHasLocalPopup(bool on) { mHasLocalPopup = on; }
    CStringMap& getPopupWindows() { return mPopupWindows; }
    const CString* getLocalPopupName() const { return mLocalPopupName; }
    // Null clears it.
    void setLocalPopupName(const CString* name);

private:
    [[nodiscard]] CError* located(CError* error);
    CView* rootViewObject() const;
    [[nodiscard]] CError* updateAutoRatio(bool vertical);
    [[nodiscard]] CError* dumpObject(CObject* object, std::int32_t depth, const CStringList* lines);

    bool mDebugArea = false;
    CWindowSharedData* mWindowSharedData = nullptr;
    CSectorMap* mSectorMap = nullptr;
    CPoolList<CViewSubArea*> mSubAreas;
    CViewColorSet* mColorSet = nullptr;
    double mGradientStartTime = 0.0;
    CImageSet* mImageSet = nullptr;
    bool mIsAutoRatioX = false;
    bool mIsAutoRatioY = false;
    bool mIsColorSetShared = false;
    bool mIsEffectivelyDisabled = false;
    bool mIsGradientAnimated = false;
    // From switching the animation on until the frame that resets the phase.
    bool mGradientTicking = false;
    bool mHasLocalPopup = false;
    bool mIsPrepared = false;
    bool mWantsViewAreaUpdates = false;
    CViewRect mLastClipRect;
    CViewRect mLastTotalRect;
    CStringMap mPopupWindows;
    CView* mParentView = nullptr;
    CString* mLocalPopupName = nullptr;
    CView* mRootView = nullptr;

    // ---- drawing: prepareForFrame, prepare, getImageLayers and
    // getScaledLayer run on the UI thread; the rest inside render on the
    // render threads, which only read the view ----
public:
    // Runs render with the view's opacity and cross-fade into the job's
    // clip rectangle of its target.
    void renderIntoJob(CRenderJob* job);
    // Sub-area 1 stands for the job's clip rectangle.
    void fillSubArea(CRenderJob* job, std::int32_t subArea, const CColor* color, std::int32_t k);
    void invertSubArea(CRenderJob* job, std::int32_t subArea);
    void getImageLayers(CLayerBlitList& list, std::int32_t image, bool useRange, bool ignoreColorOpacity,
                        const CColor* color, double opacity);
    void getScaledLayer(CLayerBlit** slot, CImageLayer* layer, const CColor* color, bool text,
                        bool ignoreColorOpacity, double opacity);
    // (x, y): the image origin in window pixels.
    void drawImageLayers(CRenderJob* job, const CLayerBlitList& list, std::int32_t x, std::int32_t y,
                         std::int32_t subArea, bool tileHorizontally, bool tileVertically);
    void getImageSize(std::int32_t image, bool useRange, double& width, double& height, bool scaled);
    void getImageColorRamp(std::int32_t image, bool useRange, CColor*& color, std::int32_t& representative);
    // Alignments: 1 right or bottom, 0 centre, other left or top.
    void getAlignedImageCoords(std::int32_t image, bool useRange, std::int32_t alignH, std::int32_t alignV,
                               std::int32_t subArea, std::int32_t& x, std::int32_t& y);
    void selectCurveRenderer(CCurveDrawInfo& info, bool thin, bool perColumn, bool fill, bool alphaGradient,
                             double edgeValue, double peakValue, double peakPosition);
    void drawCurve(CRenderJob* job, const CCurveDrawInfo& info);
    // A horizontal line at p0's row unless both x are equal (then vertical);
    // the view's draw opacity is the caller's to apply.
    void drawLine(CRenderJob* job, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                  const CColor* color, std::int32_t k, double opacity);

    // Of the paint pass, on the UI thread before the jobs run: the
    // effective disabled flag, the colour states the frame draws
    // registered and the set resolved, the cross-fade read, then prepare();
    // returns and keeps its result.
    bool prepareForFrame();
    // A colour of the set in the colour state the job draws; render threads.
    CColor* getDrawColor(const CRenderJob* job, std::int32_t index) const;
    CColor* getDrawLayerSlotColor(const CRenderJob* job, std::int32_t index) const;

    // ---- window, popup and pointer services: neutral values without a
    // window (no window renderer at the root view's "window" path) ----
public:
    // The root view of the window at the top of this window's opener chain.
    CView* getMainWindowView();
    // The window's refreshed screen position when it is shown, else (0, 0).
    void getWindowOrigin(double& x, double& y);
    // The stored pointer in window pixels, or with `relative` in the view's
    // clip (`useClip`) or box coordinates; the result says whether it is
    // inside the window, or inside that rectangle. (-1, -1), false while
    // the window is not shown.
    bool getMousePosition(double& x, double& y, bool useClip, bool relative);
    double getPointerScale();
    // The input record drags work on; null without shared data.
    CHIDInfo* getSharedMouseState();
    // Window pixels to screen points through the window's "move-mouse-cursor".
    void moveMouseCursor(double x, double y);
    // By an offset from the view box's top-left corner.
    void moveMouseCursorBy(double dx, double dy);
    void moveMouseCursorToScreen(double x, double y);
    bool isMouseInWindow();
    // The view's `handler` runs on each "render" of its window.
    void listenWindowRender(const CString& handler);
    // A text view's wheel steps go to its vertical scroll bar.
    [[nodiscard]] CError* forwardMouseWheel(CAttrMap& args);
    // Opens the error-message popup for `error`, which it frees; false when
    // there was none.
    bool showErrorMessage(CError* error, const CString& title, bool allowCopy);
    // Tells the closer named in the "pre-close-window" arguments whether
    // this view lets its window close.
    [[nodiscard]] CError* answerCloseRequest(CAttrMap& args, bool confirm);

private:
    // Sub-area `subArea` within the job's clip, in tile coordinates.
    bool drawRectOf(const CRenderJob& job, std::int32_t subArea, bool clipStandsForOne, CRect& out) const;
    double drawScale() const;
    CImage* findDrawnImage(std::int32_t image, bool useRange);

    // Written by prepareForFrame, read by the render threads.
    std::int32_t mDrawColorStates[3] = {0, 0, 0};  // shown, left, entered
    bool mMorphRunning = false;
    double mMorphProgress = 0.0;
};

}  // namespace qor
