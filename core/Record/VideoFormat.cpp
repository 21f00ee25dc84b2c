/*
 * Cleans both sides, shrinks them by one shared factor, then rounds each down to even.
 */
#include "Record/VideoFormat.h"

#include <algorithm>
#include <cmath>

namespace ruvel {

namespace {

double usable(double side) { return std::isfinite(side) && side > 0 ? side : 0; }

int evenSide(double side) {
    const int whole = static_cast<int>(side);  // side is in 0...maximumSide
    return whole < 2 ? 2 : whole - whole % 2;
}

}  // namespace

VideoFrameSize VideoFrameSize::fitting(double width, double height) {
    width = usable(width);
    height = usable(height);
    const double longer = std::max(width, height);
    // The guard keeps zero out of the division; 3840 × 2162 scales by 0.5 to 1920 × 1081, then
    // evens to 1920 × 1080.
    const double scale = longer <= 1 ? 1 : std::min(VideoFormat::maximumSide / longer, 1.0);
    return {evenSide(width * scale), evenSide(height * scale)};
}

}  // namespace ruvel
