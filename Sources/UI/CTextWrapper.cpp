#include "UI/CTextWrapper.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CSystem.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CMinMax.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/LayoutMath.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor {

namespace {

using layout::roundHalfAway;

constexpr std::int32_t kFallbackGlyph = 164;
constexpr std::int32_t kLineFeed = 10;
constexpr std::int32_t kBlank = 32;
constexpr const char* kRuleText = "[IMG=is.button#HR:Action]";

CImageLayer* firstLayer(const CImage* image) {
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}

CImage* glyphOf(const CFont* font, std::int32_t ch) {
    if (!font) return nullptr;
    CImage* glyph = ch < font->imageCount() ? font->getGlyph(ch) : nullptr;
    if (!glyph && font->imageCount() > kFallbackGlyph) glyph = font->getGlyph(kFallbackGlyph);
    return glyph;
}

template <class... Parts>
CString concat(const Parts&... parts) {
    CString out;
    ((out += parts), ...);
    return out;
}

CString fixed2(double x) { return CString::fromFixedPoint(static_cast<std::int64_t>(roundHalfAway(x * 100.0)), 2); }

}  // namespace

CTextWrapper::Paragraph::~Paragraph() { deleteLines(); }

void CTextWrapper::Paragraph::deleteLines() {
    for (Line* line : lines) delete line;
    lines.clear();
}

CTextWrapper::~CTextWrapper() {
    for (Paragraph* p : paragraphs) delete p;
    lineMap.destroy();
}

// ---------------------------------------------------------------- paragraphs

void CTextWrapper::storeText(std::int32_t index, const CString& text) {
    Paragraph* p = paragraphs[index];
    p->notAvailable = 0;
    p->text = text;
    p->sourceText = text;
    if (p->text.startsWith("[N/A]")) {
        p->notAvailable = 1;
        p->text = CString(p->text, 5, p->text.length() - 5);
    }
    if (maxChars > 0 && p->text.length() > maxChars) p->text = CString(p->text, 0, maxChars);
    dirtyParagraphs.append(index);
}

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
    lineMap.destroy();
    restackNeeded = 1;
    reparseNeeded = 1;
}

void CTextWrapper::setMarkedParagraph(std::int32_t index) {
    if (index == markedParagraph) return;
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

void CTextWrapper::setAvailableWidth(double width) {
    if (CMinMax::nearlyEqual(availableWidth, width)) return;
    availableWidth = width;
    reparseNeeded = 1;
}

void CTextWrapper::setAvailableHeight(double height) {
    if (CMinMax::nearlyEqual(availableHeight, height)) return;
    availableHeight = height;
    if (textAlignmentV == kCentreV) reparseNeeded = 1;
}

std::int32_t CTextWrapper::parseAlignment(const CString& text) {
    if (text == "left") return kLeft;
    if (text == "right") return kRight;
    if (text == "justify") return kJustify;
    return kCentre;
}

std::int32_t CTextWrapper::parseAlignmentV(const CString& text) { return text == "top" ? kTop : kCentreV; }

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
    if ((reparseNeeded || scaleChanged) && regular) {
        reparseNeeded = 0;
        ascent = regular->ascent * s * 0.9998;
        descent = regular->descent * s;
        fontHeight = regular->fontHeight * s;
        for (std::int32_t i = 0; i < paragraphs.count; ++i) parseParagraph(i, s);
    } else {
        for (std::int32_t index : dirtyParagraphs) parseParagraph(index, s);
    }
    dirtyParagraphs.clear();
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
    const auto mapLine = [&](double top, Line* line) {
        if (rebuild) return;
        if (last && top < last->key) {
            rebuild = true;
        } else if (last && last->key == top) {
            last->value = line;
        } else if (reuse) {
            reuse->key = top;
            reuse->value = line;
            last = reuse;
            reuse = decltype(lineMap)::next(reuse);
        } else {
            last = lineMap.findOrInsert(top);
            last->value = line;
        }
    };
    double y = 0;
    const double r = roundHalfAway(lineHeightModifier * 0.5 * s);
    Line* previous = nullptr;
    for (std::int32_t i = 0; i < paragraphs.count; ++i) {
        Paragraph* p = paragraphs[i];
        p->top = y;
        p->height = 0;
        if (i > 0) y += paragraphSpacing * s;
        for (Line* line : p->lines) {
            line->prev = previous;
            if (previous) previous->next = line;
            const double g = 2.0 * r + line->naturalHeight;
            line->height = std::ceil(g);
            line->top = y + (std::ceil(g) - g) * 0.5;
            mapLine(y, line);
            y += line->height;
            p->height += line->height;
            if (line->width > textWidth) textWidth = line->width;
            previous = line;
        }
    }
    if (rebuild) {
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
        while (reuse) {
            MapNode* following = decltype(lineMap)::next(reuse);
            lineMap.erase(reuse);
            reuse = following;
        }
    }
    if (previous) previous->next = nullptr;
    textHeight = previous ? y : ascent + descent;
    if (textAlignmentV == kCentreV && paragraphs.count > 0) {
        const double offset = (availableHeight - textHeight) * 0.5;
        for (Paragraph* p : paragraphs) {
            p->top += offset;
            for (Line* line : p->lines) line->top += offset;
        }
    }
}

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

