/*
 * Draws lines, shapes and text over pictures held in a Cairo surface and returns the result as an
 * 8-bit image. Place writes pixels straight into the surface memory; lines, curves and anchors
 * build a path on the shared Cairo context and hand it to StrokePath, which paints and clears it.
 * Text is laid out by Pango and released within the call. Later calls cover earlier ones, so
 * pictures go in before the marks on them. Finish reads the pixels back and leaves the canvas open
 * to more drawing.
 */
#include "Drawing.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace corvane::cli {

namespace {

// The type everything is set in; Debian's fonts-dejavu-core provides it, and
// Pango falls back to another sans face where it is missing.
constexpr const char* kFontFamily = "DejaVu Sans";

// Lines, arrow heads and text share this value so that their dark edges match; a quarter of the
// picture still shows through.
constexpr double kHaloAlpha = 0.75;

std::uint8_t Byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void SetColour(cairo_t* cr, const Rgb& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// A layout for one line of text at `size` pixels.
PangoLayout* MakeLayout(cairo_t* cr, const std::string& text, double size, bool bold) {
    // The caller owns the layout and must release it with g_object_unref.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFontFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size counts PANGO_SCALE units to the pixel, so the type does not change with the
    // font resolution as a size in points would.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The layout has taken its own copy of the description.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined with the line above, because a preprocessor without __has_feature
// could not parse the call.
#define CORVANE_LEAK_CHECKED 1
#endif
#endif

#if defined(CORVANE_LEAK_CHECKED)
// fontconfig keeps its font cache until the process ends and never frees it;
// that is not a leak of ours, and needs no note on every run.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

// Sizes below 1 are raised to 1, so even an empty picture gets a surface with memory behind it.
Canvas::Canvas(int width, int height, const Rgb& fill)
    : width_(std::max(1, width)), height_(std::max(1, height)) {
    // This format keeps a pixel in a 32-bit word whose top byte is unused, so there is no alpha to
    // premultiply.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cr_ = cairo_create(surface_);
    // A failed surface passes its error on to the context, so one check covers both. The
    // destructor does not run when a constructor throws, hence the release here.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        throw std::bad_alloc();
    }
    SetColour(cr_, fill);
    cairo_paint(cr_);
}

Canvas::Canvas(const Image& picture) : Canvas(picture.width, picture.height, Rgb{}) {
    Place(picture, 0, 0);
}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// Only the overlap is copied. A picture 100 wide placed at x0 = -10 on a canvas 50 wide fills
// columns 0 to 49 from its own columns 10 to 59. Samples are taken as 0 to 255 whatever the
// picture's depth, so convert other depths first.
void Canvas::Place(const Image& picture, int x0, int y0) {
    // Cairo must finish pending drawing before its memory is touched, and must be told afterwards,
    // by the mark_dirty below, that the pixels changed.
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = std::max(0, y0); y < std::min(height_, y0 + picture.height); ++y) {
        // Rows lie stride bytes apart, which may be more than four times the width; the product is
        // widened first so it cannot overflow an int.
        auto* row =
            reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = std::max(0, x0); x < std::min(width_, x0 + picture.width); ++x) {
            const float* p = picture.At(x - x0, y - y0);
            row[x] = (std::uint32_t{Byte(p[0])} << 16) | (std::uint32_t{Byte(p[1])} << 8) |
                     std::uint32_t{Byte(p[2])};
        }
    }
    cairo_surface_mark_dirty(surface_);
}

// Strokes the current path and clears it. The halo goes first and preserves the path, so the
// coloured line follows exactly the same course on top.
void Canvas::StrokePath(const Stroke& stroke) {
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    // Dashes scale with the line: a width of 2 gives 6 on and 5 off, though the round caps
    // lengthen what is seen to 8 and 3.
    const double dashes[] = {stroke.width * 3.0, stroke.width * 2.5};
    if (stroke.halo) {
        // The halo stays solid under a dashed line; being 2 wider, it shows one pixel on either
        // side.
        cairo_set_dash(cr_, nullptr, 0, 0.0);
        cairo_set_source_rgba(cr_, 0.0, 0.0, 0.0, kHaloAlpha);
        cairo_set_line_width(cr_, stroke.width + 2.0);
        cairo_stroke_preserve(cr_);
    }
    cairo_set_dash(cr_, stroke.dashed ? dashes : nullptr, stroke.dashed ? 2 : 0, 0.0);
    SetColour(cr_, stroke.colour);
    cairo_set_line_width(cr_, stroke.width);
    cairo_stroke(cr_);
    // The dash pattern stays in the context, and the arrow head and text edges are stroked without
    // setting one.
    cairo_set_dash(cr_, nullptr, 0, 0.0);
}

