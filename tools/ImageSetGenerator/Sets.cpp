/*
 * Describes a table of image sets in cairo drawing code; allSets pairs the name of each set with
 * the function that fills it. Such a function opens a SetBuilder on the set it is given, turns
 * looks and small drawing lambdas into image or frame specs, and passes them on range by range.
 * Ids follow from the order of those calls, so moving or inserting a range renumbers the ones
 * after it. A new builder counts from id 0, so a build function expects an empty set. The lambdas
 * run only when the builder draws the image, after the helper that made them has returned, so they
 * capture what they need by value.
 */
#include "Sets.h"

#include <cstdint>
#include <numbers>

#include "SetBuilder.h"
#include "Shapes.h"

namespace qor::imagegen {

namespace {

using Images = std::vector<ImageSpec>;

// ---- Frames -------------------------------------------------------------

struct PanelLook {
    // Keep radius at or below corner: the curve then stays inside the corner pieces, and the edge
    // pieces stay straight when they are stretched or repeated. Every look here does so.
    double corner = 6, edge = 4, radius = 4;
    double fillTop = 235, fillBottom = 220;  // body shades
    double border = 255, borderAlpha = 0;    // 1 px outline, 0: none
    double inner = 0;                        // > 0: inner top shadow (a sunken well)
    double shadow = 0;                       // > 0: soft drop shadow room, base pixels
    bool squareBottom = false;               // a strip with only its top corners round
};

// The shadow room is added to the corner, so it widens the drawn square without shrinking the
// body. With corner 8, edge 4 and shadow 8 the frame's corner becomes 16 and its side 36, and the
// body is 36 - 16 = 20 wide, the same as it would be without a shadow.
FrameSpec panelFrame(const PanelLook& k) {
    FrameSpec f;
    f.corner = k.corner + k.shadow;
    f.edge = k.edge;
    const double side = f.side();
    const double s = k.shadow;
    const double bodyW = side - 2 * s;
    auto body = [k, s, bodyW](cairo_t* cr) {
        // A strip keeps its bottom square: a taller round rectangle, clipped.
        const double h = k.squareBottom ? bodyW + k.radius : bodyW;
        cairo_save(cr);
        // The clip is what squares off a strip. With a body 24 wide and radius 6 the round
        // rectangle is 30 tall, so its lower corners start to bend at 24, just where the clip
        // ends. cairo_clip also clears the path, so the rectangle is not filled along with the
        // body.
        cairo_rectangle(cr, s, s, bodyW, bodyW);
        cairo_clip(cr);
        roundRect(cr, s, s, bodyW, h, k.radius);
        shadeGradient(cr, s, s + bodyW, k.fillTop, k.fillBottom);
        cairo_fill(cr);
        if (k.inner > 0) {
            cairo_save(cr);
            roundRect(cr, s, s, bodyW, bodyW, k.radius);
            cairo_clip(cr);
            // Only the top line of this stroke is meant to show. The rectangle is 1 unit wider
            // than the body on each side, so its 2-wide side lines end at the body's edge, and its
            // bottom lies 5.5 below the body. The top line covers 0.5 to 2.5 units below the
            // body's top.
            roundRect(cr, s - 1, s + 1.5, bodyW + 2, bodyW + 4, k.radius);
            cairo_set_line_width(cr, 2);
            shade(cr, 0, k.inner);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
        if (k.borderAlpha > 0) {
            // Insetting by half the line width puts the 1-wide stroke wholly inside the body, and
            // the radius shrinks by the same half to keep the curves parallel. Using h sends a
            // strip's bottom line outside the clip.
            roundRect(cr, s + 0.5, s + 0.5, bodyW - 1, h - 1, k.radius - 0.5);
            cairo_set_line_width(cr, 1);
            shade(cr, k.border, k.borderAlpha);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    };
    // The middle of the gradient, rounded to a whole shade: 235 and 220 give 227.5, which lround
    // takes to 228.
    const auto centreShade = static_cast<std::int32_t>(std::lround((k.fillTop + k.fillBottom) / 2));
    f.layers.push_back(shadeLayer(0, body, centreShade));
    if (s > 0) {
        // The shadow only outside the body, so the body stays the first layer
        // (image 5's first layer names the fill colour).
        f.layers.push_back(coverLayer(1, [s, bodyW, k](cairo_t* cr) {
            // Under the even-odd rule the area inside both rectangles counts twice and stays
            // empty, which leaves just the ring outside the body. With shadow 4 and a body from 4
            // to 20, the outer rectangle runs from 2.4 to 21.6 across and from 3.6 to 22 down, so
            // the shadow shows 0.4 above the body and 2 below it.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            roundRect(cr, s * 0.6, s * 0.9, bodyW + s * 0.8, bodyW + s * 0.6, k.radius + 2);
            roundRect(cr, s, s, bodyW, bodyW, k.radius);
            shade(cr, 0, 0.55);
            cairo_fill(cr);
        }, s * 0.3));
    }
    return f;
}

// ---- Small pictures -------------------------------------------------------

ImageSpec picture(double w, double h, DrawFn draw, std::int32_t slot = 0) {
    // The margin is 0, so there is no room for spill-over: a stroke needs to stay half its width
    // inside w × h.
    return ImageSpec{w, h, {shadeLayer(slot, std::move(draw))}, 0};
}

// A 16 × 16 line icon.
ImageSpec icon(DrawFn strokes) {
    // The pen is set before `strokes` runs, so an icon can override it, as the gear does with its
    // wider line. Each icon has to call cairo_stroke or cairo_fill itself, since a path that is
    // only built leaves no mark.
    return picture(16, 16, [strokes](cairo_t* cr) {
        cairo_set_line_width(cr, 1.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        shade(cr, 255);
        strokes(cr);
    });
}

// The point (x, y) is the middle of the head's base and the tip lies 3 units further on. For (4,
// 4.5) pointing along (-1, 0) the tip is at (1, 4.5) and the base runs from y 1.5 to 7.5. The
// direction may have any length except zero, which would divide by zero. The fill takes in the
// whole current path, so callers stroke their lines first.
void arrowHead(cairo_t* cr, double x, double y, double dx, double dy) {
    // A filled head pointing along (dx, dy).
    const double len = std::hypot(dx, dy);
    const double ux = dx / len, uy = dy / len;
    cairo_move_to(cr, x + ux * 3, y + uy * 3);
    cairo_line_to(cr, x - uy * 3, y + ux * 3);
    cairo_line_to(cr, x + uy * 3, y - ux * 3);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The order of the list is the order of the ids in the range, from prev at offset 0 to freeze at
// offset 15. Adding an icon at the end keeps the offsets of the others.
Images buttonIcons() {
    const double pi = std::numbers::pi;
    return {
        icon([](cairo_t* cr) { cairo_move_to(cr, 10.5, 4); cairo_line_to(cr, 5.5, 8); cairo_line_to(cr, 10.5, 12); cairo_stroke(cr); }),  // prev
        icon([](cairo_t* cr) { cairo_move_to(cr, 5.5, 4); cairo_line_to(cr, 10.5, 8); cairo_line_to(cr, 5.5, 12); cairo_stroke(cr); }),   // next
        icon([pi](cairo_t* cr) {  // undo
            // With y pointing down, cairo's angles grow clockwise on screen, so this half circle
            // runs from the top over the right side to the bottom.
            cairo_arc(cr, 8.5, 9, 4.5, -pi / 2, pi / 2); cairo_line_to(cr, 5, 13.5); cairo_stroke(cr);
            cairo_move_to(cr, 8.5, 4.5); cairo_line_to(cr, 5, 4.5); cairo_stroke(cr);
            arrowHead(cr, 4, 4.5, -1, 0);
        }),
        icon([pi](cairo_t* cr) {  // redo
            // The undo icon mirrored at x = 8: each x becomes 16 - x, and the negative arc takes
            // the half circle over the left side instead.
            cairo_arc_negative(cr, 7.5, 9, 4.5, -pi / 2, pi / 2); cairo_line_to(cr, 11, 13.5); cairo_stroke(cr);
            cairo_move_to(cr, 7.5, 4.5); cairo_line_to(cr, 11, 4.5); cairo_stroke(cr);
            arrowHead(cr, 12, 4.5, 1, 0);
        }),
        icon([pi](cairo_t* cr) {  // reset
            // The arc runs clockwise from -54 to 261 degrees, which leaves a gap of 45 degrees
            // near the top, mostly to its right, for the head.
            cairo_arc(cr, 8, 8, 5, -pi * 0.3, pi * 1.45); cairo_stroke(cr);
            const Point p = polar(8, 8, 5, 54);
            arrowHead(cr, p.x + 0.5, p.y - 0.8, 0.6, 1);
        }),
        icon([](cairo_t* cr) {  // gear
            // Eight teeth go from the rim outwards, and the disc filled after them covers their
            // inner ends.
            for (int i = 0; i < 8; ++i) {
                const Point a = polar(8, 8, 4.5, i * 45.0), b = polar(8, 8, 7, i * 45.0);
                line(cr, a.x, a.y, b.x, b.y);
            }
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            circle(cr, 8, 8, 4.5);
            cairo_fill(cr);
            // CLEAR erases instead of painting and punches the hole in the hub. It has to come
            // last, because the operator stays set and would erase with later shapes too.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            circle(cr, 8, 8, 2);
            cairo_fill(cr);
        }),
        icon([](cairo_t* cr) { line(cr, 4.5, 4.5, 11.5, 11.5); line(cr, 11.5, 4.5, 4.5, 11.5); cairo_stroke(cr); }),  // close
        icon([](cairo_t* cr) { cairo_move_to(cr, 4, 6.5); cairo_line_to(cr, 12, 6.5); cairo_line_to(cr, 8, 10.5); cairo_close_path(cr); cairo_fill(cr); }),  // dropdown
        icon([pi](cairo_t* cr) { cairo_arc(cr, 8, 8.5, 5, -pi * 0.3, pi * 1.3); cairo_stroke(cr); line(cr, 8, 2.5, 8, 8); cairo_stroke(cr); }),  // power
        icon([](cairo_t* cr) {  // open
            // The back is an open line that stops at (12.5, 7), just above the front flap, whose
            // top edge is at 7.5. The flap is a closed shape with its own stroke.
            cairo_move_to(cr, 2.5, 12.5); cairo_line_to(cr, 2.5, 3.5); cairo_line_to(cr, 6.5, 3.5); cairo_line_to(cr, 8, 5);
            cairo_line_to(cr, 12.5, 5); cairo_line_to(cr, 12.5, 7); cairo_stroke(cr);
            cairo_move_to(cr, 2.5, 12.5); cairo_line_to(cr, 5, 7.5); cairo_line_to(cr, 14.5, 7.5); cairo_line_to(cr, 12, 12.5);
            cairo_close_path(cr); cairo_stroke(cr);
        }),
        icon([](cairo_t* cr) {  // save
            cairo_move_to(cr, 3, 3); cairo_line_to(cr, 11, 3); cairo_line_to(cr, 13, 5); cairo_line_to(cr, 13, 13);
            cairo_line_to(cr, 3, 13); cairo_close_path(cr); cairo_stroke(cr);
            cairo_rectangle(cr, 5.5, 3, 4.5, 3); cairo_stroke(cr);
            cairo_rectangle(cr, 5, 9, 6, 4); cairo_fill(cr);
        }),
        icon([](cairo_t* cr) { line(cr, 8, 3.5, 8, 12.5); line(cr, 3.5, 8, 12.5, 8); cairo_stroke(cr); }),  // plus
        icon([](cairo_t* cr) { line(cr, 3.5, 8, 12.5, 8); cairo_stroke(cr); }),                            // minus
        icon([](cairo_t* cr) {  // sort
            line(cr, 5.5, 3.5, 5.5, 12.5); line(cr, 10.5, 3.5, 10.5, 12.5); cairo_stroke(cr);
            // The heads sit half a unit beyond the ends of the lines, and their tips reach y 0 and
            // y 16, the very edges of the icon.
            arrowHead(cr, 5.5, 3, 0, -1); arrowHead(cr, 10.5, 13, 0, 1);
        }),
        icon([pi](cairo_t* cr) {  // link
            // Points are transformed when they are added and the path is not part of cairo's saved
            // state, so restoring before the stroke keeps the turned links. The two overlap by 1
            // unit in the middle.
            cairo_save(cr); cairo_translate(cr, 8, 8); cairo_rotate(cr, -pi / 4);
            roundRect(cr, -6.5, -2.5, 7, 5, 2.5); roundRect(cr, -0.5, -2.5, 7, 5, 2.5);
            cairo_restore(cr); cairo_stroke(cr);
        }),
        icon([](cairo_t* cr) {  // freeze
            for (int i = 0; i < 3; ++i) {
                // Three lines through the centre, 60 degrees apart, make six arms. Each arm forks
                // at radius 4 into two barbs 2 units long, 45 degrees to either side of the arm's
                // own direction.
                const Point a = polar(8, 8, 6, 90 + i * 60.0), b = polar(8, 8, 6, 270 + i * 60.0);
                line(cr, a.x, a.y, b.x, b.y);
                for (double end : {90 + i * 60.0, 270 + i * 60.0}) {
                    const Point m = polar(8, 8, 4, end);
                    const Point l = polar(m.x, m.y, 2, end + 45), r = polar(m.x, m.y, 2, end - 45);
                    line(cr, m.x, m.y, l.x, l.y);
                    line(cr, m.x, m.y, r.x, r.y);
                }
            }
            cairo_stroke(cr);
        }),
    };
}

// Stroke letters for the A/B pictures and the wordmark (no font files:
// the same strokes on every machine).
void letterA(cairo_t* cr, double x, double y, double w, double h) {
    // Only adds to the path; the caller sets the pen and strokes. At 62 % of the height the legs
    // are at 0.19 and 0.81 of the width, so the bar from 0.22 to 0.78 ends just inside them.
    cairo_move_to(cr, x, y + h); cairo_line_to(cr, x + w / 2, y); cairo_line_to(cr, x + w, y + h);
    line(cr, x + w * 0.22, y + h * 0.62, x + w * 0.78, y + h * 0.62);
}
// Only adds to the path, like letterA. The bowls are half circles of radius h / 4, so the letter's
// reach depends on h as well as w: for w 5.5 and h 8 the upper bowl ends at 3.025 + 2 = 5.025 and
// the lower one at 4.75.
void letterB(cairo_t* cr, double x, double y, double w, double h) {
    const double pi = std::numbers::pi;
    cairo_move_to(cr, x, y); cairo_line_to(cr, x, y + h);
    cairo_move_to(cr, x, y); cairo_line_to(cr, x + w * 0.55, y);
    cairo_arc(cr, x + w * 0.55, y + h * 0.25, h * 0.25, -pi / 2, pi / 2);
    cairo_line_to(cr, x, y + h / 2);
    cairo_move_to(cr, x, y + h / 2); cairo_line_to(cr, x + w * 0.5, y + h / 2);
    cairo_arc(cr, x + w * 0.5, y + h * 0.75, h * 0.25, -pi / 2, pi / 2);
    cairo_line_to(cr, x, y + h);
}

// Both directions use the same letters and shaft; just the places of the letters and the side of
// the head change. The shaft is stroked before arrowHead, whose fill would otherwise take in its
// path.
ImageSpec copyPicture(bool aToB) {
    return picture(24, 16, [aToB](cairo_t* cr) {
        cairo_set_line_width(cr, 1.4);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        shade(cr, 255);
        letterA(cr, aToB ? 1.5 : 16.5, 4, 6, 8);
        letterB(cr, aToB ? 17 : 2, 4, 5.5, 8);
        cairo_stroke(cr);
        line(cr, 9.5, 8, 14.5, 8);
        cairo_stroke(cr);
        arrowHead(cr, aToB ? 15 : 9, 8, aToB ? 1 : -1, 0);
    });
}

// ---- Knobs --------------------------------------------------------------

// Knob colour slots: 0 body, 1 indicator, 2 pointer colour, 3 scale text,
// 4 hover glow.
constexpr std::int32_t kSlotBody = 0, kSlotIndicator = 1, kSlotPointer = 2, kSlotScale = 3, kSlotGlow = 4;

// Starts a square image with one layer; buildKnob1 pushes further layers onto the result. The
// margin is for drawings that reach beyond the square.
ImageSpec knobImage(double size, LayerSpec layer, double margin = 0) { return ImageSpec{size, size, {std::move(layer)}, margin}; }

// Takes a plain function pointer, so a lambda passed here cannot capture and gets the index and
// count as arguments. Strips that run from one end to the other divide by count - 1, so that the
// last frame lands on 1, and need at least two frames. Strips that repeat stop one step short of
// their first frame instead.
Images frames(std::int32_t count, ImageSpec (*frame)(std::int32_t index, std::int32_t count)) {
    Images images;
    for (std::int32_t i = 0; i < count; ++i) images.push_back(frame(i, count));
    return images;
}

// One frame of a knob's pointer: a round-capped radial stroke from `inner`
// to `outer` at the knob's position `t` (0 to 1).
ImageSpec pointerImage(double size, double t, double inner, double outer, double width) {
    // The round caps add half the width at both ends: a stroke from 4 to 12 that is 2.6 wide
    // covers 2.7 to 13.3.
    const double c = size / 2;
    return knobImage(size, shadeLayer(kSlotIndicator, [=](cairo_t* cr) {
        const Point p0 = polar(c, c, inner, knobAngle(t)), p1 = polar(c, c, outer, knobAngle(t));
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        shade(cr, 255);
        line(cr, p0.x, p0.y, p1.x, p1.y);
        cairo_stroke(cr);
    }));
}


// Declared ahead because buildKnob1 needs it and its body stands further down with the other
// shadows.
ImageSpec knobShadow(double size);

// A plain strip: frame i of "Knob" is the knob turned to i / 127, its body
// (layer 0, grip dots turning with it) under its pointer (layer 1). The
// first frame carries the scale as a third layer, drawn over every frame,
// and image 200 is the drop shadow under them all.
void buildKnob1(CImageSet& set) {
    constexpr double kSize = 48, c = 24;
    constexpr std::int32_t kFrames = 128;
    SetBuilder b(set);
    std::vector<ImageSpec> strip;
    for (std::int32_t i = 0; i < kFrames; ++i) {
        // Dividing by 127 gives 0 for frame 0 and exactly 1 for frame 127.
        const double t = double(i) / (kFrames - 1);
        ImageSpec frame = knobImage(kSize, shadeLayer(kSlotBody, [t](cairo_t* cr) {
            circle(cr, c, c, 16);
            shadeGradient(cr, c - 16, c + 16, 240, 170);
            cairo_fill(cr);
            // The body's fill has already cleared its path, so the new shade reaches just the
            // twelve dots, which are 30 degrees apart and filled together.
            shade(cr, 120);
            for (int k = 0; k < 12; ++k) {
                const Point p = polar(c, c, 13.5, knobAngle(t) + 30.0 * k);
                circle(cr, p.x, p.y, 0.9);
            }
            cairo_fill(cr);
        }, 210));
        // Takes just the layer out of pointerImage's result. It comes with the indicator slot, so
        // the next line moves it to the pointer slot.
        frame.layers.push_back(pointerImage(kSize, t, 4, 12, 2.6).layers[0]);
        frame.layers.back().colorSlot = kSlotPointer;
        strip.push_back(std::move(frame));
    }
    // Added after the loop, so that it lands on top of frame 0's body and pointer. The marks stand
    // at every tenth of the sweep; k % 5 is 0 for marks 0, 5 and 10, which makes them longer (to
    // 23 instead of 21.5).
    strip[0].layers.push_back(shadeLayer(kSlotScale, [](cairo_t* cr) {
        cairo_set_line_width(cr, 1.2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        shade(cr, 255);
        for (int k = 0; k <= 10; ++k) {
            const Point p0 = polar(c, c, 19.5, knobAngle(k / 10.0)), p1 = polar(c, c, k % 5 ? 21.5 : 23, knobAngle(k / 10.0));
            line(cr, p0.x, p0.y, p1.x, p1.y);
        }
        cairo_stroke(cr);
    }));
    // The strip has to come before image 200. It takes ids 0 to 127 now; after imageAt(200) the
    // next free id would be 201 and the strip would start there.
    b.range("Knob", strip);
    b.rangeAt("Shadow", 200, 1);
    b.imageAt(200, knobShadow(kSize));
}

void buildKnob3(CImageSet& set) {
    // These are constexpr, so the lambdas below can use them without a capture, which the ones
    // passed to `frames` could not have. The calls give BG id 0, Base 1 to 10, LED 11 to 146,
    // Indicator 147 to 282, and then one id each up to HairlineZero at 286.
    constexpr double kSize = 56, c = 28;
    SetBuilder b(set);
    // Image 0: the track of the sweep and the body's rim, under everything.
    b.range("BG", {knobImage(kSize, shadeLayer(kSlotBody, [](cairo_t* cr) {
        // The track has radius 24, the same as the path of the LED dots, so a lit dot always sits
        // on it. The disc of radius 19.5 shows as a rim 1.5 wide around the body of radius 18.
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        shade(cr, 70);
        sweepArc(cr, c, c, 24, 0, 1);
        cairo_stroke(cr);
        circle(cr, c, c, 19.5);
        shade(cr, 40);
        cairo_fill(cr);
    }))});
    // The grip ridges repeat every 10 degrees: frame k is turned k degrees.
    b.range("Base", frames(10, [](std::int32_t k, std::int32_t) {
        // A tenth step would look just like frame 0, so ten frames are enough to turn without end.
        // The ridges move but the gradient does not, which keeps the light on the body still.
        return knobImage(kSize, shadeLayer(kSlotBody, [k](cairo_t* cr) {
            circle(cr, c, c, 18);
            shadeGradient(cr, c - 18, c + 18, 235, 175);
            cairo_fill(cr);
            cairo_set_line_width(cr, 0.9);
            shade(cr, 140);
            for (int i = 0; i < 36; ++i) {
                const double a = i * 10.0 - k;
                const Point p0 = polar(c, c, 15.5, a), p1 = polar(c, c, 18, a);
                line(cr, p0.x, p0.y, p1.x, p1.y);
            }
            cairo_stroke(cr);
        }, 210));
    }));
    b.range("LED", frames(136, [](std::int32_t i, std::int32_t n) {
        // LED and Indicator have the same number of frames, so one index stands for the same
        // position in both. Changing one count means changing the other.
        const double t = double(i) / (n - 1);
        return knobImage(kSize, shadeLayer(kSlotPointer, [t](cairo_t* cr) {
            const Point p = polar(c, c, 24, knobAngle(t));
            circle(cr, p.x, p.y, 2.2);
            shade(cr, 255);
            cairo_fill(cr);
        }));
    }));
    b.range("Indicator", frames(136, [](std::int32_t i, std::int32_t n) {
        return pointerImage(kSize, double(i) / (n - 1), 6, 14, 2.4);
    }));
    // The ring covers radius 18.45 to 19.95 and so lies just outside the body.
    b.range("Color", {knobImage(kSize, shadeLayer(kSlotPointer, [](cairo_t* cr) {
        cairo_set_line_width(cr, 1.5);
        circle(cr, c, c, 19.2);
        shade(cr, 255);
        cairo_stroke(cr);
    }))});
    // The 4-wide stroke covers radius 18 to 22, and this is the one image of the set with a
    // margin, to give the glow room.
    b.range("ColorHover", {knobImage(kSize, LayerSpec{1, kSlotGlow, [](cairo_t* cr) {
        cairo_set_line_width(cr, 4);
        circle(cr, c, c, 20);
        shade(cr, 255, 0.8);
        cairo_stroke(cr);
    }, 255, 2.0}, 4)});
    b.range("Hairlines", {knobImage(kSize, shadeLayer(kSlotScale, [](cairo_t* cr) {
        cairo_set_line_width(cr, 1);
        shade(cr, 255);
        for (int i = 0; i <= 10; ++i) {
            // The marks end at 28, exactly half the image size. The line cap is left at cairo's
            // default, which adds nothing beyond the end point, so they stay inside the image.
            const Point p0 = polar(c, c, 26.5, knobAngle(i / 10.0)), p1 = polar(c, c, 28, knobAngle(i / 10.0));
            line(cr, p0.x, p0.y, p1.x, p1.y);
        }
        cairo_stroke(cr);
    }))});
    // Drawn at the zero mark's offset from the knob's corner: a dot at the
    // image's centre lands on the ring.
    b.range("HairlineZero", {knobImage(kSize, shadeLayer(kSlotScale, [](cairo_t* cr) {
        circle(cr, c, c, 1.6);
        shade(cr, 255);
        cairo_fill(cr);
    }))});
}

void buildKnob4(CImageSet& set) {
    // KnobStatic gets id 0, KnobStaticColor 1, KnobPointer 2 to 101, KnobTeeth 102 to 109 and
    // KnobLight 110 to 209.
    constexpr double kSize = 36, c = 18;
    SetBuilder b(set);
    b.range("KnobStatic", {knobImage(kSize, shadeLayer(kSlotBody, [](cairo_t* cr) {
        circle(cr, c, c, 13.5);
        shadeGradient(cr, c - 13.5, c + 13.5, 240, 180);
        cairo_fill(cr);
        // A half-transparent line from radius 12.5 to 13.5, flush with the edge of the disc.
        circle(cr, c, c, 13);
        cairo_set_line_width(cr, 1);
        shade(cr, 255, 0.5);
        cairo_stroke(cr);
    }, 210))});
    b.range("KnobStaticColor", {knobImage(kSize, shadeLayer(kSlotPointer, [](cairo_t* cr) {
        circle(cr, c, c, 14.5);
        cairo_set_line_width(cr, 1.2);
        shade(cr, 255);
        cairo_stroke(cr);
    }))});
    b.range("KnobPointer", frames(100, [](std::int32_t i, std::int32_t n) {
        return pointerImage(kSize, double(i) / (n - 1), 4, 11, 2);
    }));
    // 24 teeth, 15 degrees apart; the 8 frames step through one period.
    b.range("KnobTeeth", frames(8, [](std::int32_t k, std::int32_t n) {
        // Each frame turns by 15 / 8 = 1.875 degrees. Frame 7 stands at 13.125, and the next step
        // would be a full 15, which is frame 0 again.
        const double turn = 15.0 * k / n;
        return knobImage(kSize, shadeLayer(kSlotBody, [turn](cairo_t* cr) {
            shade(cr, 150);
            for (int i = 0; i < 24; ++i) {
                const double a = i * 15.0 - turn;
                // A tooth spans 6 degrees at its foot and 4 at its tip, so it narrows outwards.
                // All 24 are gathered in one path and filled together after the loop.
                const Point p0 = polar(c, c, 15.5, a - 3), p1 = polar(c, c, 17.5, a - 2);
                const Point p2 = polar(c, c, 17.5, a + 2), p3 = polar(c, c, 15.5, a + 3);
                cairo_move_to(cr, p0.x, p0.y);
                cairo_line_to(cr, p1.x, p1.y);
                cairo_line_to(cr, p2.x, p2.y);
                cairo_line_to(cr, p3.x, p3.y);
                cairo_close_path(cr);
            }
            cairo_fill(cr);
        }));
    }));
    b.range("KnobLight", frames(100, [](std::int32_t i, std::int32_t n) {
        // The count matches KnobPointer's, so the light and the pointer agree at the same index.
        const double t = double(i) / (n - 1);
        return knobImage(kSize, LayerSpec{1, kSlotPointer, [t](cairo_t* cr) {
            const Point p = polar(c, c, 12.5, knobAngle(t));
            circle(cr, p.x, p.y, 1.8);
            shade(cr, 255);
            cairo_fill(cr);
        }, 255, 0.5});
    }));
}

// Scale rings the knob labels sit on: 252 degrees of dots around the knob.
ImageSpec scaleRing(double size, double radius, std::int32_t dots, double dot) {
    // The first dot is at 216 degrees and the last at 216 - 252 = -36, with both ends included: 11
    // dots stand 25.2 degrees apart, 7 dots 42. At least two dots are needed, since the step
    // divides by dots - 1.
    return picture(size, size, [=](cairo_t* cr) {
        shade(cr, 255);
        for (std::int32_t i = 0; i < dots; ++i) {
            const Point p = polar(size / 2, size / 2, radius, 216.0 - 252.0 * i / (dots - 1));
            circle(cr, p.x, p.y, dot);
        }
        cairo_fill(cr);
    }, kSlotScale);
}

// ---- Textures -------------------------------------------------------------

// A deterministic noise tile: shades around `level`, opaque.
ImageSpec noiseTile(double size, double level, double spread, std::uint32_t seed) {
    return picture(size, size, [=](cairo_t* cr) {
        // The state starts from the seed inside the lambda, so drawing the tile again gives the
        // same noise. It advances once per cell, row by row, so a change to the loops changes the
        // pattern.
        std::uint32_t state = seed;
        // One cell is 1 / kDensity units wide, so the scale below lets the loops count in whole
        // cells while the tile still covers size × size units.
        const int cells = static_cast<int>(size * kDensity);
        cairo_save(cr);
        cairo_scale(cr, 1 / kDensity, 1 / kDensity);
        for (int y = 0; y < cells; ++y) {
            for (int x = 0; x < cells; ++x) {
                state = state * 1664525u + 1013904223u;
                // Unsigned overflow wraps and is part of the generator. The lowest bits of such a
                // sequence repeat after few steps, so the 16 bits above the lowest eight are used,
                // scaled to 0 to 1.
                const double r = ((state >> 8) & 0xFFFF) / 65535.0;
                // Shades reach half of `spread` to either side: level 247 with spread 16 gives 239
                // to 255. Keep level + spread / 2 at or below 255.
                shade(cr, std::round(level + (r - 0.5) * spread));
                cairo_rectangle(cr, x, y, 1, 1);
                cairo_fill(cr);
            }
        }
        cairo_restore(cr);
    });
}

// ---- Sets ---------------------------------------------------------------

void buildButton(CImageSet& set) {
    // The five states take nine ids each (0 to 44), then Color, Swatch, IconCMD, HR, DynListArrow
    // and DynListCircle take 45 to 50, and the icons start at 51.
    SetBuilder b(set);
    PanelLook look;
    look.radius = 4;
    look.borderAlpha = 0.35;
    struct State { const char* name; double top, bottom, inner; };
    // Pushed looks sunken because it is darker at the top than at the bottom, the other way round
    // from Normal, and has an inner shadow. Every pass sets all three values, so that shadow does
    // not carry over to Active.
    for (const State& s : {State{"Normal", 200, 185, 0}, State{"Hover", 225, 210, 0}, State{"Pushed", 165, 175, 0.35},
                           State{"Active", 255, 240, 0}, State{"ActiveHover", 255, 255, 0}}) {
        look.fillTop = s.top;
        look.fillBottom = s.bottom;
        look.inner = s.inner;
        b.frameRange(s.name, panelFrame(look));
    }
    b.range("Color", {picture(10, 10, [](cairo_t* cr) { roundRect(cr, 0.5, 0.5, 9, 9, 2); shade(cr, 255); cairo_fill(cr); })});
    // A colour's swatch in a list: the fill, and a ring of slot 1 (the
    // list's text colour) so that it shows on a background of its colour.
    b.range("Swatch", {ImageSpec{10, 10,
                                 {shadeLayer(0, [](cairo_t* cr) {
                                      // The fill starts at 1.5 and the ring below ends at 1, which
                                      // leaves a clear gap of half a unit between the two.
                                      roundRect(cr, 1.5, 1.5, 7, 7, 1.5);
                                      shade(cr, 255);
                                      cairo_fill(cr);
                                  }),
                                  shadeLayer(1, [](cairo_t* cr) {
                                      cairo_set_line_width(cr, 1);
                                      roundRect(cr, 0.5, 0.5, 9, 9, 2);
                                      shade(cr, 255);
                                      cairo_stroke(cr);
                                  })},
                                 0}});
    b.range("IconCMD", {icon([](cairo_t* cr) {
        const double pi = std::numbers::pi;
        cairo_rectangle(cr, 6, 6, 4, 4);
        cairo_arc_negative(cr, 4.5, 4.5, 1.5, 0, pi / 2);
        cairo_stroke(cr);
        for (Point p : {Point{4.5, 4.5}, Point{11.5, 4.5}, Point{4.5, 11.5}, Point{11.5, 11.5}}) {
            circle(cr, p.x, p.y, 1.6);
            cairo_stroke(cr);
        }
    })});
    // The line is the middle one of five rows, with two empty rows above and below.
    b.range("HR", {picture(64, 5, [](cairo_t* cr) { cairo_rectangle(cr, 0, 2, 64, 1); shade(cr, 255); cairo_fill(cr); })});
    b.range("DynListArrow", {picture(8, 8, [](cairo_t* cr) {
        cairo_move_to(cr, 2.5, 1.5); cairo_line_to(cr, 6.5, 4); cairo_line_to(cr, 2.5, 6.5); cairo_close_path(cr);
        shade(cr, 255); cairo_fill(cr);
    })});
    b.range("DynListCircle", {picture(8, 8, [](cairo_t* cr) { circle(cr, 4, 4, 2.2); shade(cr, 255); cairo_fill(cr); })});
    b.range("Icons", buttonIcons());
}

void buildButtonAB(CImageSet& set) {
    SetBuilder b(set);
    PanelLook look;
    look.radius = 3;
    look.corner = 5;
    look.borderAlpha = 0.3;
    // Unlike in buildButton, Pushed is the lightest state here, not the darkest. Nine images per
    // state put CopyAB at id 27 and CopyBA at 28.
    for (auto [name, top, bottom] : {std::tuple{"Normal", 200.0, 185.0}, {"Hover", 225.0, 210.0}, {"Pushed", 255.0, 245.0}}) {
        look.fillTop = top;
        look.fillBottom = bottom;
        b.frameRange(name, panelFrame(look));
    }
    b.range("CopyAB", {copyPicture(true)});
    b.range("CopyBA", {copyPicture(false)});
}

ImageSpec checkImage(bool on, bool hover) {
    return ImageSpec{14, 14, {
        shadeLayer(0, [on, hover](cairo_t* cr) {
            // Both states share one path: filled when on, outlined when off. Hover changes nothing
            // but the shade, from 215 to 255.
            roundRect(cr, 1.5, 1.5, 11, 11, 2.5);
            cairo_set_line_width(cr, 1.2);
            shade(cr, hover ? 255 : 215);
            if (on) {
                cairo_fill(cr);
            } else {
                cairo_stroke(cr);
            }
        }),
        shadeLayer(1, [on](cairo_t* cr) {
            // The layer is there even when it draws nothing, so the on and off images have the
            // same layers and slots.
            if (!on) return;
            cairo_set_line_width(cr, 1.8);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_move_to(cr, 4, 7.2); cairo_line_to(cr, 6.2, 9.5); cairo_line_to(cr, 10.2, 4.8);
            shade(cr, 255);
            cairo_stroke(cr);
        }),
    }, 0};
}

ImageSpec switchImage(bool on, bool hover) {
    return ImageSpec{28, 14, {
        shadeLayer(0, [on, hover](cairo_t* cr) {
            roundRect(cr, 1, 1.5, 26, 11, 5.5);
            // Hover lightens just the off track, from 120 to 150. An on track is 255 either way,
            // so the two on images are alike.
            shade(cr, on ? 255 : (hover ? 150 : 120));
            cairo_fill(cr);
        }),
        shadeLayer(1, [on](cairo_t* cr) {
            // The centres 7 and 21 are equally far from the ends of the 28-wide image.
            circle(cr, on ? 21 : 7, 7, 4.3);
            shade(cr, 255);
            cairo_fill(cr);
        }),
    }, 0};
}

// Each range holds off first and then on, so the state can be added to the range's first id.
void buildCheckbox(CImageSet& set) {
    SetBuilder b(set);
    b.range("Check", {checkImage(false, false), checkImage(true, false)});
    b.range("CheckHover", {checkImage(false, true), checkImage(true, true)});
    b.range("Switch", {switchImage(false, false), switchImage(true, false)});
    b.range("SwitchHover", {switchImage(false, true), switchImage(true, true)});
}

void buildColorPicker(CImageSet& set) {
    SetBuilder b(set);
    // Over the hue fill: white fades in to the left, black towards the bottom.
    b.range("Field", {ImageSpec{256, 256, {
        shadeLayer(0, [](cairo_t* cr) {
            // Together with the next layer this gives the colour at (x, y): hue mixed with white
            // by 1 - x / 256, then darkened by y / 256. Over red the middle of the field becomes
            // (1, 0.5, 0.5) and then (0.5, 0.25, 0.25). The top right corner keeps the pure hue
            // and the bottom row is black.
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 256, 0);
            cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
            cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
            cairo_set_source(cr, p);
            cairo_paint(cr);
            cairo_pattern_destroy(p);
        }, 255),
        LayerSpec{1, 1, [](cairo_t* cr) {
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 256);
            cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0);
            cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 1);
            cairo_set_source(cr, p);
            cairo_paint(cr);
            cairo_pattern_destroy(p);
        }, 255, 0},
    }, 0}});
    // Hue 1 (red) at the top down to hue 0 (red) at the bottom.
    b.range("Hue", {ImageSpec{16, 256, {colorLayer([](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 256);
        const double stops[7][3] = {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
        // Stop i sits at i / 6 of the height and stands for hue 1 - i / 6: magenta at 1/6, cyan in
        // the middle at y 128. Red is listed at both ends because the hue circle closes there.
        for (int i = 0; i < 7; ++i) cairo_pattern_add_color_stop_rgb(p, i / 6.0, stops[i][0], stops[i][1], stops[i][2]);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    })}, 0}});
    // Its centre is 15 units right of and below its corner.
    b.range("FieldMark", {ImageSpec{31, 31, {
        LayerSpec{1, 1, [](cairo_t* cr) {
            // The dark ring is twice as wide as the light one drawn over it at the same radius. It
            // covers 5 to 8 against 5.75 to 7.25, so a dark line shows on both sides and the mark
            // stands out on light and dark colours alike.
            circle(cr, 15.5, 15.5, 6.5);
            cairo_set_line_width(cr, 3);
            shade(cr, 0, 0.6);
            cairo_stroke(cr);
        }, 255, 0.5},
        shadeLayer(0, [](cairo_t* cr) {
            circle(cr, 15.5, 15.5, 6.5);
            cairo_set_line_width(cr, 1.5);
            shade(cr, 255);
            cairo_stroke(cr);
        }),
    }, 0}});
    b.range("HueMark", {ImageSpec{22, 7, {shadeLayer(0, [](cairo_t* cr) {
        roundRect(cr, 0.5, 0.5, 21, 6, 2);
        cairo_set_line_width(cr, 1.5);
        shade(cr, 255);
        cairo_stroke(cr);
    })}, 0}});
}

// The control surface's images at their fixed indices.
ImageSpec pointImage(bool anchor, std::int32_t mark, bool hidden, bool endPoint) {
    // Marks need the larger image. Their centre is at 11 and a dot's at 7, so lining the two up
    // takes an offset of 4 units.
    const double size = mark ? 22 : 14;
    return picture(size, size, [=](cairo_t* cr) {
        const double c = size / 2;
        const double pi = std::numbers::pi;
        if (anchor) {
            // Turns the drawing by 45 degrees about the image's centre, not its corner. It stays
            // in force for everything drawn below.
            cairo_translate(cr, c, c);
            cairo_rotate(cr, pi / 4);
            cairo_translate(cr, -c, -c);
        }
        auto outline = [&](double r) {
            // A turned square reaches r·√2 from the centre: keep it inside.
            if (anchor) r *= 0.78;
            // For r 9 the half side is 7.02, so even a sharp corner would reach 9.93, within the
            // 11 units from centre to edge.
            if (anchor) roundRect(cr, c - r, c - r, 2 * r, 2 * r, 1.5);
            else circle(cr, c, c, r);
        };
        // A mark is just the ring; it returns before the dot is drawn. So endPoint makes no
        // difference to marks, and images 410 and 420 look like 10 and 20.
        if (mark) {
            outline(mark == 1 ? 8 : 9);
            cairo_set_line_width(cr, mark == 1 ? 1.2 : 2);
            shade(cr, 255, hidden ? 0.5 : 1);
            cairo_stroke(cr);
            return;
        }
        outline(5.5);
        shade(cr, 255, hidden ? 0.45 : 1);
        cairo_fill(cr);
        outline(endPoint ? 2.5 : 2);
        shade(cr, endPoint ? 0 : 120);
        cairo_fill(cr);
    });
}

// Fills base to base + 5 with the thumb, the selected thumb, the start cap, the body tile, the end
// cap and the thumb's shadow. The pieces are measured along and across the track, and `oriented`
// swaps the two for a vertical slider, so a thumb is 18 × 10 there and 10 × 18 when horizontal.
void sliderImages(SetBuilder& b, std::int32_t base, bool vertical) {
    // Along the track: caps 4 long, the body an 8-long tile; across it 6.
    const double along = 10, across = 18;
    auto oriented = [vertical](double a, double c) { return vertical ? std::pair{c, a} : std::pair{a, c}; };
    auto thumb = [&](bool selected) {
        const std::pair<double, double> size = oriented(along, across);
        const double w = size.first;
        const double h = size.second;
        return ImageSpec{w, h, {shadeLayer(0, [w, h, selected](cairo_t* cr) {
            roundRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
            shadeGradient(cr, 0, h, selected ? 255 : 225, selected ? 245 : 195);
            // Keeps the path, so the outline follows the same shape. Its inset of 0.5 makes the
            // 1-wide line end at the image's edge.
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 1);
            shade(cr, 255, 0.6);
            cairo_stroke(cr);
        })}, 0};
    };
    auto trackPiece = [&](double length, int end) {
        const std::pair<double, double> size = oriented(length, 6.0);
        const double w = size.first;
        const double h = size.second;
        return ImageSpec{w, h, {shadeLayer(0, [=](cairo_t* cr) {
            // End pieces are round on their outer side only.
            const double r = 3;
            // A cap's shape runs 3 units past the inner side, so the rounding there falls outside
            // the image. A horizontal start cap 4 wide is drawn from 0 to 7 and its right-hand
            // curves begin at 4. The end cap runs from -3 to 4.
            if (end == 0) {
                cairo_rectangle(cr, 0, 0, w, h);
            } else if (vertical) {
                roundRect(cr, 0, end < 0 ? 0 : -r, w, h + r, r);
            } else {
                roundRect(cr, end < 0 ? 0 : -r, 0, w + r, h, r);
            }
            // The shape becomes the clip and the plain rectangle is filled through it, so nothing
            // is painted beyond the image's own area.
            cairo_save(cr);
            cairo_clip(cr);
            cairo_rectangle(cr, 0, 0, w, h);
            shade(cr, 90);
            cairo_fill(cr);
            cairo_restore(cr);
        }, 90)}, 0};
    };
    b.imageAt(base, thumb(false));
    b.imageAt(base + 1, thumb(true));
    b.imageAt(base + 2, trackPiece(4, -1));
    b.imageAt(base + 3, trackPiece(8, 0));
    b.imageAt(base + 4, trackPiece(4, 1));
    const std::pair<double, double> size = oriented(along, across);
    const double w = size.first;
    const double h = size.second;
    // The thumb's outline moved down by 1. Its bottom lies at h + 0.5, past the rectangle, and the
    // margin of 3 leaves room for that.
    b.imageAt(base + 5, ImageSpec{w, h, {coverLayer(0, [w, h](cairo_t* cr) {
        roundRect(cr, 0.5, 1.5, w - 1, h - 1, 3);
        shade(cr, 0, 0.6);
        cairo_fill(cr);
    }, 1.5)}, 3});
}

void buildCSurface(CImageSet& set) {
    SetBuilder b(set);
    // Point images, marks of marked (10) and current (20) points, anchors.
    b.imageAt(0, pointImage(false, 0, false, false));
    b.imageAt(10, pointImage(false, 1, false, false));
    b.imageAt(20, pointImage(false, 2, false, false));
    b.imageAt(30, pointImage(true, 0, false, false));
    b.imageAt(40, pointImage(true, 1, false, false));
    b.imageAt(70, pointImage(true, 2, false, false));
    // Rubber-band edges: dashes that repeat along the edge.
    b.imageAt(50, picture(8, 1, [](cairo_t* cr) { cairo_rectangle(cr, 0, 0, 4, 1); shade(cr, 255); cairo_fill(cr); }));
    b.imageAt(60, picture(1, 8, [](cairo_t* cr) { cairo_rectangle(cr, 0, 0, 1, 4); shade(cr, 255); cairo_fill(cr); }));
    sliderImages(b, 100, true);
    sliderImages(b, 200, false);
    // Band-hiding (+300) and end-point (+400) variants of the point and its marks.
    for (std::int32_t mark = 0; mark <= 2; ++mark) {
        // Gives 300, 310 and 320 for hidden points and 400, 410 and 420 for end points. Anchors
        // get no such variants.
        b.imageAt(300 + 10 * mark, pointImage(false, mark, true, false));
        b.imageAt(400 + 10 * mark, pointImage(false, mark, false, true));
    }
    // Spans every id in the set, gaps included: the highest is 420, so the count is 421. It has to
    // grow if a higher id is added. The ranges below name parts of the same span, since ranges may
    // overlap.
    b.rangeAt("Surface", 0, 421);
    b.rangeAt("Point", 0, 1);
    b.rangeAt("PointMarked", 10, 1);
    b.rangeAt("PointCurrent", 20, 1);
    b.rangeAt("Anchor", 30, 1);
    b.rangeAt("AnchorMarked", 40, 1);
    b.rangeAt("AnchorCurrent", 70, 1);
    b.rangeAt("BandEdgeH", 50, 1);
    b.rangeAt("BandEdgeV", 60, 1);
    b.rangeAt("SliderV", 100, 6);
    b.rangeAt("SliderH", 200, 6);
    b.rangeAt("PointHidden", 300, 1);
    b.rangeAt("PointMarkedHidden", 310, 1);
    b.rangeAt("PointCurrentHidden", 320, 1);
    b.rangeAt("PointEnd", 400, 1);
    b.rangeAt("PointMarkedEnd", 410, 1);
    b.rangeAt("PointCurrentEnd", 420, 1);
}

ImageSpec gridTile(double line) {
    return picture(32, 32, [line](cairo_t* cr) {
        // The strong lines lie on the last row and column, so each tile brings one of each and
        // neighbouring tiles do not double them.
        shade(cr, line, 0.5);
        cairo_rectangle(cr, 0, 31, 32, 1);
        cairo_rectangle(cr, 31, 0, 1, 31);
        cairo_fill(cr);
        shade(cr, line, 0.2);
        // The faint lines stop short of the strong ones, because this is a second fill and its 0.2
        // would add to their 0.5 where they met. With lines at 15 and 31 the spacing is an even 16
        // across tile borders.
        cairo_rectangle(cr, 0, 15, 31, 1);
        cairo_rectangle(cr, 15, 0, 1, 15);
        cairo_rectangle(cr, 15, 16, 1, 15);
        cairo_fill(cr);
    });
}

// The same value at the top and bottom makes the fill flat. The frame takes ids 0 to 8, the light
// grid 9 and the darker one 10.
void buildGraphBackground(CImageSet& set, double radius, double fill) {
    SetBuilder b(set);
    PanelLook look;
    look.corner = 6;
    look.radius = radius;
    look.fillTop = look.fillBottom = fill;
    look.borderAlpha = 0.5;
    look.border = 255;
    b.frameRange("GraphFrame", panelFrame(look));
    b.range("Grid", {gridTile(255), gridTile(120)});
}

// The spec keeps just a pointer to `centre`, so the image has to live until frameRange returns;
// makeFrame draws it there. The builder is local and starts at id 0, so this can be called once
// per set.
void singleFrame(CImageSet& set, const char* range, const PanelLook& look, const ImageSpec* centre = nullptr) {
    SetBuilder b(set);
    FrameSpec f = panelFrame(look);
    f.centre = centre;
    b.frameRange(range, f);
}

void buildEditbox(CImageSet& set) {
    SetBuilder b(set);
    PanelLook look;
    look.corner = 5;
    look.radius = 3;
    look.fillTop = look.fillBottom = 120;
    look.inner = 0.3;
    look.borderAlpha = 0.4;
    look.border = 200;
    b.frameRange("Normal", panelFrame(look));
    // Focus keeps the fill and inner shadow of Normal and changes the border alone, to full
    // strength and white.
    look.borderAlpha = 1;
    look.border = 255;
    b.frameRange("Focus", panelFrame(look));
}

void buildInstanceName(CImageSet& set) {
    SetBuilder b(set);
    PanelLook look;
    look.corner = 5;
    look.radius = 3;
    look.fillTop = look.fillBottom = 150;
    b.frameRange("Normal", panelFrame(look));
    look.fillTop = look.fillBottom = 185;
    b.frameRange("Hover", panelFrame(look));
    // `look` is carried from state to state, so Edit comes last: its border and inner shadow would
    // otherwise show up in the states built after it.
    look.fillTop = look.fillBottom = 110;
    look.borderAlpha = 1;
    look.inner = 0.3;
    b.frameRange("Edit", panelFrame(look));
}

void buildShadows(CImageSet& set, bool hard) {
    SetBuilder b(set);
    FrameSpec f;
    f.corner = hard ? 6 : 16;
    f.edge = 4;
    const double side = f.side();
    f.layers.push_back(coverLayer(0, [hard, side](cairo_t* cr) {
        // Both shapes sit 1 unit lower than centred. The hard one spans 2 to 14 across and 3 to 15
        // down in a square of 16; the soft one 8 to 28 and 9 to 29 in a square of 36. Their round
        // corners end within the corner pieces (6 and 16), so the edges can be stretched.
        if (hard) {
            roundRect(cr, 2, 3, side - 4, side - 4, 3);
            shade(cr, 0, 0.7);
        } else {
            roundRect(cr, 8, 9, side - 16, side - 16, 6);
            shade(cr, 0, 0.8);
        }
        cairo_fill(cr);
    }, hard ? 0.5 : 4));
    b.frameRange(hard ? "Hard" : "Soft", f);
}

// The radius and margin grow with the knob, but the drop of 2 units is the same for every size.
// For 48 the radius is 17.28, a little more than the body of 16 in buildKnob1, and the margin is
// 6.
ImageSpec knobShadow(double size) {
    return ImageSpec{size, size, {coverLayer(0, [size](cairo_t* cr) {
        circle(cr, size / 2, size / 2 + 2, size * 0.36);
        shade(cr, 0, 0.75);
        cairo_fill(cr);
    }, size / 14)}, size / 8};
}

void buildLogo(CImageSet& set) {
    SetBuilder b(set);
    // The wordmark in strokes: q u o r b e l.
    b.range("Logo", {ImageSpec{112, 32, {colorLayer([](cairo_t* cr) {
        const double pi = std::numbers::pi;
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 112, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 0xF0 / 255.0, 0xA0 / 255.0, 0x30 / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, 0xF0 / 255.0, 0x8A / 255.0, 0x24 / 255.0);
        cairo_set_source(cr, p);
        // The context holds its own reference to the pattern, so this one can be dropped before
        // the stroke uses it.
        cairo_pattern_destroy(p);
        cairo_set_line_width(cr, 2.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // `base` is the baseline and the round letters are 2r = 12 tall. The tall stems rise to y
        // 3 and the tail of the q goes down to 29, which leaves room for the round caps within 32.
        const double base = 22, r = 6;
        // The left edge of the current letter. A step of 17 is 12 for the letter and 5 for the
        // gap; the narrow r takes 12. The last letter therefore stands at 101, inside the width of
        // 112.
        double x = 4;
        circle(cr, x + r, base - r, r); line(cr, x + 2 * r, base - 2 * r, x + 2 * r, base + 7);  // q
        x += 17;
        // Going down from pi to 0 passes pi / 2, the lowest point, so this is the bowl of the u.
        // cairo_arc_negative first draws a line from the current point to its start, which makes
        // the left stem.
        cairo_move_to(cr, x, base - 2 * r); cairo_arc_negative(cr, x + r, base - r, r, pi, 0);
        cairo_line_to(cr, x + 2 * r, base - 2 * r); cairo_move_to(cr, x + 2 * r, base - r); cairo_line_to(cr, x + 2 * r, base);  // u
        x += 17;
        circle(cr, x + r, base - r, r);  // o
        x += 17;
        line(cr, x, base, x, base - 2 * r); cairo_move_to(cr, x, base - r); cairo_arc(cr, x + r, base - r, r, pi, 1.6 * pi);  // r
        x += 12;
        line(cr, x, base, x, base - 19); circle(cr, x + r, base - r, r);  // b
        x += 17;
        cairo_move_to(cr, x, base - r); cairo_line_to(cr, x + 2 * r, base - r);
        // Starts where the bar ends and goes the long way round, over the top and left, for 306
        // degrees. That leaves the opening of the e at the lower right.
        cairo_arc_negative(cr, x + r, base - r, r, 0, 0.3 * pi);  // e
        x += 17;
        line(cr, x, base, x, base - 19);  // l
        cairo_stroke(cr);
    })}, 0}});
}

// These looks set only what differs from PanelLook's defaults. This one has corner 8 and edge 8,
// so it is drawn 24 wide.
const PanelLook kTitle = [] { PanelLook k; k.corner = 8; k.edge = 8; k.radius = 6; k.fillTop = 255; k.fillBottom = 235; k.squareBottom = true; return k; }();
const PanelLook kPanel = [] { PanelLook k; k.corner = 8; k.edge = 8; k.radius = 6; k.fillTop = k.fillBottom = 255; k.borderAlpha = 0.12; return k; }();
const PanelLook kInset = [] { PanelLook k; k.corner = 6; k.radius = 4; k.fillTop = k.fillBottom = 170; k.inner = 0.45; k.borderAlpha = 0.15; return k; }();
// A radius equal to the corner is the largest that still leaves the edges straight.
const PanelLook kPill = [] { PanelLook k; k.corner = 8; k.radius = 8; k.fillTop = k.fillBottom = 255; return k; }();
const PanelLook kStatus = [] { PanelLook k; k.corner = 4; k.radius = 2; k.fillTop = k.fillBottom = 235; k.borderAlpha = 0.25; return k; }();
// The shadow room makes the cut corners 6 + 4 = 10 wide, and the drawn square 24.
const PanelLook kTooltip = [] { PanelLook k; k.corner = 6; k.radius = 4; k.fillTop = k.fillBottom = 255; k.borderAlpha = 0.3; k.shadow = 4; return k; }();
const PanelLook kWindow = [] { PanelLook k; k.corner = 8; k.radius = 6; k.fillTop = k.fillBottom = 255; k.borderAlpha = 0.25; k.shadow = 8; return k; }();
const PanelLook kMenu = [] { PanelLook k; k.corner = 6; k.radius = 4; k.fillTop = k.fillBottom = 255; k.borderAlpha = 0.2; return k; }();
const PanelLook kHighlight = [] { PanelLook k; k.corner = 4; k.radius = 3; k.fillTop = k.fillBottom = 255; return k; }();
const PanelLook kRulerLabel = [] { PanelLook k; k.corner = 4; k.radius = 3; k.fillTop = k.fillBottom = 255; return k; }();

// Thumb parts along the bar's axis (image 0 body tile, 1 end cap, 2 start
// cap, 3 end-edge and 4 start-edge markers), 8 across.
Images scrollerThumb(bool vertical) {
    // `kind` equals the image's place in the returned list. The edge markers, kinds 3 and 4, go
    // into colour slot 1, so they can be coloured apart from the thumb in slot 0.
    auto part = [vertical](double length, int kind) {
        const double w = vertical ? 8 : length, h = vertical ? length : 8;
        return ImageSpec{w, h, {shadeLayer(kind >= 3 ? 1 : 0, [=](cairo_t* cr) {
            const double r = 3;
            // The markers are 10 long with a bar of 2 at one end: 8 to 10 for the end edge, 0 to 2
            // for the start edge.
            if (kind >= 3) {
                // An edge marker: a bar across the thumb at its end.
                if (vertical) cairo_rectangle(cr, 1, kind == 3 ? h - 2 : 0, 6, 2);
                else cairo_rectangle(cr, kind == 3 ? w - 2 : 0, 1, 2, 6);
                shade(cr, 255);
                cairo_fill(cr);
                return;
            }
            if (kind == 0) {
                if (vertical) cairo_rectangle(cr, 1, 0, 6, h);
                else cairo_rectangle(cr, 0, 1, w, 6);
            } else {
                // As with the slider track, a cap's shape runs 3 units past its inner side. A
                // vertical end cap goes from -3 to 6, so just its lower corners look round.
                const bool end = kind == 1;
                if (vertical) roundRect(cr, 1, end ? -r : 0, 6, h + r, r);
                else roundRect(cr, end ? -r : 0, 1, w + r, 6, r);
                cairo_save(cr);
                cairo_clip(cr);
                cairo_rectangle(cr, 0, 0, w, h);
            }
            shade(cr, 230);
            cairo_fill(cr);
            // Only the caps saved the state to set a clip, so only they restore it; the two
            // conditions have to change together.
            if (kind != 0) cairo_restore(cr);
        }, 230)}, 0};
    };
    return {part(8, 0), part(6, 1), part(6, 2), part(10, 3), part(10, 4)};
}

// A slider of images: thumb, pressed thumb, pit start, middle, end, shadow.
Images sliderSet() {
    auto thumb = [](bool pressed) {
        return picture(12, 12, [pressed](cairo_t* cr) {
            circle(cr, 6, 6, 5.5);
            shadeGradient(cr, 0, 12, pressed ? 255 : 240, pressed ? 235 : 200);
            cairo_fill(cr);
        });
    };
    auto pit = [](double w, int end) {
        return picture(w, 12, [w, end](cairo_t* cr) {
            // The round ends on the inner side fall outside the image: a start piece 4 wide is
            // drawn from 0 to 6, and its far curve begins at 4.5.
            if (end == 0) cairo_rectangle(cr, 0, 4.5, w, 3);
            else roundRect(cr, end < 0 ? 0 : -2, 4.5, w + 2, 3, 1.5);
            shade(cr, 90);
            cairo_fill(cr);
        });
    };
    // The thumb's circle 1 unit lower; it ends at 12.5, so it needs the margin.
    ImageSpec shadow{12, 12, {coverLayer(0, [](cairo_t* cr) { circle(cr, 6, 7, 5.5); shade(cr, 0, 0.6); cairo_fill(cr); }, 1.0)}, 3};
    return {thumb(false), thumb(true), pit(4, -1), pit(8, 0), pit(4, 1), shadow};
}

void buildScroller(CImageSet& set) {
    // H takes ids 0 to 4, V 5 to 9 and Slider 10 to 15.
    SetBuilder b(set);
    b.range("H", scrollerThumb(false));
    b.range("V", scrollerThumb(true));
    b.range("Slider", sliderSet());
}

void buildRuler(CImageSet& set) {
    SetBuilder b(set);
    b.frameRange("Label", panelFrame(kRulerLabel));
    b.range("Marker", {picture(9, 6, [](cairo_t* cr) {
        cairo_move_to(cr, 0, 0); cairo_line_to(cr, 9, 0); cairo_line_to(cr, 4.5, 6); cairo_close_path(cr);
        shade(cr, 255); cairo_fill(cr);
    })});
}

// Made on the first call and kept until the program ends, so a FrameSpec can point to it. As a
// centre it makes image 8 a 64 × 64 tile, although the panel's own centre would be 8 × 8.
const ImageSpec& panelNoise() {
    static const ImageSpec tile = noiseTile(64, 247, 16, 0x51A7u);
    return tile;
}

}  // namespace

// The table is built once, on the first call, and the returned reference stays valid from then on.
// Range names have to be unique within one set, as the builder throws on a repeat, but different
// sets may share them.
const std::vector<SetDescription>& allSets() {
    static const std::vector<SetDescription> sets = {
        {"button", buildButton},
        {"buttonab", buildButtonAB},
        {"checkbox", buildCheckbox},
        {"colorpicker", buildColorPicker},
        {"csurface", buildCSurface},
        {"csurfacebg2", [](CImageSet& s) { buildGraphBackground(s, 4, 235); }},
        {"csurfacebg2b", [](CImageSet& s) { buildGraphBackground(s, 6, 200); }},
        {"editbox", buildEditbox},
        {"instancename", buildInstanceName},
        {"framedecor", [](CImageSet& s) { singleFrame(s, "Title", kTitle); }},
        {"framex1", [](CImageSet& s) { singleFrame(s, "Panel", kPanel, &panelNoise()); }},
        {"framex2", [](CImageSet& s) { singleFrame(s, "Inset", kInset); }},
        {"groupcaption", [](CImageSet& s) { singleFrame(s, "Caption", kPill); }},
        {"statusbar", [](CImageSet& s) { singleFrame(s, "Status", kStatus); }},
        {"multichange", [](CImageSet& s) { singleFrame(s, "Tooltip", kTooltip); }},
        {"knob1", buildKnob1},
        {"knob3", buildKnob3},
        {"knob4", buildKnob4},
        {"knoblabels", [](CImageSet& s) {
             SetBuilder b(s);
             b.range("Big", {scaleRing(80, 36, 11, 1.2)});
             b.range("Small", {scaleRing(48, 21, 7, 0.9)});
         }},
        {"popup", [](CImageSet& s) { singleFrame(s, "Window", kWindow); }},
        {"popup2", [](CImageSet& s) {
             // One builder serves both frames, so Menu gets ids 0 to 8 and Highlight 9 to 17. Two
             // calls of singleFrame would both start at 0.
             SetBuilder b(s);
             b.frameRange("Menu", panelFrame(kMenu));
             b.frameRange("Highlight", panelFrame(kHighlight));
         }},
        {"ruler", buildRuler},
        {"scroller", buildScroller},
        {"shadow", [](CImageSet& s) { buildShadows(s, false); }},
        {"shadowhard", [](CImageSet& s) { buildShadows(s, true); }},
        {"shadowknob", [](CImageSet& s) {
             // The sizes are those of buildKnob3 and buildKnob4, 56 and 36. The 48-unit knob
             // carries its shadow in its own set.
             SetBuilder b(s);
             b.range("Knob56", {knobShadow(56)});
             b.range("Knob36", {knobShadow(36)});
         }},
        {"texture", [](CImageSet& s) {
             SetBuilder b(s);
             // The shades run from 238 to 252 here and from 245 to 255 in the next tile, so
             // neither goes past white.
             b.range("Window", {noiseTile(128, 245, 14, 0x7E57u)});
             b.range("Panel", {noiseTile(128, 250, 10, 0x9A11u)});
         }},
        {"quorbel", buildLogo},
    };
    return sets;
}

}  // namespace qor::imagegen
