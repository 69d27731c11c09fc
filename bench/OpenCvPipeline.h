// What a user would write with OpenCV instead of the renderer: warp the whole
// layer, fill the moved outline into a mask, and blend the warped layer over
// the frame with straight alpha, in float, on one thread. Built only for the
// benchmark, as the comparison to beat; the module never links OpenCV.
#pragma once

#include "host/HostApi.h"
#include "model/RegionSettings.h"

namespace corvane::bench {

// Work buffers kept between calls, as a caller rendering many frames would.
class OpenCvPipeline {
  public:
    OpenCvPipeline();
    ~OpenCvPipeline();
    OpenCvPipeline(const OpenCvPipeline&) = delete;
    OpenCvPipeline& operator=(const OpenCvPipeline&) = delete;

    // Draws the region over `dst`; bilinear sampling. Pixel is PF_Pixel,
    // PF_Pixel16 or PF_PixelFloat.
    template <typename Pixel>
    void Render(const PF_LayerDef& src, const RegionSettings& settings, PolygonView outline,
                PF_LayerDef& dst);

  private:
    struct Buffers;
    Buffers* buffers_;
};

}  // namespace corvane::bench
