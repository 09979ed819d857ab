#pragma once
// JPEG decoding and encoding in memory with TurboJPEG. Thread: any; every call
// uses its own TurboJPEG handle.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ImageOps.h"
#include "RgbImage.h"

namespace vn::convert {

struct JpegHeader {
  int width = 0;
  int height = 0;
  bool cmyk = false;  // CMYK or YCCK: TurboJPEG cannot give RGB for these
};

// The header of `jpeg`; nullopt when TurboJPEG cannot read one.
std::optional<JpegHeader> readJpegHeader(std::span<const std::uint8_t> jpeg);

// Decodes `jpeg` to RGB shrunk by its DCT scaling (M/8), for an area resample
// to `target` afterwards: the smallest scaling that leaves at least 1.5
// decoded pixels per target pixel along each side, or full size when none
// does. The inverse DCT then does most of the shrinking; the headroom keeps
// the averaging from degenerating into an interpolation between neighbours,
// which costs about 1.5 dB of PSNR on a detailed photo (decoding a 6000-pixel
// photo for 1280 pixels at 3/8 rather than 2/8). A picture cut short (premature
// end of data) or an unreadable one is an error; other decoder warnings are
// tolerated, as every viewer does. On failure returns false with a short
// reason in `error`.
// REQUIRES: `header` is readJpegHeader(jpeg), not CMYK; target fits within its size.
bool decodeJpegScaled(std::span<const std::uint8_t> jpeg, const JpegHeader& header, Size target,
                      RgbImage& out, std::string& error);

// `image` as a baseline JPEG at `quality` (1-100): full-resolution colour at
// quality 90 and above, where halving the colour resolution would be the
// largest loss, 4:2:0 below. Empty on failure.
std::vector<std::uint8_t> encodeJpeg(const RgbImage& image, int quality);

}  // namespace vn::convert
