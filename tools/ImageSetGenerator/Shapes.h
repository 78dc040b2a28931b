#pragma once
// Drawing helpers of the set descriptions, in base pixels (the canvas
// scales to the density). Depth-2 layers are drawn in grey: the level is
// the ramp index (255 the colour itself, 0 its dark end).
#include <cairo.h>

#include <cmath>
#include <numbers>

#include "Canvas.h"

namespace qor::imagegen {

inline void shade(cairo_t* cr, double level, double alpha = 1.0) {
    cairo_set_source_rgba(cr, level / 255.0, level / 255.0, level / 255.0, alpha);
}

// A vertical grey gradient from `top` at y0 to `bottom` at y1.
inline void shadeGradient(cairo_t* cr, double y0, double y1, double top, double bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, top / 255.0, top / 255.0, top / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom / 255.0, bottom / 255.0, bottom / 255.0);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

inline void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::fmin(r, std::fmin(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
}

inline void circle(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
}

// The point at `degrees` counter-clockwise from the right, y pointing up.
struct Point {
    double x, y;
};
inline Point polar(double cx, double cy, double r, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {cx + r * std::cos(a), cy - r * std::sin(a)};
}

// A knob's sweep: normalized 0 at 225°, 1 at -45°.
inline double knobAngle(double t) { return 225.0 - 270.0 * t; }

// An arc along the knob sweep from t0 to t1 (cairo turns clockwise on screen).
inline void sweepArc(cairo_t* cr, double cx, double cy, double r, double t0, double t1) {
    const double a0 = -knobAngle(t0) * std::numbers::pi / 180.0;
    const double a1 = -knobAngle(t1) * std::numbers::pi / 180.0;
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, a0, a1);
}

inline void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

inline LayerSpec shadeLayer(std::int32_t slot, DrawFn draw, std::int32_t representative = -1) {
    return LayerSpec{2, slot, std::move(draw), representative, 0};
}
inline LayerSpec coverLayer(std::int32_t slot, DrawFn draw, double blur = 0) {
    return LayerSpec{1, slot, std::move(draw), 255, blur};
}
inline LayerSpec colorLayer(DrawFn draw) { return LayerSpec{4, 0, std::move(draw), 255, 0}; }

}  // namespace qor::imagegen
