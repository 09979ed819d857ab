#pragma once
// Converting a photo to a JPEG within a size, as an export hands it to the
// photo service: the host's export manager writes each photo of a selection
// this way, and other hosts can reuse it.
//
// JPEG files are decoded with libjpeg-turbo, already shrunk by its DCT
// scaling, then brought to the exact size by area averaging; other formats
// (PNG, TIFF, HEIC, WebP, GIF, CMYK JPEG) go through libvips. The pixels are
// turned upright from the EXIF orientation, and the original's EXIF block goes
// with the copy (see ExifBlock::exportBlock for what changes in it). A photo
// without EXIF gives a JPEG without EXIF.
//
// Untrusted input: any file may be named. Pictures larger than kMaxPixels are
// refused before their pixels are read; a JPEG is read into memory whole, up to
// kMaxJpegBytes. Converting a 24-megapixel camera JPEG (6.4 MB) to 1280 pixels
// takes about 16 MB beyond what the process already holds: the file and the
// picture decoded at 3/8.
//
// Thread: any; calls on different threads are independent.

#include <filesystem>
#include <string>

namespace vn::convert {

// The most pixels (width x height, as the file declares them) a source may
// have: 200 megapixels, well above any camera's.
inline constexpr long long kMaxPixels = 200'000'000;
// The largest JPEG file accepted.
inline constexpr long long kMaxJpegBytes = 512LL * 1024 * 1024;

struct ConvertOptions {
  int maxWidth = 0;            // the box the picture must fit in, upright; > 0
  int maxHeight = 0;           // > 0
  int quality = 90;            // JPEG quality, 1-100 (from 90 up, colour at full resolution)
  bool stripLocation = false;  // drop the GPS tags from the EXIF block
};

struct ConvertResult {
  // Empty when the JPEG was written; otherwise one line, such as "not a
  // readable image (empty file)" or "cannot write /path: No space left on
  // device". Every failure to read the source starts "not a readable image"
  // or "cannot read".
  std::string error;
  int width = 0;  // of the JPEG written
  int height = 0;

  bool ok() const { return error.empty(); }
};

// Writes `source` to `dest` as a JPEG that fits within the options' box,
// keeping its aspect ratio; a picture already within the box keeps its size
// (it is never enlarged). `dest` is written atomically (a temporary file in its
// folder, then a rename): it is replaced only by a complete JPEG, and nothing
// is left behind on failure. `dest` may be `source`.
ConvertResult convertToJpeg(const std::filesystem::path& source, const std::filesystem::path& dest,
                            const ConvertOptions& options);

}  // namespace vn::convert
