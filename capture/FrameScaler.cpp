/*
 * Converts a captured RGB picture into a YUV 4:2:0 video frame, scaled to fit and centred, with
 * black around it where the proportions differ. Each scale() call gets its rectangle from
 * fitInto() and its library functions from swscale(), which loads them once for the process. The
 * conversion context is kept between calls and rebuilt when the picture's size, layout or fitted
 * size changes.
 */
#include "capture/FrameScaler.h"

extern "C" {
#include <libavutil/macros.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
#include <libswscale/version_major.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "Base/FfmpegLog.h"
#include "Base/Log.h"

namespace ruvel {

namespace {

// libswscale brings libavutil and its hardware libraries (VA-API, VDPAU,
// OpenCL, ...): the program opens it at the first picture of a screen
// recording, not at its start. The file is the one of the headers' version.
struct Swscale {
    decltype(&sws_getContext) getContext;
    decltype(&sws_freeContext) freeContext;
    decltype(&sws_getCoefficients) getCoefficients;
    decltype(&sws_setColorspaceDetails) setColorspaceDetails;
    decltype(&sws_scale) scale;
};

// None, logged once, when the library or one of its functions cannot be loaded.
const Swscale* swscale() {
    // Initialised once, even with several threads calling; a failed load is kept too, so later
    // calls return null without trying again.
    static const std::optional<Swscale> loaded = []() -> std::optional<Swscale> {
        constexpr const char* file = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
        void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        const auto function = [&]<class Function>(Function*& into, const char* name) {
            into = library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
            return into != nullptr;
        };
        Swscale functions{};
        if (function(functions.getContext, "sws_getContext") && function(functions.freeContext, "sws_freeContext") &&
            function(functions.getCoefficients, "sws_getCoefficients") &&
            function(functions.setColorspaceDetails, "sws_setColorspaceDetails") &&
            function(functions.scale, "sws_scale")) {
            // Its libavutil, found through it, logs with the process's route.
            FfmpegLogFunctions log{};
            if (function(log.setCallback, "av_log_set_callback") && function(log.formatLine, "av_log_format_line2")) {
                routeFfmpegLog(log);
            }
            return functions;
        }
        const char* error = dlerror();
        Log::record.error("cannot load %{public}s: %{public}s", std::string(file), std::string(error ? error : ""));
        return std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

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

// Cuts the fraction and goes down to an even number, since a 4:2:0 chroma sample covers two pixels
// each way: 607.5 becomes 606. The minimum of 2 keeps a very thin picture from vanishing.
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
    // The smaller ratio lets both sides fit: 1280x1024 into 1920x1080 gives 1.0546875, hence
    // 1350x1080.
    const double scale = std::min(double(size.width) / width, double(size.height) / height);
    const int fittedWidth = std::min(size.width, evenDown(width * scale));
    const int fittedHeight = std::min(size.height, evenDown(height * scale));
    // Dividing by 4 and doubling halves the margin and keeps the offset even, as chroma needs: a
    // margin of 570 gives 284, not 285.
    return {(size.width - fittedWidth) / 4 * 2, (size.height - fittedHeight) / 4 * 2, fittedWidth, fittedHeight};
}

// A context exists only if the library loaded, so the table is not null here.
void FrameScaler::Deleter::operator()(SwsContext* context) const { swscale()->freeContext(context); }

FrameScaler::FrameScaler() = default;
FrameScaler::~FrameScaler() = default;

bool FrameScaler::scale(const std::uint8_t* pixels, int stride, int width, int height, PixelLayout layout,
                        Frame& frame) {
    const VideoFrameSize size = frame.size();
    const FittedRect rect = fitInto(size, width, height);
    const Shape shape{width, height, layout, rect.width, rect.height};
    const Swscale* sws = swscale();
    if (!sws) return false;
    // The rectangle's offset is left out of the shape because it only moves the output pointers. A
    // failed build leaves context_ null, so the next call tries again.
    if (!context_ || shape != shape_) {
        context_.reset(sws->getContext(width, height, formatOf(layout), rect.width, rect.height, AV_PIX_FMT_YUV420P,
                                       SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!context_) return false;
        const int* bt709 = sws->getCoefficients(SWS_CS_ITU709);
        // Full-range RGB in, video-range BT.709 out; brightness 0 and 1 << 16 (1.0 in 16.16 fixed
        // point) leave contrast and saturation unchanged.
        sws->setColorspaceDetails(context_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        shape_ = shape;
    }

    // Must come before scaling, which then overwrites the rectangle; a picture that fills the
    // frame needs no black.
    if (rect.width != size.width || rect.height != size.height) fillBlack(frame);
    std::uint8_t* planes[3];
    int strides[3];
    const Frame::Plane order[3] = {Frame::Plane::y, Frame::Plane::u, Frame::Plane::v};
    for (int i = 0; i < 3; ++i) {
        const int shift = i == 0 ? 0 : 1;
        strides[i] = frame.stride(order[i]);
        // Chroma planes have half the size, so the offsets halve: x 284 starts 284 bytes into a Y
        // row, 142 into a U or V row.
        planes[i] = frame.plane(order[i]).data() + (rect.y >> shift) * strides[i] + (rect.x >> shift);
    }
    const std::uint8_t* source[1] = {pixels};
    const int sourceStride[1] = {stride};
    sws->scale(context_.get(), source, sourceStride, 0, height, planes, strides);
    return true;
}

}  // namespace ruvel
