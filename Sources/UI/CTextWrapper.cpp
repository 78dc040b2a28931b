/*
 * Lays out paragraphs of tagged text as lines of glyph and image runs, and edits that text with a
 * caret, a selection, undo and the clipboard. Changes are lazy: setters and edits mark paragraphs
 * dirty or raise reparseNeeded or restackNeeded, and layout() then parses what is stale before
 * restack() gives the lines their tops, links and map entries. Carets hold a line's top and a
 * character index instead of a line pointer, because parsing deletes lines; lineAt() turns the top
 * back into a line. Edits change the text, lay out, and then place the caret again from paragraph
 * and index.
 */
#include "UI/CTextWrapper.h"

#include <cmath>

#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Core/CSystem.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CMinMax.h"
#include "UI/CView.h"
#include "UI/Controls/CTextView.h"
#include "UI/CViewArea.h"
#include "UI/LayoutMath.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextGlyphs.h"

namespace qor {

namespace {

constexpr std::int32_t kLineFeed = 10;
constexpr std::int32_t kBlank = 32;
constexpr const char* kRuleText = "[IMG=is.button#HR:Action]";

// A character beyond the font's table, or one without a glyph, gets the font's missing-glyph
// image; the result is null without a font, so callers must test it.
CImage* glyphOf(const CFont* font, std::int32_t ch) {
    if (!font) return nullptr;
    CImage* glyph = ch < font->imageCount() ? font->getGlyph(ch) : nullptr;
    if (!glyph) glyph = missingGlyph(font);
    return glyph;
}

template <class... Parts>
CString concat(const Parts&... parts) {
    CString out;
    ((out += parts), ...);
    return out;
}

// Scales by 100 and rounds halves away from zero, so 12.346 becomes 1235, shown with two decimals.
CString fixed2(double x) {
    return CString::fromFixedPoint(static_cast<std::int64_t>(layout::roundHalfAway(x * 100.0)), 2);
}

}  // namespace

CTextWrapper::Paragraph::~Paragraph() { deleteLines(); }

// After this the line map and the neighbours' prev and next may still point at deleted lines.
// Callers that go on using the wrapper must have restackNeeded set, as parseParagraph and
// removeParagraph do, before a line is looked up again.
void CTextWrapper::Paragraph::deleteLines() {
    for (Line* line : lines) delete line;
    lines.clear();
}

CTextWrapper::~CTextWrapper() {
    // The paragraphs own their lines; the map merely refers to them, so destroying it afterwards
    // frees nodes and no lines.
    for (Paragraph* p : paragraphs) delete p;
    lineMap.destroy();
    resizeSnapshots(0);
}

// ---------------------------------------------------------------- paragraphs

void CTextWrapper::storeText(std::int32_t index, const CString& text) {
    Paragraph* p = paragraphs[index];
    p->notAvailable = 0;
    p->text = text;
    // The source keeps the "[N/A]" mark and the uncut text; snapshots are taken from it, so an
    // undo brings the mark back too.
    p->sourceText = text;
    if (p->text.startsWith("[N/A]")) {
        p->notAvailable = 1;
        p->text = CString(p->text, 5, p->text.length() - 5);
    }
    // The limit counts characters after the mark is removed: with maxChars 3, "[N/A]abcd" shows
    // "abc".
    if (maxChars > 0 && p->text.length() > maxChars) p->text = CString(p->text, 0, maxChars);
    // Nothing is parsed here. An index may be listed twice, which costs a second parse but gives
    // the same lines.
    dirtyParagraphs.append(index);
}

// Lines carry the index of their paragraph, and carets find their paragraph through it, so it must
// follow when an insertion or removal shifts the paragraphs.
void CTextWrapper::renumberFrom(std::int32_t index) {
    for (std::int32_t i = index; i < paragraphs.count; ++i) {
        for (Line* line : paragraphs[i]->lines) line->paragraphIndex = i;
    }
}

std::int32_t CTextWrapper::addParagraph(const CString& text) {
    paragraphs.append(new Paragraph);
    storeText(paragraphs.count - 1, text);
    return paragraphs.count - 1;
}

void CTextWrapper::insertParagraph(std::int32_t index, const CString& text) {
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > paragraphs.count) return;
    paragraphs.insertAt(index, new Paragraph);
    storeText(index, text);
    renumberFrom(index + 1);
    restackNeeded = 1;
}

void CTextWrapper::removeParagraph(std::int32_t index) {
    if (index < 0 || index >= paragraphs.count) return;
    delete paragraphs[index];
    paragraphs.removeAt(index);
    renumberFrom(index);
    restackNeeded = 1;
}

bool CTextWrapper::setParagraphText(std::int32_t index, const CString& text) {
    if (index < 0 || index >= paragraphs.count) return false;
    // Against the displayed text: "[N/A]" texts always count as changed.
    if (text == paragraphs[index]->text) return false;
    storeText(index, text);
    return true;
}

void CTextWrapper::clear() {
    for (Paragraph* p : paragraphs) delete p;
    paragraphs.clear();
    dirtyParagraphs.clear();
    // The map's values point at lines deleted with their paragraphs, so it has to go together with
    // them.
    lineMap.destroy();
    restackNeeded = 1;
    reparseNeeded = 1;
}

// An index out of range yields a shared empty paragraph, so callers can read the text, height or
// lines of paragraph -1 without a test of their own.
const CTextWrapper::Paragraph& CTextWrapper::paragraphAt(std::int32_t index) const {
    static const Paragraph kNone{};
    return index >= 0 && index < paragraphs.count ? *paragraphs[index] : kNone;
}

CTextWrapper::Line* CTextWrapper::lineAtOrAbove(double y) const {
    // The map holds slot tops; line tops add the vertical centring and a
    // sub-pixel share, the same for every line but the sub-pixel part.
    using Node = decltype(lineMap)::Node;
    const auto* head = lineMap.first();
    if (!head) return nullptr;
    // Moves y into the map's coordinates by the first line's distance from its key. If centring
    // put that line at 20.25 under key 0, y 50 is looked up as 29.75.
    const double key = y - (head->value->top - head->key);
    const Node* found = nullptr;
    const COrderedMapNodeBase* node = lineMap.root();
    while (node) {
        const auto* n = static_cast<const Node*>(node);
        // Searches for the greatest key not above the wanted one. The extra pixel absorbs the
        // sub-pixel shares, and the walk along the links afterwards corrects a line taken too far
        // down.
        if (n->key <= key + 1.0) {
            found = n;
            node = node->right;
        } else {
            node = node->left;
        }
    }
    // A y above the first line still yields the first line, so callers that need a real hit must
    // compare the line's top and height, as lineAt does.
    Line* line = found ? found->value : head->value;
    // Tops carry a sub-pixel share of at most half a pixel.
    while (line->prev && line->top > y + 0.5) line = line->prev;
    while (line->next && line->next->top <= y + 0.5) line = line->next;
    return line;
}

void CTextWrapper::setMarkedPrefix(const CString& prefix) {
    if (prefix == markedPrefix) return;
    markedPrefix = prefix;
    // The prefix is parsed as part of the marked paragraph, so that one alone is stale; without a
    // marked paragraph nothing is.
    if (markedParagraph >= 0 && dirtyParagraphs.indexOf(markedParagraph) < 0) dirtyParagraphs.append(markedParagraph);
}

void CTextWrapper::setMarkedParagraph(std::int32_t index) {
    if (index == markedParagraph) return;
    // The old paragraph loses the prefix and the new one gains it, so both are parsed again. An
    // index of -1 may be listed, since parseParagraph ignores what is out of range.
    if (dirtyParagraphs.indexOf(markedParagraph) < 0) dirtyParagraphs.append(markedParagraph);
    markedParagraph = index;
    if (dirtyParagraphs.indexOf(index) < 0) dirtyParagraphs.append(index);
    CViewArea* area = owner ? owner->getArea() : nullptr;
    if (!area) return;
    // One area report, so the owner lays out and prepares again.
    area->queueForcedUpdate();
}

