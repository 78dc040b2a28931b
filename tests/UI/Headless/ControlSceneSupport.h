#pragma once
// Scenes of the basic controls: their tags registered for scene documents,
// procedural image sets of frame pieces and of a picture, and a view that
// records the events it receives (no gtest here; benchmarks use it too).
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "UI/CView.h"

namespace qor::test {

// The error's text, "" for none; frees the record.
std::string errorText(CError* error);

// The control tags with the creators and handler tables the product uses,
// plus "test:recorder" and "ui:view-command".
void registerControlCreators();

// The level meter's tags for scene documents: the meter, its listener, the
// range and the ruler (and the scene's own tags).
void registerLevelMeterCreators();

// "control-frames.is": images 0..8 the frame pieces (corners 6 and 4 are 10
// wide, 7 and 5 are 6 wide; top corners 8 high, bottom ones 6), the edges in
// two-tone 8-pixel steps so their phase shows, image 5 a one-byte layer of
// colour slot 0 (the frame's fill colour), image 8 a 12 × 12 checker.
const std::string& frameImageSetResource();
// "control-picture.is": image 0 a 40 × 20 picture, image 1 a 16 × 8 tile.
const std::string& pictureImageSetResource();

// "control-scroller.is", masks tinted by colour slot 0 unless told: image 0
// a 4 × 6 body tile (level 160), images 1 and 2 the 6 × 6 end and start
// caps, images 3 and 4 the 10 × 10 end and start edge markers (slot 1).
const std::string& scrollerImageSetResource();

// A scene document (sceneDocument) with the image sets at "ui.frames",
// "ui.pictures" and "ui.scroller" and `rootAttrs` on the root view "win".
std::string controlDocument(const std::string& body, double width, double height, const std::string& rootAttrs = "");

// "test:recorder": a view that logs "event key=value ..." for "record" and
// the mouse press and move it receives; "mouse-release" fails.
class CRecorderView : public CView {
public:
    static CObject* create() { return new CRecorderView(); }
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] virtual CError* onRecord(CAttrMap& args);

    std::vector<std::string> log;

private:
    void note(const char* event, CAttrMap& args);
};

}  // namespace qor::test
