/*
 * Turns a rendered frame into an 8-bit picture for people and, on request, draws over it what the
 * effect's regions do. ReadRegionMarks asks the session's host for parameter values and mask
 * vertices at one frame and gathers them as marks in layer pixels. MakePicture applies exposure
 * and zoom to the frame first, then maps the marks through the frame's placement onto the enlarged
 * result, so lines and labels keep their size at any zoom. The marks are plain values, so drawing
 * needs neither the session nor the host.
 */
#include "Picture.h"

#include <hostsim/hostsim.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ContactSheet.h"
#include "Drawing.h"
#include "Session.h"

namespace corvane::cli {

namespace {

constexpr int kRegions = 8;
constexpr double kPi = 3.141592653589793;

// One colour per region, told apart on the demo picture's blues and oranges.
constexpr Rgb kRegionColours[kRegions] = {
    {1.00, 0.84, 0.20}, {0.35, 0.90, 1.00}, {1.00, 0.45, 0.85}, {0.55, 1.00, 0.45},
    {1.00, 0.60, 0.25}, {0.70, 0.60, 1.00}, {1.00, 1.00, 1.00}, {0.40, 1.00, 0.85},
};
constexpr Rgb kOff{0.75, 0.75, 0.75};
constexpr Rgb kWhite{1.0, 1.0, 1.0};

// Repeats pixels without blending: at zoom 3, output columns 0 to 2 all read source column 0. Zoom
// must be at least 1, which MakePicture sees to.
Image Enlarge(const Image& image, int zoom) {
    if (zoom == 1) return image;
    Image out(image.width * zoom, image.height * zoom, image.depth);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            std::copy_n(image.At(x / zoom, y / zoom), 4, out.At(x, y));
        }
    }
    return out;
}

bool HasTangents(const std::vector<MaskVertex>& mask) {
    return std::any_of(mask.begin(), mask.end(), [](const MaskVertex& v) {
        return v.tangentIn.x != 0.0 || v.tangentIn.y != 0.0 || v.tangentOut.x != 0.0 ||
               v.tangentOut.y != 0.0;
    });
}

// Where the region's point (x, y) of the layer is drawn: scaled about the
// anchor, turned about it, then moved.
Vec2 Moved(const RegionMark& m, Vec2 p) {
    // Position is an offset added to the anchor, not a destination. With anchor (10, 10), position
    // (5, 0), scale 2 and a quarter turn, the point (20, 10) gives dx 20 and dy 0 and ends at (15,
    // 30).
    const double dx = (p.x - m.anchor.x) * m.scaleX;
    const double dy = (p.y - m.anchor.y) * m.scaleY;
    const double c = std::cos(m.rotation);
    const double s = std::sin(m.rotation);
    return {dx * c - dy * s + m.anchor.x + m.position.x,
            dx * s + dy * c + m.anchor.y + m.position.y};
}

}  // namespace

std::vector<RegionMark> ReadRegionMarks(const Session& session, const Scene& scene, int frame) {
    const hostsim::Host& host = session.Host();
    const A_long time = host.FrameTime(frame);
    const auto value = [&](int region, const std::string& name) {
        const std::string qualified = "Region " + std::to_string(region) + "/" + name;
        return host.ValueAt(session.Catalog().Find(qualified, "annotation").index, time);
    };
    std::vector<RegionMark> marks;
    for (int r = 1; r <= kRegions; ++r) {
        const std::string n = std::to_string(r);
        const PF_PathID path = value(r, "Region " + n + " Mask").path;
        if (path == 0) continue;
        RegionMark m;
        m.number = r;
        m.enabled = value(r, "Enable Region " + n).integer != 0;
        // The chosen mask is known only by its id, so the scene's masks are matched through the
        // host's id for their names. With no match the mark stays closed.
        for (const SceneMask& mask : scene.masks) {
            if (host.MaskId(mask.name) == path) m.closed = mask.closed;
        }
        for (const PF_PathVertex& v : host.MaskAt(path, time)) {
            m.mask.push_back({{v.x, v.y}, {v.tan_in_x, v.tan_in_y}, {v.tan_out_x, v.tan_out_y}});
        }
        const hostsim::ParamValue anchor = value(r, "Region " + n + " Anchor");
        const hostsim::ParamValue position = value(r, "Region " + n + " Position");
        m.anchor = {anchor.PointX(), anchor.PointY()};
        m.position = {position.PointX(), position.PointY()};
        const bool linked = value(r, "Link Scale X/Y").integer != 0;
        // Scales are percentages: 150 becomes 1.5. When linked, both axes read the one Scale value
        // and the separate X and Y values are ignored.
        m.scaleX = value(r, "Region " + n + (linked ? " Scale" : " Scale X")).number / 100.0;
        m.scaleY = value(r, "Region " + n + (linked ? " Scale" : " Scale Y")).number / 100.0;
        m.rotation = value(r, "Region " + n + " Rotation").number * kPi / 180.0;
        marks.push_back(std::move(m));
    }
    return marks;
}

