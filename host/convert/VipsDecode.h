#pragma once
// Pictures in formats other than baseline JPEG (PNG, TIFF, HEIC, WebP, GIF,
// CMYK JPEG) decoded with libvips. Thread: any.
//
// libvips is started on first use, once per process, with its operation cache
// switched off (every file is converted once, and a cached result could
// outlive a change to the file) and its warnings silenced (a damaged file is
// reported in the result, not printed over the host's terminal).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ImageOps.h"
#include "RgbImage.h"

namespace vn::convert {

// Decodes `file` shrunk to fit within `box` (never enlarged) and turned
// upright from its orientation tag, as 8-bit sRGB with any transparency laid
// over white; `exif` receives the file's EXIF block, or nothing. Only photo
// formats are accepted (not documents, vector drawings or raw matrices), and
// none larger than `maxPixels`. On failure returns false with a short reason
// in `error`.
bool decodeWithVips(const std::filesystem::path& file, Size box, long long maxPixels, RgbImage& out,
                    std::vector<std::uint8_t>& exif, std::string& error);

// Frees what libvips keeps for the calling thread; for threads that end.
void releaseVipsThreadState();

}  // namespace vn::convert
