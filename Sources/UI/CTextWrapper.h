#pragma once
// Lays out paragraphs of marked-up text ([B], [I], [C1], [C2], [SUP], [BR],
// [IMG=path#name:colour]) into lines of glyph and image runs for a text
// view, which owns it, feeds it texts and settings and draws the runs.
// Edits only queue work; layout() settles it: one edited paragraph is
// parsed alone, spacing changes only restack. It also holds the view's edit
// state: caret, selection, undo snapshots and the key table. UI thread only.
#include <cstdint>
#include <type_traits>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "UI/CViewRect.h"

namespace qor {

class CError;
class CFont;
class CFontObject;
class CImage;
class CView;

class CTextWrapper : public CCheckedObject {
public:
    enum Alignment : std::int32_t { kCentre = 0, kLeft = 1, kRight = 2, kJustify = 3 };
    enum AlignmentV : std::int32_t { kCentreV = 0, kTop = 1 };

    struct Run {
        std::int32_t colour = 0;  // 0 text, 1 [C1], 2 [C2]
        CImage* image = nullptr;
        std::int32_t colourName = -1;  // into the paragraph's colourNames
        double width = 0;
        std::uint8_t textColoured = 1;
        std::uint8_t isText = 1;
        std::uint8_t isRule = 0;
        std::uint8_t isBlank = 0;
        std::int32_t offset = 0;  // in the displayed text
        double shiftY = 0;
    };

    struct Line : CCheckedObject {
        CPoolList<Run> runs;
        double height = 0;  // whole pixels, modifier included
        double naturalHeight = 0;
        Line* next = nullptr;  // valid until the next mutation
        std::int32_t startOffset = 0;
        std::int32_t paragraphIndex = 0;
        Line* prev = nullptr;
        double x = 0;
        double top = 0;
        double baselineShift = 0;
        double width = 0;
        double justifyExtra = 0;  // after every blank run
    };

    struct Paragraph : CCheckedObject {
        ~Paragraph();
        void deleteLines();
        CStringList colourNames;
        double height = 0;
        std::uint8_t notAvailable = 0;
        CPoolList<Line*> lines;
        double top = 0;
        CString text;  // displayed: without "[N/A]", cut to maxChars
        CString sourceText;
    };

    CTextWrapper() = default;
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;
    ~CTextWrapper();

    std::int32_t addParagraph(const CString& text);
    // `index` 0..count; another index changes nothing.
    void insertParagraph(std::int32_t index, const CString& text);
    // An index outside the paragraphs changes nothing.
    void removeParagraph(std::int32_t index);
    // False outside the paragraphs or when `text` equals the displayed text.
    bool setParagraphText(std::int32_t index, const CString& text);
    void clear();
    void requestRelayout() { reparseNeeded = 1; }
    void setMarkedParagraph(std::int32_t index);
    // Styles missing from the object take its regular font.
    [[nodiscard]] CError* setFontObject(CFontObject* fontObject);

    void setTextWrapped(bool on);
    // An unwrapped line wider than the room ends in "…" after the last
    // whole glyph that fits.
    void setTextEllipsis(bool on);
    void setLineHeightModifier(double pixels);
    void setParagraphSpacing(double pixels);
    void setTextAlignment(std::int32_t alignment);
    void setTextAlignmentV(std::int32_t alignment);
    void setAvailableWidth(double width);
    void setAvailableHeight(double height);
    // The owner's attribute texts.
    static std::int32_t parseAlignment(const CString& text);
    static std::int32_t parseAlignmentV(const CString& text);
    // `text` as one line: a line break (CR LF as one) or a tab is a blank,
    // and the line breaks that end the text are dropped.
    static CString oneLine(const CString& text);

    // Brings lines, runs and positions up to date; readers call it first.
    void layout();
    void getTextSize(double& width, double& height);
    // The layout report, for the owner to log.
    void dumpLayout(CStringList& lines);
    // The owner's window scale (1 without an owner or area).
    double ownerScale() const;

    // An index outside the paragraphs reaches an empty enabled record.
    const Paragraph& paragraphAt(std::int32_t index) const;
    // The last line whose top is at or above `y` (pixels, half a pixel of
    // slack), else the first line; null without lines. Reads the layout as
    // it stands.
    Line* lineAtOrAbove(double y) const;

    // ---- edit state: caret, selection, undo, clipboard and keys ----
    struct Caret {
        double lineTop = -1;  // -1000: on no line
        std::int32_t index = 0;
        double x = 0;
        double wantedX = 0;
    };
    struct Snapshot {
        Caret caret;
        std::int32_t line = 0;
        CStringList texts;
        std::int64_t bytes = 0;  // of the texts' characters
    };
    // Oldest snapshots go beyond this many, or once all of them hold more
    // than kMaxSnapshotBytes of text (the newest two always stay); one
    // paste inserts at most the field's own maximum (maxChars), or
    // kMaxPasteChars characters in a field without one.
    static constexpr std::int32_t kMaxSnapshots = 200;
    static constexpr std::int64_t kMaxSnapshotBytes = 4 << 20;
    static constexpr std::int32_t kMaxPasteChars = 65536;
    static constexpr std::int32_t kNoLine = -1000;