void Canvas::Lines(const std::vector<Point2>& points, bool closed, const Stroke& stroke) {
    if (points.empty()) return;
    cairo_new_path(cr_);
    cairo_move_to(cr_, points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
    if (closed) cairo_close_path(cr_);
    StrokePath(stroke);
}

void Canvas::Curve(const std::vector<CurveVertex>& vertices, bool closed, const Stroke& stroke) {
    if (vertices.empty()) return;
    cairo_new_path(cr_);
    cairo_move_to(cr_, vertices.front().at.x, vertices.front().at.y);
    const std::size_t n = vertices.size();
    // A segment joins vertex i to the next one. Four vertices give three segments when open; when
    // closed there is a fourth, and the modulo leads it back to vertex 0.
    for (std::size_t i = 0; i + (closed ? 0 : 1) < n; ++i) {
        const CurveVertex& a = vertices[i];
        const CurveVertex& b = vertices[(i + 1) % n];
        cairo_curve_to(cr_, a.out.x, a.out.y, b.in.x, b.in.y, b.at.x, b.at.y);
    }
    // The curve is already back at its start; closing makes a join there instead of two loose
    // ends.
    if (closed) cairo_close_path(cr_);
    StrokePath(stroke);
}

void Canvas::Arrow(Point2 from, Point2 to, const Stroke& stroke) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    // Also keeps the divisions below away from zero.
    if (length < 1.0) return;
    const double ux = dx / length;
    const double uy = dy / length;
    // The head is five line widths long but at most half the arrow: at width 2, a length of 100
    // gives 10 and a length of 12 gives 6.
    const double head = std::min(length * 0.5, stroke.width * 5.0);
    const Point2 base{to.x - ux * head, to.y - uy * head};
    // (-uy, ux) is the direction turned by a right angle, so the two corners lie 0.55 head lengths
    // to either side of the shaft.
    const Point2 left{base.x - uy * head * 0.55, base.y + ux * head * 0.55};
    const Point2 right{base.x + uy * head * 0.55, base.y - ux * head * 0.55};
    // The shaft ends at the base of the head, so its round cap does not blunt the tip.
    Lines({from, base}, false, stroke);
    cairo_new_path(cr_);
    cairo_move_to(cr_, to.x, to.y);
    cairo_line_to(cr_, left.x, left.y);
    cairo_line_to(cr_, right.x, right.y);
    cairo_close_path(cr_);
    if (stroke.halo) {
        cairo_set_source_rgba(cr_, 0.0, 0.0, 0.0, kHaloAlpha);
        cairo_set_line_width(cr_, 2.0);
        cairo_stroke_preserve(cr_);
    }
    SetColour(cr_, stroke.colour);
    cairo_fill(cr_);
}

void Canvas::Anchor(Point2 at, const Stroke& stroke) {
    const double r = stroke.width * 3.0;
    cairo_new_path(cr_);
    cairo_arc(cr_, at.x, at.y, r, 0.0, 2.0 * M_PI);
    cairo_move_to(cr_, at.x - r * 1.8, at.y);
    cairo_line_to(cr_, at.x + r * 1.8, at.y);
    cairo_move_to(cr_, at.x, at.y - r * 1.8);
    cairo_line_to(cr_, at.x, at.y + r * 1.8);
    // The mark is small, so it is drawn solid even in a dashed style.
    Stroke solid = stroke;
    solid.dashed = false;
    StrokePath(solid);
}

double Canvas::Text(double x, double y, const std::string& text, double size, const Rgb& colour,
                    Align align, bool bold, bool halo) {
    PangoLayout* layout = MakeLayout(cr_, text, size, bold);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Text 40 pixels wide at x = 100 starts at 100, 80 or 60 for left, centre and right.
    const double left = align == Align::kLeft ? x : align == Align::kCentre ? x - w / 2.0 : x - w;
    cairo_new_path(cr_);
    cairo_move_to(cr_, left, y);
    if (halo) {
        pango_cairo_layout_path(cr_, layout);
        cairo_set_source_rgba(cr_, 0.0, 0.0, 0.0, kHaloAlpha);
        // The stroke is centred on the glyph outlines and the fill then covers its inner half:
        // size 24 gives a stroke of 4, of which 2 pixels show.
        cairo_set_line_width(cr_, std::max(2.0, size / 6.0));
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr_);
        // Stroking cleared the path and the current point with it, and Pango draws the layout from
        // that point.
        cairo_move_to(cr_, left, y);
    }
    SetColour(cr_, colour);
    pango_cairo_show_layout(cr_, layout);
    g_object_unref(layout);
    return w;
}

// Uses the same layout as Text, so the widths agree; neither counts the halo.
Point2 Canvas::MeasureText(const std::string& text, double size, bool bold) const {
    PangoLayout* layout = MakeLayout(cr_, text, size, bold);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {static_cast<double>(w), static_cast<double>(h)};
}

Image Canvas::Finish() const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    Image out(width_, height_, Depth::k8);
    for (int y = 0; y < height_; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            float* p = out.At(x, y);
            p[0] = static_cast<float>((row[x] >> 16) & 0xFF);
            p[1] = static_cast<float>((row[x] >> 8) & 0xFF);
            p[2] = static_cast<float>(row[x] & 0xFF);
            // The surface stores no alpha, so the picture is made opaque here.
            p[3] = 255.0f;
        }
    }
    return out;
}

}  // namespace corvane::cli