CError* CTextWrapper::setFontObject(CFontObject* fontObject) {
    if (!fontObject) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
    }
    for (std::int32_t n = 0; n < CFontObject::kStyleCount; ++n) {
        CFont* font = fontObject->getStyle(n);
        // A style the font object lacks falls back to the regular face, so bold text is still
        // drawn, with regular glyphs.
        if (!font) font = fontObject->getStyle(CFontObject::kRegular);
        if (fonts[n] != font) {
            fonts[n] = font;
            reparseNeeded = 1;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- settings

void CTextWrapper::setTextWrapped(bool on) {
    if ((wrapped != 0) == on) return;
    wrapped = on ? 1 : 0;
    reparseNeeded = 1;
}

void CTextWrapper::setLineHeightModifier(double pixels) {
    if (CMinMax::nearlyEqual(lineHeightModifier, pixels)) return;
    lineHeightModifier = pixels;
    restackNeeded = 1;
}

void CTextWrapper::setParagraphSpacing(double pixels) {
    if (CMinMax::nearlyEqual(paragraphSpacing, pixels)) return;
    paragraphSpacing = pixels;
    restackNeeded = 1;
}

void CTextWrapper::setTextAlignment(std::int32_t alignment) {
    if (textAlignment == alignment) return;
    textAlignment = alignment;
    reparseNeeded = 1;
}

void CTextWrapper::setTextAlignmentV(std::int32_t alignment) {
    if (textAlignmentV == alignment) return;
    textAlignmentV = alignment;
    reparseNeeded = 1;
}

// The width decides both the line breaks and the x of aligned lines, so a change means parsing the
// paragraphs again and not merely stacking them.
void CTextWrapper::setAvailableWidth(double width) {
    if (CMinMax::nearlyEqual(availableWidth, width)) return;
    availableWidth = width;
    reparseNeeded = 1;
}

void CTextWrapper::setAvailableHeight(double height) {
    if (CMinMax::nearlyEqual(availableHeight, height)) return;
    availableHeight = height;
    // The height enters the layout through vertical centring alone; top-aligned text keeps its
    // lines as they are.
    if (textAlignmentV == kCentreV) reparseNeeded = 1;
}

// A text that matches none of the names, the empty one included, means centred.
std::int32_t CTextWrapper::parseAlignment(const CString& text) {
    if (text == "left") return kLeft;
    if (text == "right") return kRight;
    if (text == "justify") return kJustify;
    return kCentre;
}

std::int32_t CTextWrapper::parseAlignmentV(const CString& text) { return text == "top" ? kTop : kCentreV; }

// Without an owner, an area or a scale record the layout runs at scale 1.
double CTextWrapper::ownerScale() const {
    const CViewArea* area = owner ? owner->getArea() : nullptr;
    return area && area->scaleRecord ? area->scaleRecord->windowScale : 1.0;
}

// ---------------------------------------------------------------- layout

void CTextWrapper::layout() {
    while (paragraphs.count == 0 && !allowNoParagraphs) addParagraph(CString::empty);
    const double s = ownerScale();
    const bool scaleChanged = !CMinMax::nearlyEqual(s, layoutScale);
    const CFont* regular = fonts[CFontObject::kRegular];
    // Without a regular font the full parse stays pending, because the line metrics come from that
    // face; until then just the dirty paragraphs are parsed, with the metrics at hand.
    if ((reparseNeeded || scaleChanged) && regular) {
        reparseNeeded = 0;
        ascent = regular->ascent * s * 0.9998;
        descent = regular->descent * s;
        fontHeight = regular->fontHeight * s;
        for (std::int32_t i = 0; i < paragraphs.count; ++i) parseParagraph(i, s);
    } else {
        // The cheap path of ordinary editing: paragraphs whose text did not change keep their
        // lines and runs.
        for (std::int32_t index : dirtyParagraphs) parseParagraph(index, s);
    }
    dirtyParagraphs.clear();
    // Must follow the parsing, which raises restackNeeded and leaves new lines without tops or
    // links.
    if (restackNeeded || scaleChanged) restack(s);
}

void CTextWrapper::getTextSize(double& width, double& height) {
    layout();
    width = textWidth;
    height = textHeight;
}

void CTextWrapper::restack(double s) {
    restackNeeded = 0;
    layoutScale = s;
    textWidth = 0;
    // The map's nodes are reused: while slot tops ascend, rewriting the keys
    // in order keeps the tree ordered, and an edit allocates nothing here.
    // Negative line heights or spacing make tops fall: then it is rebuilt.
    using MapNode = decltype(lineMap)::Node;
    MapNode* reuse = lineMap.first();
    MapNode* last = nullptr;
    bool rebuild = false;
    // Files a line under its slot top. Tops must not fall from call to call; the first one that
    // does sets rebuild, and the rest of the calls do nothing.
    const auto mapLine = [&](double top, Line* line) {
        if (rebuild) return;
        if (last && top < last->key) {
            rebuild = true;
        } else if (last && last->key == top) {
            // Two lines can share a top when a slot has no height; the later line then takes the
            // entry, and the earlier one is reached through the links.
            last->value = line;
        } else if (reuse) {
            reuse->key = top;
            reuse->value = line;
            last = reuse;
            reuse = decltype(lineMap)::next(reuse);
        } else {
            // Reached once the old nodes are used up. They all have their new keys by then, so the
            // tree is in order again when it is searched.
            last = lineMap.findOrInsert(top);
            last->value = line;
        }
    };
    double y = 0;
    // Half the modifier, rounded to whole pixels, goes above the line and again below it: a
    // modifier of 3 at scale 1 gives 2 on each side, so 4 in all.
    const double r = layout::roundHalfAway(lineHeightModifier * 0.5 * s);
    Line* previous = nullptr;
    for (std::int32_t i = 0; i < paragraphs.count; ++i) {
        Paragraph* p = paragraphs[i];
        // Taken before the spacing is added: from the second paragraph on, the first line starts
        // one spacing below this top, and the height sums the lines alone.
        p->top = y;
        p->height = 0;
        if (i > 0) y += paragraphSpacing * s;
        for (Line* line : p->lines) {
            line->prev = previous;
            if (previous) previous->next = line;
            const double g = 2.0 * r + line->naturalHeight;
            // Slots are whole pixels high and the remainder is split above and below. With r 2 and
            // a natural height of 17.4, g is 21.4, the slot 22, and the line starts 0.3 below the
            // slot's top.
            line->height = std::ceil(g);
            line->top = y + (std::ceil(g) - g) * 0.5;
            // The key is the slot top y, not line->top, which has the sub-pixel share added and is
            // shifted again by the centring below.
            mapLine(y, line);
            y += line->height;
            p->height += line->height;
            if (line->width > textWidth) textWidth = line->width;
            previous = line;
        }
    }
    if (rebuild) {
        // Some keys were already rewritten out of order, so the tree cannot be searched or
        // repaired and is filled anew from the finished line heights.
        lineMap.destroy();
        double top = 0;
        for (std::int32_t i = 0; i < paragraphs.count; ++i) {
            if (i > 0) top += paragraphSpacing * s;
            for (Line* line : paragraphs[i]->lines) {
                lineMap.findOrInsert(top)->value = line;
                top += line->height;
            }
        }
    } else {
        // Nodes left from a longer text refer to lines that are gone. The successor is read first,
        // since erasing frees the node it would be read from.
        while (reuse) {
            MapNode* following = decltype(lineMap)::next(reuse);
            lineMap.erase(reuse);
            reuse = following;
        }
    }
    // The last line may have had a follower before the edit; the stale link would lead into a
    // deleted line.
    if (previous) previous->next = nullptr;
    // Without a line the text still counts as one font line high.
    textHeight = previous ? y : ascent + descent;
    // Centring comes after the map is filled and moves the lines but not the keys, which
    // lineAtOrAbove allows for. With 100 available and 60 of text, everything moves down by 20;
    // taller text gets a negative offset and sticks out at both ends.
    if (textAlignmentV == kCentreV && paragraphs.count > 0) {
        const double offset = (availableHeight - textHeight) * 0.5;
        for (Paragraph* p : paragraphs) {
            p->top += offset;
            for (Line* line : p->lines) line->top += offset;
        }
    }
}

// Gives a line's left edge. Right alignment keeps two scaled pixels and the right inset free:
// width 50 in 200 at scale 1 without insets starts at 148. Centred text ignores the insets, and
// justified text starts at the left like left-aligned text.
double CTextWrapper::alignedX(double width, double s) const {
    switch (textAlignment) {
    case kLeft:
    case kJustify:
        return insets[0];
    case kRight:
        return availableWidth - width - 2.0 * s - insets[1];
    default:
        return (availableWidth - width) * 0.5;
    }
}

// Turns one paragraph's text into lines of runs. A single scan reads tags and characters, adds a
// run for what has an image, and closes a line at a line feed or at the last blank before the
// edge. The lines get x, width and natural height here; their tops come from restack.
void CTextWrapper::parseParagraph(std::int32_t index, double s) {
    if (index < 0 || index >= paragraphs.count) return;
    Paragraph* para = paragraphs[index];
    // Runs refer to these names by index, so names and lines are thrown away together.
    para->colourNames.clear();
    para->deleteLines();
    // Raised before the early return below, because the old lines are already deleted by then.
    restackNeeded = 1;
    const double avail = availableWidth - insets[0] - insets[1];
    // A wrapped paragraph with less than a pixel of room stays without lines; it is parsed again
    // when the width changes.
    if (wrapped && avail < 1.0) return;

    CString t;
    // One star per character keeps the offsets equal to those of the real text, and tags in masked
    // text show as stars instead of taking effect.
    if (masked) {
        for (std::int32_t i = 0; i < para->text.length(); ++i) t.appendChar('*');
    } else {
        t = para->text;
    }
    // Added after masking, so the prefix stays readable, and before the scan, so tags in it take
    // effect.
    if (index == markedParagraph) t = concat(markedPrefix, t);
    const std::int32_t n = t.length();
    // An empty text still gets one line without runs, so that the paragraph has a height and the
    // caret a place to stand.
    if (n == 0) {
        Line* line = new Line;
        line->naturalHeight = ascent + descent;
        line->paragraphIndex = index;
        line->x = alignedX(0.0, s);
        para->lines.append(line);
        return;
    }

    const double r = layout::roundHalfAway(lineHeightModifier * 0.5 * s);
    // The distance from the line's top to the baseline in whole pixels: ascent 12.4 and descent
    // 3.3 give 16 - 4 = 12, the same for the glyphs of a line.
    const double glyphRest = std::ceil(ascent + descent) - std::ceil(descent);
    bool bold = false, italic = false, c1 = false, c2 = false, sup = false;

    // What the scan needs to go back to the latest blank when a later glyph passes the edge: where
    // it was, and the pen, height and baseline shift at that point.
    struct Blank {
        std::int32_t offset = -1;
        double pen = 0, lineHeight = 0, baselineShift = 0;
    };
    Line* line = new Line;
    // A paragraph that is nothing but the rule starts at height 0, so that the image's own height
    // counts even if it is lower than a line of text.
    double lineHeight = t == kRuleText ? 0.0 : ascent + descent;
    double baselineShift = 0;
    bool rule = false;
    std::int32_t blanks = 0;
    double pen = 0;
    std::int32_t lineStart = 0;
    Blank blank;
    // The line's last blank run: a long word past the edge looks it up
    // for every glyph, so a scan back would make such a line quadratic.
    std::int32_t lastBlankRun = -1;
    bool lastRan = false;

    std::int32_t o = 0;
    // Runs one step past the end, where a made-up line feed closes the last line. A text ending in
    // a line feed therefore gets an empty last line, on which the caret can stand.
    while (o <= n) {
        std::int32_t ch = o < n ? t[o] : kLineFeed;
        if (ch == kBlank) {
            ++blanks;
            // Stores the pen before the blank's own width, plus one pixel if the step before it
            // made a run.
            blank = {o, lastRan ? pen + 1.0 : pen, lineHeight, baselineShift};
        }
        std::int32_t next = o + 1;
        double supShift = 0;
        CImage* image = nullptr;
        bool isImage = false;
        std::int32_t colourName = -1;
        double imageHeight = 0;

        // A tag that is not known, lacks its closing bracket or names an image that is not found
        // falls through, and the bracket is drawn as an ordinary character.
        if (ch == '[') {
            const std::int32_t close = t.find("]", o + 1);
            if (close >= 0) {
                const CString tag(t, o + 1, close - o - 1);
                struct Switch {
                    const char* on;
                    const char* off;
                    bool* state;
                };
                const Switch switches[] = {{"B", "/B", &bold},   {"I", "/I", &italic},    {"C1", "/C1", &c1},
                                           {"C2", "/C2", &c2},   {"SUP", "/SUP", &sup}};
                bool formatting = false;
                for (const Switch& sw : switches) {
                    if (tag == sw.on || tag == sw.off) {
                        *sw.state = tag == sw.on;
                        formatting = true;
                    }
                }
                if (formatting) {
                    // The tag leaves no run behind, so a blank straight after it does not get the
                    // extra pixel.
                    lastRan = false;
                    o = close + 1;
                    continue;
                }
                if (tag == "BR") {
                    ch = kLineFeed;
                    next = close + 1;
                } else if (tag == "[") {
                    // The escape of a literal "[" in outside text.
                    next = close + 1;
                } else if (CSystem::matchWildcard(tag, "IMG=*")) {
                    CStringList pieces;
                    // Takes the tag apart after its first four characters: "is.button#HR:Action"
                    // gives the path "is.button", the name "HR" and the colour "Action". Name and
                    // colour may be missing and are then empty.
                    CString(tag, 4, tag.length() - 4).split(pieces, ':', true, true);
                    CStringList names;
                    if (pieces.count() > 0) pieces[0]->split(names, '#', true, true);
                    const CString path = names.count() > 0 ? *names[0] : CString::empty;
                    const CString name = names.count() > 1 ? *names[1] : CString::empty;
                    const CString colour = pieces.count() > 1 ? *pieces[1] : CString::empty;
                    image = CImageSetObject::findImage(path, name, true);
                    if (image) {
                        isImage = true;
                        next = close + 1;
                        if (!colour.isEmpty()) {
                            para->colourNames.append(colour);
                            colourName = para->colourNames.count() - 1;
                        }
                        if (const CImageLayer* l = firstLayer(image)) {
                            imageHeight = (l->height + l->extraHeight) * s * l->invScale;
                        }
                        // An image taller than the line so far raises it and moves the baseline to
                        // centre the text on it: font height 16, image 24 and ascent 12 give a
                        // shift of 8 + 12 - 12 = 8. Lower images leave the line as it is.
                        if (imageHeight > lineHeight) {
                            baselineShift = fontHeight * 0.5 + imageHeight * 0.5 - ascent;
                            lineHeight = imageHeight;
                        }
                        // The rule takes no width and no baseline shift, and its line is later
                        // neither aligned nor cut with an ellipsis.
                        if (path == "is.button" && name == "HR") {
                            baselineShift = 0;
                            rule = true;
                        }
                    }
                }
            }
        }

        // Characters below the blank, such as a tab or a carriage return, get no image and so no
        // run, yet they keep their offset in the text.
        if (!isImage && ch >= kBlank) {
            std::int32_t style = CFontObject::kRegular;
            // Superscript wins over bold and italic; its glyphs are also raised by half the font
            // height.
            if (sup) {
                style = CFontObject::kSuperscript;
                supShift = -0.5 * fontHeight;
            } else if (bold && italic) {
                style = CFontObject::kBoldItalic;
            } else if (bold) {
                style = CFontObject::kBold;
            } else if (italic) {
                style = CFontObject::kItalic;
            }
            image = glyphOf(fonts[style], ch);
        }
        const CImageLayer* layer = ch == kLineFeed ? nullptr : firstLayer(image);
        double width = 0;
        if (layer && isImage) {
            width = rule ? 0.0 : std::trunc((layer->width + layer->extraWidth) * s * layer->invScale);
        } else if (layer) {
            const double advance = layer->advance * s * layer->invScale;
            // Inside a line advances are cut to whole pixels, and the glyph before the end of the
            // text or a line feed is rounded instead: an advance of 7.6 counts 7 in the middle and
            // 8 at the end.
            const bool last = o + 1 >= n || t[o + 1] == kLineFeed;
            width = last ? layout::roundHalfAway(advance) : std::floor(advance);
        }
        const double end = pen + width;

        bool lineEnds = ch == kLineFeed;
        bool wrappedLine = false;
        // Picks u, the number of runs the line keeps. A blank that passes the edge itself keeps
        // the runs before it; any other glyph goes back to the line's last blank.
        if (layer && wrapped && end > avail) {
            std::int32_t u = 0;
            if (ch == kBlank) {
                u = line->runs.count;
            } else if (lastBlankRun >= 1) {
                u = lastBlankRun;
            }
            // With no usable blank the line simply goes on past the edge: a word longer than the
            // width is never split.
            if (u >= 1) {
                // Drops the blank and what follows it, and resumes the scan right behind the
                // blank. With 7-pixel glyphs, "aaa bbb" in a width of 45 passes the edge at the
                // third b: three runs stay, the width is 21 + 1 = 22, and the next line starts at
                // offset 4.
                line->runs.count = u;
                pen = blank.pen;
                lineHeight = blank.lineHeight;
                baselineShift = blank.baselineShift;
                // The blank at the break is no longer part of the line, so justifying must not
                // give it a share.
                --blanks;
                next = blank.offset + 1;
                lineEnds = true;
                wrappedLine = true;
            }
        }

        if (lineEnds) {
            line->naturalHeight = lineHeight;
            line->startOffset = lineStart;
            line->paragraphIndex = index;
            line->baselineShift = baselineShift;
            line->width = wrappedLine ? pen : (end > pen ? end : pen);
            // Cut before the alignment below, so that a right-aligned or centred line is placed by
            // its shortened width.
            if (ellipsis && !wrapped && !rule && line->width > avail) line->width = endWithEllipsis(*line, avail, s);
            if (!rule) {
                line->x = alignedX(line->width, s);
                // Spreads the free room over the blanks: 200 available, a width of 180 and 4
                // blanks add 5 pixels to each. Lines ended by a line feed or the text's end keep
                // their natural spacing.
                if (textAlignment == kJustify && wrappedLine && blanks > 0) {
                    line->justifyExtra = (avail - line->width) / blanks;
                }
            }
            para->lines.append(line);
            // After the made-up line feed next is n + 1, no new line is begun, and the loop ends.
            line = next <= n ? new Line : nullptr;
            // State that belongs to one line starts over here; bold, italic, the colours and
            // superscript live outside it and carry on into the next line.
            lineHeight = ascent + descent;
            baselineShift = 0;
            rule = false;
            blanks = 0;
            pen = 0;
            blank = Blank();
            lastBlankRun = -1;
            lineStart = next;
            lastRan = false;
        } else if (layer) {
            Run run;
            // If both colour tags are open, C2 wins over C1.
            run.colour = c2 ? 2 : (c1 ? 1 : 0);
            run.image = image;
            run.colourName = colourName;
            run.width = width;
            // An image that names its own colour is not drawn in the text colour; glyphs and
            // images without a name are.
            run.textColoured = isImage && colourName >= 0 ? 0 : 1;
            run.isText = isImage ? 0 : 1;
            run.isRule = rule ? 1 : 0;
            run.isBlank = ch == kBlank ? 1 : 0;
            run.offset = o;
            // Images are centred on the height of a text line, glyphs hang from the common
            // baseline offset, and the rule has no offset of its own.
            const double rest = isImage ? (rule ? 0.0 : (ascent + descent) * 0.5 - imageHeight * 0.5)
                                        : glyphRest + supShift;
            run.shiftY = r + rest;
            // Taken before the append, so the count is exactly the index this run is about to get.
            if (run.isBlank) lastBlankRun = line->runs.count;
            line->runs.append(run);
            pen = end;
            lastRan = true;
        } else {
            lastRan = false;
        }
        o = next;
    }
    delete line;
}

// Shortens an unwrapped line until the marks fit and returns its new width. With 7-pixel glyphs, a
// 10-pixel mark and 40 available, four glyphs stay, since 28 + 10 fits and 35 + 10 does not.
double CTextWrapper::endWithEllipsis(Line& line, double avail, double s) {
    const CFont* font = fonts[CFontObject::kRegular];
    if (!font || line.runs.count == 0) return line.width;
    // "…" where the face has it, else three full stops.
    constexpr std::int32_t kEllipsis = 0x2026;
    CImage* mark = kEllipsis < font->imageCount() ? font->getGlyph(kEllipsis) : nullptr;
    const std::int32_t marks = mark ? 1 : 3;
    if (!mark) mark = glyphOf(font, '.');
    const CImageLayer* layer = firstLayer(mark);
    if (!layer) return line.width;
    const double markWidth = std::floor(layer->advance * s * layer->invScale);
    // Copied before any run is dropped: if none is left, the marks still have a run to take their
    // colour, offset and vertical shift from.
    const Run model = line.runs[0];
    double pen = 0;
    for (std::int32_t i = 0; i < line.runs.count; ++i) pen += line.runs[i].width;
    // Whole glyphs go from the end until the marks fit; no blank before them.
    while (line.runs.count > 0 &&
           (pen + marks * markWidth > avail || line.runs[line.runs.count - 1].isBlank)) {
        pen -= line.runs[line.runs.count - 1].width;
        --line.runs.count;
    }
    // The marks look like the last glyph kept and share its text offset, so a hit on one leads to
    // a position that exists in the text.
    Run run = line.runs.count > 0 ? line.runs[line.runs.count - 1] : model;
    run.image = mark;
    run.width = markWidth;
    run.isText = 1;
    run.textColoured = 1;
    run.colourName = -1;
    run.isRule = 0;
    run.isBlank = 0;
    // A view too narrow for all the marks shows those that fit.
    for (std::int32_t i = 0; i < marks && pen + markWidth <= avail; ++i) {
        line.runs.append(run);
        pen += markWidth;
    }
    return pen;
}

void CTextWrapper::setTextEllipsis(bool on) {
    if ((ellipsis != 0) == on) return;
    ellipsis = on ? 1 : 0;
    reparseNeeded = 1;
}

// ---------------------------------------------------------------- report

void CTextWrapper::dumpLayout(CStringList& lines) {
    const CFont* regular = fonts[CFontObject::kRegular];
    if (!regular) return;
    const double s = ownerScale();
    lines.append(concat("FontAscent ", fixed2(regular->ascent * s * 0.9998)));
    lines.append(concat("FontDescent ", fixed2(regular->descent * s)));
    lines.append(concat("FontHeight ", fixed2(regular->fontHeight * s)));
    // Repeats the rounding that restack applies, so the report shows the pixels really added next
    // to the modifier as it was set.
    lines.append(concat("LineHeightModifier ", fixed2(2.0 * layout::roundHalfAway(lineHeightModifier * 0.5 * s)),
                        " (original ", fixed2(lineHeightModifier), ", winscale ", fixed2(s), ")"));
    // Sizes and tops below come from the finished layout; the font figures above are worked out
    // from the face directly.
    layout();
    lines.append(concat("TextSize ", fixed2(textWidth), " x ", fixed2(textHeight)));
    lines.append(concat("AvailableHeight ", fixed2(availableHeight)));
    lines.append(concat("AlignOffsetY ",
                        fixed2(textAlignmentV == kCentreV ? (availableHeight - textHeight) * 0.5 : 0.0)));
    for (std::int32_t i = 0; i < paragraphs.count; ++i) {
        const CString p = concat("Paragraph[", CString::fromInt(i), "]");
        lines.append(concat(p, ".StartY ", fixed2(paragraphs[i]->top)));
        for (std::int32_t j = 0; j < paragraphs[i]->lines.count; ++j) {
            const Line* line = paragraphs[i]->lines[j];
            const CString l = concat(p, ".Line[", CString::fromInt(j), "]");
            lines.append(concat(l, ".StartY ", fixed2(line->top)));
            lines.append(concat(l, ".Height ", fixed2(line->height)));
            for (std::int32_t k = 0; k < line->runs.count; ++k) {
                lines.append(concat(l, ".Char[", CString::fromInt(k), "].ShiftY ", fixed2(line->runs[k].shiftY)));
            }
        }
    }
}

}  // namespace qor

// ---------------------------------------------------------------- edit state

namespace qor {

namespace {

constexpr const char* kSeparatorText = "[IMG=is.button#HR:Action]";
constexpr std::int32_t kTab = 0xE005;

bool isSurrogate(std::int32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The text with one character in place of [from, to).
CString spliced(const CString& text, std::int32_t from, std::int32_t to, const CString& insert) {
    CString out(text, 0, from);
    out += insert;
    out += CString(text, to, -1);
    return out;
}

}  // namespace

void CTextWrapper::redraw(const CViewRect& r) {
    if (!owner) return;
    // The sub areas are brought up to date before the redraw is asked for, as an edit may have
    // changed the layout they depend on.
    if (auto* view = dynamic_cast<CTextView*>(owner)) view->updateSubAreas();
    owner->invalidateRect(r.x, r.y, r.w, r.h);
}

void CTextWrapper::redrawAll() {
    if (!owner) return;
    if (auto* view = dynamic_cast<CTextView*>(owner)) view->updateSubAreas();
    owner->invalidate();
}

void CTextWrapper::redrawRow(std::int32_t p) {
    const Paragraph& para = paragraphAt(p);
    // Reaches 4 pixels past the text on both sides and one below, so that what is drawn slightly
    // outside the row is redrawn too.
    redraw({-4, para.top, availableWidth + 8, para.height + 1});
}

void CTextWrapper::invalidateCaret(const Caret& r) {
    const Line* line = lineAt(r.lineTop, true);
    if (line) redraw({r.x, line->top, 2, line->height});
}

void CTextWrapper::invalidateSelection() {
    for (const CViewRect& r : selectionRects) redraw(r);
}

// Lays out first, so the line returned is current; the pointer holds until the next edit or layout
// and must not be kept beyond it.
CTextWrapper::Line* CTextWrapper::lineAt(double y, bool anyParagraph) {
    layout();
    const auto* head = lineMap.first();
    if (!head) return nullptr;
    // A lone line answers for any y above its lower edge, even above its top, so a press over a
    // centred single line still hits it.
    if (lineMap.count() == 1) {
        Line* only = head->value;
        return y < only->top + only->height ? only : nullptr;
    }
    if (y < 0) return nullptr;
    Line* line = lineAtOrAbove(y);
    // Rejects a y in the spacing between paragraphs or below the last line, for which the search
    // gave the nearest line above.
    if (!line || line->top > y + 0.5 || y >= line->top + line->height) return nullptr;
    // Separator rows count as no line for the pointer; caret and selection code passes true and
    // can still find them.
    if (!anyParagraph && paragraphAt(line->paragraphIndex).text == kSeparatorText) return nullptr;
    return line;
}

std::int32_t CTextWrapper::paragraphOf(const Caret& r) {
    const Line* line = lineAt(r.lineTop, true);
    return line ? line->paragraphIndex : -1;
}

// Brings an index outside its paragraph into the right one, counting each paragraph break as one
// character. With paragraph 0 five characters long, (0, 6) becomes (1, 0) and (1, -1) becomes (0,
// 5). Beyond the text's ends it stops at the first or last position.
void CTextWrapper::normalizePosition(std::int32_t& p, std::int32_t& i) {
    const std::int32_t count = paragraphs.count;
    for (;;) {
        if (i < 0) {
            if (p < 1) {
                p = 0;
                i = 0;
                return;
            }
            --p;
            i += paragraphAt(p).text.length() + 1;
        } else if (i > paragraphAt(p).text.length()) {
            if (p >= count - 1) {
                p = count > 0 ? count - 1 : 0;
                i = paragraphAt(p).text.length();
                return;
            }
            i -= paragraphAt(p).text.length() + 1;
            ++p;
        } else {
            return;
        }
    }
}

void CTextWrapper::orderPositions(std::int32_t& p1, std::int32_t& i1, std::int32_t& p2, std::int32_t& i2) {
    normalizePosition(p1, i1);
    normalizePosition(p2, i2);
    if (p2 < p1 || (p2 == p1 && i2 < i1)) {
        std::swap(p1, p2);
        std::swap(i1, i2);
    }
}

// Finds the caret position nearest to x: in the left half of a run it is before that run, in the
// right half behind it. With 10-pixel runs from 0, x 4 gives position 0 and x 6 gives 10.
void CTextWrapper::hitTest(const Line& line, double x, std::int32_t& index, double& at) const {
    double s = line.x;
    const std::int32_t n = line.runs.count;
    std::int32_t k = 0;
    for (; k < n; ++k) {
        const Run& g = line.runs[k];
        if (x < s + g.width * 0.5) break;
        s += g.width;
        if (x < s) {
            ++k;
            break;
        }
        // Justified lines widen at their blanks, so the extra must be added here just as
        // placeCaretAt adds it, or hits drift away from the glyphs.
        if (g.isBlank) s += line.justifyExtra;
    }
    // A line without runs has one position, its start; past the last run the index is one more
    // than that run's offset.
    if (n == 0) {
        index = line.startOffset;
    } else {
        index = line.runs[k < n - 1 ? k : n - 1].offset + (k >= n ? 1 : 0);
    }
    at = s > 0 ? s : 0;
}

void CTextWrapper::placeCaretInLine(Line* line, Caret& r, bool redrawNow, bool keepWantedX, double x) {
    // The caret is invalidated at its old place before it moves and at its new one afterwards;
    // leaving out the first would leave the old bar on the screen.
    if (redrawNow) invalidateCaret(r);
    if (line) {
        r.lineTop = line->top;
        hitTest(*line, x, r.index, r.x);
    } else {
        r.lineTop = kNoLine;
    }
    // Stores the column that vertical moves aim for. They pass false themselves, so passing
    // through a short line does not lose the column.
    if (keepWantedX) r.wantedX = r.x;
    if (redrawNow) invalidateCaret(r);
}

// Finds the line and x of a text position. Tags take up offsets without having runs, so the index
// is moved to the offset of a run. preferLeft says to which side.
void CTextWrapper::placeCaretAt(std::int32_t p, std::int32_t i, Caret& r, bool redrawNow, bool keepWantedX,
                                bool preferLeft) {
    if (redrawNow) invalidateCaret(r);
    layout();
    normalizePosition(p, i);
    const Line* at = nullptr;
    double x = 0;
    const Paragraph& para = paragraphAt(p);
    for (const Line* line : para.lines) {
        // The paragraph's first line is taken in any case; a later line that starts behind the
        // index ends the search.
        if (line->startOffset > i && at) break;
        at = line;
        x = line->x;
        bool placed = false;
        for (std::int32_t j = 0; j < line->runs.count; ++j) {
            const Run& g = line->runs[j];
            // In "a[B]b" the runs have offsets 0 and 4. Going right from 0 asks for 1 and lands on
            // 4; going left from 4 asks for 3 and, with preferLeft, lands on 0. Without the
            // distinction the caret could not get back over a tag.
            const bool here = preferLeft ? (j == line->runs.count - 1 || line->runs[j + 1].offset > i) : g.offset >= i;
            if (here) {
                i = g.offset;
                placed = true;
                break;
            }
            x += g.width + (g.isBlank ? line->justifyExtra : 0.0);
        }
        if (placed) break;
    }
    // If no run matched, the caret stands behind the last run of the last line visited; a
    // paragraph without lines leaves it on no line.
    r.lineTop = at ? at->top : kNoLine;
    r.index = i;
    r.x = x;
    if (keepWantedX) r.wantedX = r.x;
    if (redrawNow) invalidateCaret(r);
}

CTextWrapper::Line* CTextWrapper::stepLines(Line* line, std::int32_t n) {
    for (; line && n > 0 && line->next; --n) line = line->next;
    for (; line && n < 0 && line->prev; ++n) line = line->prev;
    return line;
}

// Counts the characters from the caret to the next blank in direction d, which is -1 or 1. In "one
// two" going left from 7 gives -3, the start of "two"; going right from 0 gives 3, the end of
// "one".
std::int32_t CTextWrapper::wordDistance(const Caret& r, std::int32_t d) {
    if (d == 0) return 0;
    const Line* line = lineAt(r.lineTop, true);
    if (!line) return 0;
    std::int32_t p = line->paragraphIndex;
    // Going left looks at the character before the caret, so the walk starts one further back.
    std::int32_t q = r.index - (d < 0 ? 1 : 0);
    std::int32_t sum = 0;
    // Normalising stops at the text's ends, so the walk is bounded by it.
    for (std::int32_t guard = 0; guard <= kMaxPasteChars * 64; ++guard) {
        q += d;
        normalizePosition(p, q);
        sum += d;
        // No blank was found before the paragraph's edge, so the count includes the last
        // character: in "one" going left from 3 gives -3 and not -2.
        if (d < 0 && q < 1) return sum - 1;
        if (d > 0 && q >= paragraphAt(p).text.length() - 1) return sum + 1;
        if (paragraphAt(p).text[q] == kBlank) return sum;
    }
    return sum;
}

// Leaves out wantedX, which is a memory for vertical moves and not part of the place.
bool CTextWrapper::isSamePosition(const Caret& a, const Caret& b) {
    return CMinMax::nearlyEqual(a.lineTop, b.lineTop) && CMinMax::nearlyEqual(a.x, b.x) && a.index == b.index;
}

// ---- caret

void CTextWrapper::startCaret(bool selectAllNow, bool holdSelectAll) {
    isCaretVisible = true;
    isBlinkHeld = true;
    isCancelled = false;
    invalidateCaret(caret);
    if (selectAllNow && !readOnly) {
        // While this is held, dragging does not change the selection and a press selects
        // everything again.
        isSelectAllHeld = holdSelectAll;
        selectAll(true);
    }
}

void CTextWrapper::stopCaret() {
    isCaretVisible = false;
    isBlinkHeld = false;
    // Has to come before the reset, which forgets the line the caret was on.
    invalidateCaret(caret);
    caret = Caret{};
    collapseSelection(true);
}

void CTextWrapper::blinkCaret() {
    // Swallows one tick after the caret was started or a key was handled, so that it does not
    // vanish right then.
    if (isBlinkHeld) {
        isBlinkHeld = false;
        return;
    }
    isCaretVisible = !isCaretVisible;
    invalidateCaret(caret);
}

// Works out the caret's place afresh from paragraph and index, for instance when x no longer fits
// the runs; if its line cannot be found the caret stays as it is.
void CTextWrapper::replaceCaret() {
    const Line* line = lineAt(caret.lineTop, true);
    if (!line) return;
    invalidateCaret(caret);
    placeCaretAt(line->paragraphIndex, caret.index, caret, true, true, false);
}

// ---- selection

void CTextWrapper::collapseSelection(bool redrawBefore) {
    // The old rectangles must be invalidated before they are computed anew, or the former
    // highlight stays visible.
    if (redrawBefore) invalidateSelection();
    selectionAnchor = caret;
    selectionEnd = caret;
    computeSelectionRects();
    invalidateSelection();
}

void CTextWrapper::setSelectionEnd(const Caret& r) {
    invalidateSelection();
    selectionEnd = r;
    computeSelectionRects();
    invalidateSelection();
}

void CTextWrapper::selectAll(bool moveCaret) {
    if (moveCaret) {
        Caret to;
        to.lineTop = kNoLine;
        if (Line* first = lineAt(0, true)) {
            to.lineTop = first->top;
            // An x far to the right puts the caret at the end of the first line, not of the text;
            // the selection ends are placed separately below.
            hitTest(*first, 9999, to.index, to.x);
        }
        to.wantedX = to.x;
        if (!isSamePosition(to, caret)) {
            invalidateCaret(caret);
            caret = to;
            invalidateCaret(caret);
            collapseSelection(true);
        }
    }
    invalidateSelection();
    placeCaretAt(0, 0, selectionAnchor, false, false, false);
    // Without paragraphs this is -1; paragraphAt answers with the empty one, and placeCaretAt
    // brings the position back to 0.
    const std::int32_t last = paragraphs.count - 1;
    placeCaretAt(last, paragraphAt(last).text.length(), selectionEnd, false, false, false);
    computeSelectionRects();
    invalidateSelection();
}

// Describes the selection by up to three rectangles: the first line from its start on, the block
// between, and the last line up to its end. Read-only text and an empty selection leave all three
// empty.
void CTextWrapper::computeSelectionRects() {
    for (CViewRect& r : selectionRects) r = CViewRect{};
    const Line* a = lineAt(selectionAnchor.lineTop, true);
    const Line* b = lineAt(selectionEnd.lineTop, true);
    if (readOnly || !a || !b || isSelectionEmpty()) return;
    const Caret* first = &selectionAnchor;
    const Caret* second = &selectionEnd;
    // The anchor may lie behind the end after dragging backwards. Within one paragraph the index
    // decides, which also orders wrapped lines.
    if (b->paragraphIndex < a->paragraphIndex ||
        (b->paragraphIndex == a->paragraphIndex && selectionEnd.index < selectionAnchor.index)) {
        std::swap(a, b);
        std::swap(first, second);
    }
    const double s = first->x;
    const double e = second->x;
    if (a == b) {
        selectionRects[0] = {s, a->top, e - s + 1, a->height};
        return;
    }
    selectionRects[0] = {s, a->top, availableWidth - s, a->height};
    selectionRects[2] = {0, b->top, e + 1, b->height};
    // The height between the two lines: a first line from 0 to 20 and a last one at 60 leave a
    // block of 40. A negative gap gets no rectangle.
    const double g = b->top - (a->top + a->height);
    if (g >= 0) selectionRects[1] = {0, a->top + a->height, availableWidth, g};
}

// ---- editing

void CTextWrapper::dropRedo() {
    // Snapshots beyond the current position belong to undone edits and no longer fit the text once
    // it is changed again.
    if (snapshots.count > undoPosition + 1) resizeSnapshots(undoPosition + 1);
}

void CTextWrapper::insertChar(std::int32_t c, bool advance) {
    dropRedo();
    CString one;
    one.appendCodePoint(c);
    const std::int32_t p = paragraphOf(caret);
    if (p < 0) return;
    if (maxChars >= 1 && paragraphAt(p).text.length() >= maxChars) return;
    // The row is invalidated with its old height and again after the layout, because a character
    // can add or remove a line.
    redrawRow(p);
    setParagraphText(p, spliced(paragraphAt(p).text, caret.index, caret.index, one));
    layout();
    redrawRow(p);
    placeCaretAt(p, caret.index + (advance ? 1 : 0), caret, true, true, false);
}

void CTextWrapper::insertText(const CString& t, bool advance) {
    const std::int32_t p = paragraphOf(caret);
    if (p < 0) return;
    const std::int32_t limit = maxChars >= 1 ? maxChars : 999999999;
    const std::int32_t length = paragraphAt(p).text.length();
    if (length >= limit) return;
    // Inserts just what still fits: with a limit of 10 and 7 characters there, a text of 5 is cut
    // to 3, and the caret moves by 3.
    const std::int32_t n = t.length() < limit - length ? t.length() : limit - length;
    dropRedo();
    redrawRow(p);
    setParagraphText(p, spliced(paragraphAt(p).text, caret.index, caret.index, CString(t, 0, n)));
    layout();
    redrawRow(p);
    placeCaretAt(p, caret.index + (advance ? n : 0), caret, true, true, false);
}

// Removes the text between two positions, given in any order, and joins what is left into the
// first paragraph. p and i return where the caret belongs.
void CTextWrapper::deleteRange(std::int32_t p1, std::int32_t i1, std::int32_t p2, std::int32_t i2, std::int32_t& p,
                               std::int32_t& i) {
    dropRedo();
    orderPositions(p1, i1, p2, i2);
    CString text(paragraphAt(p1).text, 0, i1);
    text += CString(paragraphAt(p2).text, i2, -1);
    // The rows and the caret are invalidated while their lines still exist; after the removal they
    // could not be found.
    invalidateCaret(caret);
    redrawRow(p1);
    // Goes from the last paragraph upwards, so that a removal does not shift the indexes still to
    // come.
    for (std::int32_t k = p2; k > p1; --k) {
        redrawRow(k);
        removeParagraph(k);
    }
    // The stored text is compared with the shown one; force the rewrite.
    storeText(p1, text);
    layout();
    redrawRow(p1);
    p = p1;
    i = i1;
}

// A negative n deletes before the caret. At a paragraph's start, -1 is normalised to the end of
// the paragraph above, so the two are joined; at the start of the text nothing is deleted.
void CTextWrapper::deleteChars(Caret& r, std::int32_t n) {
    const std::int32_t para = paragraphOf(r);
    if (n == 0 || para < 0) return;
    std::int32_t p = 0;
    std::int32_t i = 0;
    deleteRange(para, r.index, para, r.index + n, p, i);
    placeCaretAt(p, i, r, true, true, false);
    collapseSelection(true);
}

void CTextWrapper::deleteSelection(bool snapshotFirst) {
    // Taken even if nothing is selected, because callers go on to insert something, and that
    // change needs a state to return to as well.
    if (snapshotFirst) takeSnapshot();
    invalidateSelection();
    const std::int32_t pa = paragraphOf(selectionAnchor);
    const std::int32_t pe = paragraphOf(selectionEnd);
    if (pa >= 0 && pe >= 0 && !isSelectionEmpty()) {
        std::int32_t p = 0;
        std::int32_t i = 0;
        deleteRange(pa, selectionAnchor.index, pe, selectionEnd.index, p, i);
        placeCaretAt(p, i, caret, true, true, false);
    }
    selectionAnchor = caret;
    selectionEnd = caret;
    computeSelectionRects();
    invalidateSelection();
}

void CTextWrapper::splitParagraph() {
    const std::int32_t p = paragraphOf(caret);
    if (p < 0) return;
    const CString& text = paragraphAt(p).text;
    // Both halves are copied before anything changes, since text refers to the paragraph that is
    // about to be moved and overwritten.
    const CString a(text, 0, caret.index);
    const CString b(text, caret.index, -1);
    dropRedo();
    redrawRow(p);
    // The new paragraph goes in front, so the old one becomes p + 1; after that both get their
    // half.
    insertParagraph(p, CString());
    storeText(p, a);
    storeText(p + 1, b);
    layout();
    redrawRow(p);
    redrawRow(p + 1);
    placeCaretAt(p + 1, 0, caret, true, true, false);
}

// ---- undo

void CTextWrapper::resizeSnapshots(std::int32_t n) {
    // Shrinking drops the newest snapshots and takes their sizes off the running total, which
    // limits the memory in takeSnapshot.
    while (snapshots.count > n) {
        snapshotBytes -= snapshots[snapshots.count - 1]->bytes;
        delete snapshots[snapshots.count - 1];
        --snapshots.count;
    }
    while (snapshots.count < n) snapshots.append(new Snapshot);
}

// Records texts and caret at the next position, drops what lay beyond it, and returns how many of
// the oldest snapshots were discarded, by which positions held by the caller have shifted.
std::int32_t CTextWrapper::takeSnapshot() {
    ++undoPosition;
    resizeSnapshots(undoPosition + 1);
    Snapshot& s = *snapshots[undoPosition];
    s.caret = caret;
    s.line = -1;
    if (const Line* line = lineAt(caret.lineTop, true)) {
        // The caret's line is kept as a count from the top, because a line's top may differ when
        // the text is laid out again.
        s.line = 0;
        for (const Line* l = line->prev; l; l = l->prev) ++s.line;
    }
    s.texts.clear();
    // The slot may be an old one that is being overwritten; its former size must leave the total
    // first.
    snapshotBytes -= s.bytes;
    s.bytes = 0;
    for (const Paragraph* p : paragraphs) {
        s.texts.append(p->sourceText);
        s.bytes += static_cast<std::int64_t>(p->sourceText.length()) * (p->sourceText.isWide() ? 4 : 1);
    }
    snapshotBytes += s.bytes;
    // Pastes into a long text would otherwise keep hundreds of copies of it.
    std::int32_t dropped = 0;
    while ((snapshots.count > kMaxSnapshots || snapshotBytes > kMaxSnapshotBytes) && snapshots.count > 2 &&
           undoPosition > 1) {
        snapshotBytes -= snapshots[0]->bytes;
        delete snapshots[0];
        snapshots.removeAt(0);
        --undoPosition;
        ++dropped;
    }
    return dropped;
}

void CTextWrapper::restoreSnapshot(std::int32_t position) {
    const Snapshot& s = *snapshots[position];
    // Drops the current lines and asks for a full parse; the caret can be set after the layout
    // below, when the lines exist again.
    clear();
    for (const CString* text : s.texts) addParagraph(*text);
    layout();
    caret = s.caret;
    const auto* head = lineMap.first();
    Line* line = head ? head->value : nullptr;
    // Counts down from the first line. If the text now has fewer lines, the caret ends up on none.
    for (std::int32_t k = 1; line && k <= s.line; ++k) line = line->next;
    caret.lineTop = line ? line->top : kNoLine;
    selectionAnchor = caret;
    selectionEnd = caret;
    computeSelectionRects();
    invalidateSelection();
    redrawAll();
}

// The snapshot at undoPosition is the state before the latest edit. With one snapshot at 0, undo
// records the present text at 1, restores 0 and steps to -1; redo then restores 1 and steps back
// to 0.
void CTextWrapper::undo() {
    if (undoPosition < 0) return;
    // The first undo after an edit records the text it replaces, so redo
    // can come back to it.
    if (undoPosition == snapshots.count - 1) {
        const std::int32_t kept = undoPosition;
        // Recording moved the position on and may have discarded old snapshots, so the kept
        // position is put back, less the number dropped.
        undoPosition = kept - takeSnapshot();
    }
    restoreSnapshot(undoPosition);
    --undoPosition;
}

void CTextWrapper::redo() {
    // The text on display corresponds to undoPosition + 1, so the state to return to is one
    // further; without it there is nothing to redo.
    if (undoPosition + 2 > snapshots.count - 1) return;
    restoreSnapshot(undoPosition + 2);
    ++undoPosition;
}

// ---- clipboard

CString CTextWrapper::selectionText() {
    const std::int32_t pa = paragraphOf(selectionAnchor);
    const std::int32_t pe = paragraphOf(selectionEnd);
    if (pa < 0 || pe < 0 || isSelectionEmpty()) return CString();
    std::int32_t p1 = pa, i1 = selectionAnchor.index, p2 = pe, i2 = selectionEnd.index;
    orderPositions(p1, i1, p2, i2);
    // A selection within one paragraph is returned as it stands, with its line feeds.
    if (p1 == p2) return CString(paragraphAt(p1).text, i1, i2 - i1);
    CString out;
    for (std::int32_t p = p1; p <= p2; ++p) {
        const CString& text = paragraphAt(p).text;
        const std::int32_t from = p == p1 ? i1 : 0;
        const std::int32_t to = p == p2 ? i2 : text.length();
        CString part(text, from, to - from);
        // A line feed inside a paragraph is written as a tag, so that it can be told from the
        // breaks between paragraphs; pasteText turns it back.
        part.replaceAll("\n", "[BR]");
        out += part;
        if (p < p2) out += "\r\n";
    }
    return out;
}

void CTextWrapper::copySelection() {
    const CString text = selectionText();
    // An empty selection leaves the clipboard's content alone.
    if (!text.isEmpty()) CClipboard::setText(text);
}

// Trailing breaks are dropped and the others become blanks, a carriage return with its line feed
// counting as one: "a\r\nb\n" gives "a b".
CString CTextWrapper::oneLine(const CString& text) {
    std::int32_t n = text.length();
    while (n > 0 && (text[n - 1] == kLineFeed || text[n - 1] == '\r')) --n;
    CString out;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t c = text[i];
        if (c == kLineFeed || c == '\r' || c == '\t') {
            if (c == '\r' && i + 1 < n && text[i + 1] == kLineFeed) ++i;
            c = ' ';
        }
        out.appendCodePoint(c);
    }
    return out;
}

// Inserts at the caret and does not replace a selection; handleKey deletes it beforehand. Several
// lines become paragraphs, unless the field holds a single line.
void CTextWrapper::pasteText(const CString& pasted) {
    const CString source = singleLine ? oneLine(pasted) : pasted;
    CString text;
    const std::int32_t n = source.length();
    const std::int32_t limit = maxChars >= 1 ? maxChars : kMaxPasteChars;
    for (std::int32_t i = 0; i < n && text.length() < limit; ++i) {
        const std::int32_t c = source[i];
        // The filter also applies to line feeds: if the list lacks them, the pasted lines run
        // together into one.
        if (acceptedChars.count == 0 || isCharAccepted(c)) text.appendCodePoint(c);
    }
    if (singleLine) {
        text.replaceAll("[BR]", " ");
        insertText(text, true);
        collapseSelection(true);
        return;
    }
    CStringList lines;
    text.split(lines, kLineFeed, true, true);
    for (std::int32_t k = 0; k < lines.count(); ++k) {
        CString line = *lines[k];
        // Carriage returns go first; then the tag becomes a line feed within the paragraph, which
        // is safe from the split already done.
        line.replaceAll("\r", "");
        line.replaceAll("[BR]", "\n");
        insertText(line, true);
        // Splits between the lines but not after the last, so the text behind the caret follows
        // directly on the pasted end.
        if (k + 1 < lines.count()) splitParagraph();
    }
    collapseSelection(true);
}

void CTextWrapper::pasteClipboard() {
    CString text;
    CClipboard::getText(text);
    pasteText(text);
}

// ---- keys

void CTextWrapper::setAcceptChars(const CString& chars) {
    acceptedChars.clear();
    for (std::int32_t i = 0; i < chars.length(); ++i) {
        const std::int32_t c = chars[i];
        if (c < 1 || c > 0x10FFFF || isSurrogate(c)) continue;
        std::int32_t at = 0;
        while (at < acceptedChars.count && acceptedChars[at] < c) ++at;
        if (at < acceptedChars.count && acceptedChars[at] == c) continue;
        acceptedChars.insertAt(at, c);
    }
}

bool CTextWrapper::isCharAccepted(std::int32_t c) const {
    if (c < 1 || c > 0x10FFFF || isSurrogate(c)) return false;
    // An empty list accepts any valid character; surrogates and values outside Unicode are refused
    // before that.
    if (acceptedChars.count == 0) return true;
    std::int32_t lo = 0;
    std::int32_t hi = acceptedChars.count;
    while (lo < hi) {
        const std::int32_t mid = (lo + hi) / 2;
        if (acceptedChars[mid] < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < acceptedChars.count && acceptedChars[lo] == c;
}

// Handles one key: a typed character, or with special set an editing command. Commands that change
// text take a snapshot first, then edit, and end with the selection collapsed on the caret. leave
// tells the caller that editing is to end.
void CTextWrapper::handleKey(std::int32_t code, bool ctrl, bool shift, bool special, bool& leave) {
    isCaretVisible = true;
    isBlinkHeld = true;
    leave = false;
    if (code < 1 || readOnly) return;
    // The list of accepted characters filters typed characters alone; commands get past it.
    if (!special && !isCharAccepted(code)) return;
    Line* line = lineAt(caret.lineTop, true);
    if (!line) return;
    if (special && (code == 0xE018 || code == 0xE019)) {
        if (code == 0xE018) {
            undo();
        } else {
            redo();
        }
        return;
    }
    if (isSelectionEmpty()) collapseSelection(true);
    if (!special) {
        // A snapshot at each blank makes undo go back through typed text in words instead of
        // letters.
        if (code == kBlank) takeSnapshot();
        deleteSelection(false);
        insertChar(code, true);
        collapseSelection(true);
        return;
    }
    // With shift the anchor stays and the selection grows to the caret; without it both ends move
    // to the caret.
    const auto extend = [&] {
        if (shift) {
            setSelectionEnd(caret);
        } else {
            collapseSelection(true);
        }
    };
    const auto vertical = [&](std::int32_t n) {
        Line* at = lineAt(caret.lineTop, true);
        // On the first line a move up goes to the line's start, on the last one a move down to its
        // end. Elsewhere the remembered column is used and left unchanged, and a step of ten lines
        // stops at the text's edge.
        if (n < 0 && at && !at->prev) {
            placeCaretInLine(at, caret, true, true, 0);
        } else if (n > 0 && at && !at->next) {
            placeCaretInLine(at, caret, true, true, availableWidth);
        } else {
            placeCaretInLine(stepLines(at, n), caret, true, false, caret.wantedX);
        }
        extend();
    };
    const auto erase = [&](std::int32_t direction) {
        takeSnapshot();
        if (isSelectionEmpty()) {
            // Without a selection one character goes, or with ctrl the stretch up to the next
            // blank; a selection is deleted instead of either.
            deleteChars(caret, ctrl ? wordDistance(caret, direction) : direction);
        } else {
            deleteSelection(false);
        }
    };
    switch (code) {
    case 0xE001:
        isCancelled = true;
        leave = true;
        collapseSelection(true);
        break;
    case 0xE003:
        erase(1);
        break;
    case 0xE004:
        erase(-1);
        break;
    case kTab:
        deleteSelection(true);
        insertText("    ", true);
        collapseSelection(true);
        break;
    case 0xE006:
        deleteSelection(true);
        // With ctrl the line feed stays within the paragraph; otherwise the paragraph is divided
        // at the caret.
        if (ctrl) {
            insertChar(kLineFeed, true);
        } else {
            splitParagraph();
        }
        collapseSelection(true);
        break;
    case 0xE007:
    case 0xE008: {
        const bool home = code == 0xE007;
        Line* target = line;
        // With ctrl the target is the first or last line of the whole text, else the caret's own
        // line.
        if (ctrl) {
            const auto* head = lineMap.first();
            target = head ? head->value : line;
            if (!home) while (target->next) target = target->next;
        }
        placeCaretInLine(target, caret, true, true, home ? 0 : availableWidth);
        extend();
        break;
    }
    case 0xE009:
        vertical(-10);
        break;
    case 0xE00A:
        vertical(10);
        break;
    case 0xE00B:
    case 0xE00C: {
        const std::int32_t d = code == 0xE00B ? -1 : 1;
        const std::int32_t n = ctrl ? wordDistance(caret, d) : d;
        // Moving left passes preferLeft, so that the caret steps over a tag instead of being sent
        // back to the glyph it came from.
        placeCaretAt(paragraphOf(caret), caret.index + n, caret, true, true, d < 0);
        extend();
        break;
    }
    case 0xE00D:
        vertical(-1);
        break;
    case 0xE00E:
        vertical(1);
        break;
    case 0xE014:
        selectAll(true);
        break;
    case 0xE015:
        // Copied before the selection is deleted, as the text is read from it.
        copySelection();
        deleteSelection(true);
        break;
    case 0xE016:
        copySelection();
        break;
    case 0xE017:
        deleteSelection(true);
        pasteClipboard();
        redrawAll();
        break;
    default:
        break;
    }
}

// ---- pointer

void CTextWrapper::invalidateParagraphRow(std::int32_t p) { redrawRow(p); }

bool CTextWrapper::isDisabledAt(double y) {
    const Line* line = lineAt(y, false);
    // Spacing, separator rows and the area outside the text count as disabled, like paragraphs
    // marked not available.
    return !line || paragraphAt(line->paragraphIndex).notAvailable;
}

void CTextWrapper::trackPointer(bool dragging, double x, double y) {
    Line* line = lineAt(y, false);
    // Outside the width there is no hover, but the drag below looks up its own line, so a
    // selection still grows when the pointer leaves sideways.
    if (x < 0 || x > availableWidth) line = nullptr;
    if (isParagraphHoverable) {
        const std::int32_t h =
            line && !paragraphAt(line->paragraphIndex).notAvailable ? line->paragraphIndex : -1;
        // Redraws on a change of paragraph alone, the row left and the row entered, so moving
        // within one row costs nothing.
        if (h != hoverParagraph) {
            redrawRow(hoverParagraph);
            hoverParagraph = h;
            redrawRow(h);
        }
    }
    if (dragging && !isSelectAllHeld) {
        if (Line* at = lineAt(y, true)) {
            Caret r;
            r.lineTop = at->top;
            hitTest(*at, x, r.index, r.x);
            r.wantedX = r.x;
            setSelectionEnd(r);
        }
    }
}

void CTextWrapper::pressAt(bool isDouble, double x, double y) {
    Line* line = lineAt(y, false);
    if (!line || paragraphAt(line->paragraphIndex).notAvailable) return;
    if (!readOnly) {
        if (isDouble) {
            selectAll(true);
        } else {
            invalidateCaret(caret);
            // The caret is set directly from the hit, including its wanted column, and the
            // selection is then collapsed on it, which makes this point the anchor for a drag.
            caret.lineTop = line->top;
            hitTest(*line, x, caret.index, caret.x);
            caret.wantedX = caret.x;
            invalidateCaret(caret);
            collapseSelection(true);
        }
    }
    // Also undoes the collapse just made: while select-all is held, a press leaves everything
    // selected.
    if (isSelectAllHeld) selectAll(true);
}

}  // namespace qor