Image MakePicture(const Image& frame, const std::vector<RegionMark>& marks,
                  const FramePlacement& placement, const PictureOptions& options) {
    const int zoom = std::max(1, options.zoom);
    const Image shown =
        Enlarge(MakeThumbnail(frame, frame.width, std::exp2(options.exposure)), zoom);
    if (!options.annotate) return shown;
    Canvas canvas(shown);
    // From layer pixels to picture pixels. With downsample 2, left 10 and zoom 4, layer x 100
    // becomes (50 - 10) * 4 = 160.
    const auto at = [&](Vec2 p) {
        return Point2{(p.x / placement.downsample - placement.left) * zoom,
                      (p.y / placement.downsample - placement.top) * zoom};
    };
    const double type = 14.0;
    for (const RegionMark& m : marks) {
        const Rgb colour = m.enabled ? kRegionColours[(m.number - 1) % kRegions] : kOff;
        std::vector<Point2> source;
        std::vector<Canvas::CurveVertex> curve;
        for (const MaskVertex& v : m.mask) {
            source.push_back(at(v.position));
            curve.push_back({at(v.position),
                             at({v.position.x + v.tangentIn.x, v.position.y + v.tangentIn.y}),
                             at({v.position.x + v.tangentOut.x, v.position.y + v.tangentOut.y})});
        }
        // The mask as the host draws it, where its curves differ from the
        // straight edges the effect uses.
        if (HasTangents(m.mask)) canvas.Curve(curve, m.closed, {kWhite, 1.25});
        const bool usable = m.closed && m.mask.size() >= 3;
        canvas.Lines(source, m.closed, {colour, 2.0, true});
        // The label's placement below starts from the first point, so an empty outline must stop
        // here.
        if (source.empty()) continue;
        std::string label = std::to_string(m.number);
        // A label gives one cause only: off comes before open, and open before too few vertices.
        if (!m.enabled) {
            label += " off";
        } else if (!m.closed) {
            label += " open: not drawn";
        } else if (!usable) {
            label += ": under 3 vertices";
        }
        if (m.enabled && usable) {
            std::vector<Point2> moved;
            for (const MaskVertex& v : m.mask) moved.push_back(at(Moved(m, v.position)));
            canvas.Lines(moved, true, {colour, 2.5});
            const Point2 from = at(m.anchor);
            // Scaling and turning leave the anchor in place, so this is exactly where Moved would
            // send it.
            const Point2 to = at({m.anchor.x + m.position.x, m.anchor.y + m.position.y});
            canvas.Arrow(from, to, {colour, 2.0});
            canvas.Anchor(to, {colour, 1.75});
            source = moved;
        }
        // The label sits above the outline's topmost point.
        Point2 corner = source.front();
        for (const Point2& p : source) {
            if (p.y < corner.y || (p.y == corner.y && p.x < corner.x)) corner = p;
        }
        // Kept within the picture when the outline reaches its edge.
        const Point2 size = canvas.MeasureText(label, type, true);
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. In a picture 40 wide, a label 60 wide gives -22, so the bound becomes 2
        // and the label starts at the left margin.
        const double x = std::clamp(corner.x, 2.0, std::max(2.0, canvas.Width() - size.x - 2.0));
        const double y =
            std::clamp(corner.y - size.y - 2.0, 2.0, std::max(2.0, canvas.Height() - size.y - 2.0));
        canvas.Text(x, y, label, type, colour, Align::kLeft, true, true);
    }
    return canvas.Finish();
}

}  // namespace corvane::cli