    // Lays out; a one-line text finds its line above its bottom.
    Line* lineAt(double y, bool anyParagraph);
    std::int32_t paragraphOf(const Caret& r);
    void normalizePosition(std::int32_t& paragraph, std::int32_t& index);
    void orderPositions(std::int32_t& p1, std::int32_t& i1, std::int32_t& p2, std::int32_t& i2);
    // Index and x of the position nearest `x` in `line`.
    void hitTest(const Line& line, double x, std::int32_t& index, double& at) const;
    void placeCaretInLine(Line* line, Caret& r, bool redraw, bool keepWantedX, double x);
    void placeCaretAt(std::int32_t paragraph, std::int32_t index, Caret& r, bool redraw, bool keepWantedX,
                      bool preferLeft);
    static Line* stepLines(Line* line, std::int32_t n);
    std::int32_t wordDistance(const Caret& r, std::int32_t direction);
    static bool isSamePosition(const Caret& a, const Caret& b);
    bool isSelectionEmpty() const { return isSamePosition(selectionAnchor, selectionEnd); }

    void startCaret(bool selectAll, bool holdSelectAll);
    void stopCaret();
    void blinkCaret();
    void replaceCaret();
    void invalidateCaret(const Caret& r);

    void collapseSelection(bool redrawBefore);
    void setSelectionEnd(const Caret& r);
    void selectAll(bool moveCaret);
    void computeSelectionRects();
    void invalidateSelection();

    void insertChar(std::int32_t character, bool advance);
    void insertText(const CString& text, bool advance);
    void deleteChars(Caret& r, std::int32_t n);
    void deleteRange(std::int32_t p1, std::int32_t i1, std::int32_t p2, std::int32_t i2, std::int32_t& p,
                     std::int32_t& i);
    void deleteSelection(bool snapshotFirst);
    void splitParagraph();

    // Returns how many of the oldest snapshots it dropped.
    std::int32_t takeSnapshot();
    void resizeSnapshots(std::int32_t n);
    void restoreSnapshot(std::int32_t position);
    void undo();
    void redo();

    // The selection as clipboard text: "[BR]" for line feeds inside, "\r\n"
    // between paragraphs; empty without a selection.
    CString selectionText();
    void copySelection();
    void pasteText(const CString& text);
    void pasteClipboard();

    // Code points 1 to 0x10FFFF but surrogates; empty: all of them.
    void setAcceptChars(const CString& chars);
    bool isCharAccepted(std::int32_t character) const;
    // `special`: the code is one of the window layer's private key codes;
    // otherwise every code is a character.
    void handleKey(std::int32_t code, bool ctrl, bool shift, bool special, bool& leave);

    // Pointer: hover tracking (and the drag selection), a press, the
    // disabled test of a row.
    void trackPointer(bool dragging, double x, double y);
    void invalidateParagraphRow(std::int32_t paragraph);
    void pressAt(bool isDouble, double x, double y);
    bool isDisabledAt(double y);

    Caret caret;
    bool isCaretVisible = false;
    bool isBlinkHeld = false;
    CPoolList<Snapshot*> snapshots;
    std::int32_t undoPosition = -1;
    std::int64_t snapshotBytes = 0;  // sum over `snapshots`
    bool isCancelled = false;
    CPoolList<std::int32_t> acceptedChars;  // ascending
    bool isSelectAllHeld = false;
    CViewRect selectionRects[3];
    Caret selectionAnchor;
    Caret selectionEnd;
    // Queues the marked paragraph for a new parse when there is one.
    void setMarkedPrefix(const CString& prefix);

    double insets[4] = {0, 0, 0, 0};  // left, right, top, bottom
    COrderedMap<double, Line*> lineMap;
    std::int32_t maxChars = 0;
    // A one-line field: a pasted line break becomes a blank, never a second
    // paragraph the field would not show or keep.
    std::uint8_t singleLine = 0;
    CView* owner = nullptr;
    std::int32_t markedParagraph = -1;
    CString markedPrefix;
    double availableHeight = 0;
    CFont* fonts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};  // bold, bold-italic, italic, regular, sup
    std::uint8_t restackNeeded = 0;
    std::uint8_t allowNoParagraphs = 0;
    std::uint8_t masked = 0;
    std::uint8_t wrapped = 0;
    std::uint8_t ellipsis = 0;
    double layoutScale = 0;
    double lineHeightModifier = 0;
    double ascent = 0;
    double descent = 0;
    double fontHeight = 0;
    std::uint8_t reparseNeeded = 0;
    double paragraphSpacing = 0;
    CPoolList<Paragraph*> paragraphs;
    std::int32_t textAlignment = kCentre;
    std::int32_t textAlignmentV = kTop;
    double textHeight = 0;
    double textWidth = 0;
    CPoolList<std::int32_t> dirtyParagraphs;
    double availableWidth = 0;
    std::int32_t selectedParagraph = -1;
    std::int32_t hoverParagraph = -1;
    std::uint8_t isParagraphHoverable = 0;
    std::uint8_t isParagraphSelectable = 0;
    std::uint8_t readOnly = 0;

private:
    // Subsequent redraws follow the view's sub-areas.
    void redraw(const CViewRect& r);
    void redrawAll();
    void redrawRow(std::int32_t paragraph);
    // An edit makes the states after the undo position unreachable.
    void dropRedo();
    void storeText(std::int32_t index, const CString& text);
    void renumberFrom(std::int32_t index);
    void parseParagraph(std::int32_t index, double scale);
    // Cuts `line` to end in the ellipsis within `avail`; its new width.
    double endWithEllipsis(Line& line, double avail, double scale);
    void restack(double scale);
    // x of a line of `width` by the alignment.
    double alignedX(double width, double scale) const;
};

}  // namespace qor
