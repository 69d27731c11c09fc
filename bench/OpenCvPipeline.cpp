#include "OpenCvPipeline.h"

#include <malloc.h>
#include <xmmintrin.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <type_traits>
#include <vector>

namespace corvane::bench {

struct OpenCvPipeline::Buffers {
    cv::Mat warped, mask, maskF, layerF, frameF, sa, keep, dak, outA, numerator, blended;
    std::vector<cv::Mat> layer, frame, out{4};
};

OpenCvPipeline::OpenCvPipeline() : buffers_(new Buffers) {
    cv::setNumThreads(1);
    // OpenCV makes and drops whole-frame temporaries inside its calls; glibc
    // would hand every one of them back to the system and fault its pages in
    // again on the next frame. Keep freed memory in the process instead, as a
    // program rendering frame after frame would be set up to.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

OpenCvPipeline::~OpenCvPipeline() {
    delete buffers_;
}

namespace {

template <typename Pixel>
constexpr int kType = std::is_same_v<Pixel, PF_Pixel>     ? CV_8UC4
                      : std::is_same_v<Pixel, PF_Pixel16> ? CV_16UC4
                                                          : CV_32FC4;
template <typename Pixel>
constexpr double kFullScale = std::is_same_v<Pixel, PF_Pixel>     ? 255.0
                              : std::is_same_v<Pixel, PF_Pixel16> ? 32768.0
                                                                  : 1.0;

cv::Mat Wrap(const PF_LayerDef& f, int type) {
    return cv::Mat(f.height, f.width, type, f.data, std::size_t(f.rowbytes));
}

}  // namespace

template <typename Pixel>
void OpenCvPipeline::Render(const PF_LayerDef& src, const RegionSettings& st, PolygonView outline,
                            PF_LayerDef& dst) {
    // Tiny values (the blend divides by alphas near zero) run through the
    // processor's slow path unless flushed to zero; a user after speed would
    // flush them. Restored on the way out: the renderer runs on this thread too.
    const unsigned int mxcsr = _mm_getcsr();
    _mm_setcsr(mxcsr | 0x8040);
    Buffers& b = *buffers_;
    const cv::Mat in = Wrap(src, kType<Pixel>);
    cv::Mat frame = Wrap(dst, kType<Pixel>);
    // The forward mapping (scale about the anchor, turn, move) in OpenCV's
    // pixel coordinates, whose pixel centres are whole numbers.
    const double c = std::cos(st.rotation), s = std::sin(st.rotation);
    const auto forward = [&](double x, double y) {
        const double dx = (x + 0.5 - st.anchorX) * st.scaleX;
        const double dy = (y + 0.5 - st.anchorY) * st.scaleY;
        return cv::Point2d(dx * c - dy * s + st.anchorX + st.positionX - 0.5,
                           dx * s + dy * c + st.anchorY + st.positionY - 0.5);
    };
    const cv::Point2d o = forward(0, 0), ex = forward(1, 0), ey = forward(0, 1);
    const cv::Matx23d m(ex.x - o.x, ey.x - o.x, o.x, ex.y - o.y, ey.y - o.y, o.y);
    cv::warpAffine(in, b.warped, m, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);

    // The outline, moved, with 8 fractional bits.
    std::vector<cv::Point> points;
    points.reserve(outline.size());
    for (const PointD& p : outline) {
        const cv::Point2d q = forward(p.x - 0.5, p.y - 0.5);
        points.emplace_back(int(std::lround(q.x * 256)), int(std::lround(q.y * 256)));
    }
    b.mask.create(frame.size(), CV_8U);
    b.mask.setTo(0);
    const cv::Point* polygon = points.data();
    const int count = int(points.size());
    cv::fillPoly(b.mask, &polygon, &count, 1, cv::Scalar(255), cv::LINE_8, 8);

    // Straight-alpha "over" in float; channels are alpha, red, green, blue.
    b.warped.convertTo(b.layerF, CV_32F, 1.0 / kFullScale<Pixel>);
    frame.convertTo(b.frameF, CV_32F, 1.0 / kFullScale<Pixel>);
    cv::split(b.layerF, b.layer);
    cv::split(b.frameF, b.frame);
    b.mask.convertTo(b.maskF, CV_32F, st.opacity / 255.0);
    cv::multiply(b.layer[0], b.maskF, b.sa);
    cv::subtract(cv::Scalar(1.0), b.sa, b.keep);
    cv::multiply(b.frame[0], b.keep, b.dak);
    cv::add(b.dak, b.sa, b.outA);
    for (int i = 1; i < 4; ++i) {
        cv::multiply(b.frame[i], b.dak, b.numerator);
        cv::multiply(b.layer[i], b.sa, b.out[i]);
        cv::add(b.numerator, b.out[i], b.numerator);
        cv::divide(b.numerator, b.outA, b.out[i]);
    }
    b.outA.copyTo(b.out[0]);
    cv::merge(b.out, b.blended);
    b.blended.convertTo(frame, kType<Pixel>, kFullScale<Pixel>);
    _mm_setcsr(mxcsr);
}

template void OpenCvPipeline::Render<PF_Pixel>(const PF_LayerDef&, const RegionSettings&,
                                               PolygonView, PF_LayerDef&);
template void OpenCvPipeline::Render<PF_Pixel16>(const PF_LayerDef&, const RegionSettings&,
                                                 PolygonView, PF_LayerDef&);
template void OpenCvPipeline::Render<PF_PixelFloat>(const PF_LayerDef&, const RegionSettings&,
                                                    PolygonView, PF_LayerDef&);

}  // namespace corvane::bench
