#pragma once
// The geometry of an export: fitting a picture into the requested box,
// shrinking it by area averaging, and turning it upright from its EXIF
// orientation. Thread: any; pure functions.

#include <string>

#include "RgbImage.h"

namespace vn::convert {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The reason given for a picture of `size` over a limit of `maxPixels`:
// "not a readable image (W x H pixels, over the N-megapixel limit)".
std::string overPixelLimit(Size size, long long maxPixels);

// The largest size with the aspect ratio of `image` (rounded to whole pixels,
// at least 1 x 1) that fits within `box`, never larger than `image` itself.
// REQUIRES: all four values > 0.
Size fitWithin(Size image, Size box);

// `source` resampled to `size` by area averaging: each target pixel is the
// mean of the source area it covers, partly covered source pixels weighted by
// the part covered. `source` itself, moved through, when the size is its own.
// REQUIRES: 0 < size.width <= source.width and 0 < size.height <= source.height.
RgbImage areaResample(RgbImage source, Size size);

// True for the EXIF orientations (5 to 8) whose upright picture has the
// stored width and height exchanged.
bool swapsAxes(int orientation);

// The upright picture of `stored` for an EXIF orientation (1 to 8; any other
// value counts as 1, normal). Orientation 1 moves `stored` through unchanged.
RgbImage applyOrientation(RgbImage stored, int orientation);

}  // namespace vn::convert
