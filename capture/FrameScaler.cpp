#include "capture/FrameScaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace ruvel {

namespace {

AVPixelFormat formatOf(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::bgrx: return AV_PIX_FMT_BGR0;
    case PixelLayout::bgra: return AV_PIX_FMT_BGRA;
    case PixelLayout::rgbx: return AV_PIX_FMT_RGB0;
    case PixelLayout::rgba: return AV_PIX_FMT_RGBA;
    case PixelLayout::xrgb: return AV_PIX_FMT_0RGB;
    }
    return AV_PIX_FMT_BGR0;
}

int evenDown(double value) { return std::max(2, static_cast<int>(value) / 2 * 2); }

// Black in video range: Y 16, U and V 128.
void fillBlack(Frame& frame) {
    const auto fill = [&](Frame::Plane plane, std::uint8_t value) {
        auto bytes = frame.plane(plane);
        std::memset(bytes.data(), value, bytes.size());
    };
    fill(Frame::Plane::y, 16);
    fill(Frame::Plane::u, 128);
    fill(Frame::Plane::v, 128);
}

}  // namespace

FittedRect fitInto(VideoFrameSize size, int width, int height) {
    if (width <= 0 || height <= 0) return {0, 0, size.width, size.height};
    const double scale = std::min(double(size.width) / width, double(size.height) / height);
    const int fittedWidth = std::min(size.width, evenDown(width * scale));
    const int fittedHeight = std::min(size.height, evenDown(height * scale));
    return {(size.width - fittedWidth) / 4 * 2, (size.height - fittedHeight) / 4 * 2, fittedWidth, fittedHeight};
}

void FrameScaler::Deleter::operator()(SwsContext* context) const { sws_freeContext(context); }

FrameScaler::FrameScaler() = default;
FrameScaler::~FrameScaler() = default;

bool FrameScaler::scale(const std::uint8_t* pixels, int stride, int width, int height, PixelLayout layout,
                        Frame& frame) {
    const VideoFrameSize size = frame.size();
    const FittedRect rect = fitInto(size, width, height);
    const Shape shape{width, height, layout, rect.width, rect.height};
    if (!context_ || shape != shape_) {
        context_.reset(sws_getContext(width, height, formatOf(layout), rect.width, rect.height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!context_) return false;
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        shape_ = shape;
    }

    if (rect.width != size.width || rect.height != size.height) fillBlack(frame);
    std::uint8_t* planes[3];
    int strides[3];
    const Frame::Plane order[3] = {Frame::Plane::y, Frame::Plane::u, Frame::Plane::v};
    for (int i = 0; i < 3; ++i) {
        const int shift = i == 0 ? 0 : 1;
        strides[i] = frame.stride(order[i]);
        planes[i] = frame.plane(order[i]).data() + (rect.y >> shift) * strides[i] + (rect.x >> shift);
    }
    const std::uint8_t* source[1] = {pixels};
    const int sourceStride[1] = {stride};
    sws_scale(context_.get(), source, sourceStride, 0, height, planes, strides);
    return true;
}

}  // namespace ruvel
