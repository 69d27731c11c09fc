// Drawing on pictures people look at (the contact sheet, the annotated
// pictures): antialiased lines with Cairo, real type with Pango. The pixels
// of frames are only ever copied in; what is drawn here is marks and words.
#pragma once

#include <string>
#include <vector>

#include "Image.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace corvane::cli {

struct Rgb {
    double r = 0.0, g = 0.0, b = 0.0;  // 0 to 1
};

struct Point2 {
    double x = 0.0;
    double y = 0.0;
};

struct Stroke {
    Rgb colour;
    double width = 2.0;
    bool dashed = false;
    bool halo = true;  // a dark edge under the line, so it shows on any picture
};

enum class Align { kLeft, kCentre, kRight };

class Canvas {
  public:
    // A blank canvas filled with one colour.
    Canvas(int width, int height, const Rgb& fill);
    // A canvas holding an opaque 8-bit picture (alpha is ignored).
    explicit Canvas(const Image& picture);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Copies an opaque 8-bit picture in with its top-left corner at (x, y).
    void Place(const Image& picture, int x, int y);

    // A line through the points; a closed one returns to the first.
    void Lines(const std::vector<Point2>& points, bool closed, const Stroke& stroke);
    // A cubic Bezier path: for each vertex, its position and the control
    // points on either side (absolute), as a mask is drawn in the host.
    struct CurveVertex {
        Point2 at, in, out;
    };
    void Curve(const std::vector<CurveVertex>& vertices, bool closed, const Stroke& stroke);
    // A line from `from` to `to` with a head at `to`.
    void Arrow(Point2 from, Point2 to, const Stroke& stroke);
    // A small circle with a cross through it, as the host marks an anchor.
    void Anchor(Point2 at, const Stroke& stroke);

    // Text in pixels of `size` (the height of the type), its top edge at y
    // and aligned on x; a dark edge when `halo`. Returns the width drawn.
    double Text(double x, double y, const std::string& text, double size, const Rgb& colour,
                Align align = Align::kLeft, bool bold = false, bool halo = false);
    // The width and height `Text` would take.
    Point2 MeasureText(const std::string& text, double size, bool bold = false) const;

    // The drawing as an opaque 8-bit picture.
    Image Finish() const;

  private:
    void StrokePath(const Stroke& stroke);

    int width_ = 0;
    int height_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

}  // namespace corvane::cli