void CTextWrapper::parseParagraph(std::int32_t index, double s) {
    if (index < 0 || index >= paragraphs.count) return;
    Paragraph* para = paragraphs[index];
    para->colourNames.clear();
    para->deleteLines();
    restackNeeded = 1;
    const double avail = availableWidth - insets[0] - insets[1];
    if (wrapped && avail < 1.0) return;

    CString t;
    if (masked) {
        for (std::int32_t i = 0; i < para->text.length(); ++i) t.appendChar('*');
    } else {
        t = para->text;
    }
    if (index == markedParagraph) t = concat(markedPrefix, t);
    const std::int32_t n = t.length();
    if (n == 0) {
        Line* line = new Line;
        line->naturalHeight = ascent + descent;
        line->paragraphIndex = index;
        line->x = alignedX(0.0, s);
        para->lines.append(line);
        return;
    }

    const double r = roundHalfAway(lineHeightModifier * 0.5 * s);
    const double glyphRest = std::ceil(ascent + descent) - std::ceil(descent);
    bool bold = false, italic = false, c1 = false, c2 = false, sup = false;

    struct Blank {
        std::int32_t offset = -1;
        double pen = 0, lineHeight = 0, baselineShift = 0;
    };
    Line* line = new Line;
    double lineHeight = t == kRuleText ? 0.0 : ascent + descent;
    double baselineShift = 0;
    bool rule = false;
    std::int32_t blanks = 0;
    double pen = 0;
    std::int32_t lineStart = 0;
    Blank blank;
    bool lastRan = false;

    std::int32_t o = 0;
    while (o <= n) {
        std::int32_t ch = o < n ? t[o] : kLineFeed;
        if (ch == kBlank) {
            ++blanks;
            blank = {o, lastRan ? pen + 1.0 : pen, lineHeight, baselineShift};
        }
        std::int32_t next = o + 1;
        double supShift = 0;
        CImage* image = nullptr;
        bool isImage = false;
        std::int32_t colourName = -1;
        double imageHeight = 0;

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
                    lastRan = false;
                    o = close + 1;
                    continue;
                }
                if (tag == "BR") {
                    ch = kLineFeed;
                    next = close + 1;
                } else if (CSystem::matchWildcard(tag, "IMG=*")) {
                    CStringList pieces;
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
                        if (imageHeight > lineHeight) {
                            baselineShift = fontHeight * 0.5 + imageHeight * 0.5 - ascent;
                            lineHeight = imageHeight;
                        }
                        if (path == "is.button" && name == "HR") {
                            baselineShift = 0;
                            rule = true;
                        }
                    }
                }
            }
        }

        if (!isImage && ch >= kBlank) {
            std::int32_t style = CFontObject::kRegular;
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
            const bool last = o + 1 >= n || t[o + 1] == kLineFeed;
            width = last ? roundHalfAway(advance) : std::floor(advance);
        }
        const double end = pen + width;

        bool lineEnds = ch == kLineFeed;
        bool wrappedLine = false;
        if (layer && wrapped && end > avail) {
            std::int32_t u = 0;
            if (ch == kBlank) {
                u = line->runs.count;
            } else {
                for (std::int32_t k = line->runs.count - 1; k >= 1; --k) {
                    if (line->runs[k].isBlank) {
                        u = k;
                        break;
                    }
                }
            }
            if (u >= 1) {
                line->runs.count = u;
                pen = blank.pen;
                lineHeight = blank.lineHeight;
                baselineShift = blank.baselineShift;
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
            if (!rule) {
                line->x = alignedX(line->width, s);
                if (textAlignment == kJustify && wrappedLine && blanks > 0) {
                    line->justifyExtra = (avail - line->width) / blanks;
                }
            }
            para->lines.append(line);
            line = next <= n ? new Line : nullptr;
            lineHeight = ascent + descent;
            baselineShift = 0;
            rule = false;
            blanks = 0;
            pen = 0;
            blank = Blank();
            lineStart = next;
            lastRan = false;
        } else if (layer) {
            Run run;
            run.colour = c2 ? 2 : (c1 ? 1 : 0);
            run.image = image;
            run.colourName = colourName;
            run.width = width;
            run.textColoured = isImage && colourName >= 0 ? 0 : 1;
            run.isText = isImage ? 0 : 1;
            run.isRule = rule ? 1 : 0;
            run.isBlank = ch == kBlank ? 1 : 0;
            run.offset = o;
            const double rest = isImage ? (rule ? 0.0 : (ascent + descent) * 0.5 - imageHeight * 0.5)
                                        : glyphRest + supShift;
            run.shiftY = r + rest;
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

// ---------------------------------------------------------------- report

void CTextWrapper::dumpLayout(CStringList& lines) {
    const CFont* regular = fonts[CFontObject::kRegular];
    if (!regular) return;
    const double s = ownerScale();
    lines.append(concat("FontAscent ", fixed2(regular->ascent * s * 0.9998)));
    lines.append(concat("FontDescent ", fixed2(regular->descent * s)));
    lines.append(concat("FontHeight ", fixed2(regular->fontHeight * s)));
    lines.append(concat("LineHeightModifier ", fixed2(2.0 * roundHalfAway(lineHeightModifier * 0.5 * s)),
                        " (original ", fixed2(lineHeightModifier), ", winscale ", fixed2(s), ")"));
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
