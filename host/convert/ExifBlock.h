#pragma once
// A photo's EXIF block and the copy of it that goes with an exported JPEG.
// The block is "Exif\0\0" followed by TIFF data, as a JPEG's APP1 segment
// holds it and as libvips hands it over. Parsing is libexif's.
// Thread: any; one object per conversion, not shared.

#include <libexif/exif-data.h>

#include <cstdint>
#include <span>
#include <vector>

#include "ImageOps.h"

namespace vn::convert {

class ExifBlock {
 public:
  // Parses `block`; an empty or unreadable block gives an empty object. The
  // bytes are copied: `block` need not outlive the call.
  explicit ExifBlock(std::span<const std::uint8_t> block);
  ~ExifBlock();
  ExifBlock(const ExifBlock&) = delete;
  ExifBlock& operator=(const ExifBlock&) = delete;

  // True when the block held no tag that libexif could read.
  bool empty() const;

  // The orientation tag (1 to 8); 1 when absent or out of range.
  int orientation() const;

  // The block for an exported copy of `size` pixels, made the way a
  // photographer expects of an export: every tag kept (date taken, camera,
  // lens, exposure, copyright, maker note), the orientation set to 1 because
  // the pixels are already upright, the pixel dimensions set to `size`, the
  // embedded thumbnail dropped, and the GPS tags dropped when `stripLocation`.
  // Empty when this object is empty, or when the block does not fit a JPEG
  // segment (64 KiB) even without the maker note. Changes this object.
  std::vector<std::uint8_t> exportBlock(Size size, bool stripLocation);

 private:
  ExifMem* mMem = nullptr;
  ExifData* mData = nullptr;
};

// The EXIF block in the APP1 segment of `jpeg` (a view into it), or an empty
// span when there is none. Only the header segments before the image data are
// looked at; a damaged segment list ends the search.
std::span<const std::uint8_t> findExifBlock(std::span<const std::uint8_t> jpeg);

// `jpeg` with `block` as its first segment, an APP1 segment right after the
// start-of-image marker, in place of the JFIF segment an encoder writes
// there. `jpeg` unchanged when `block` is empty.
// REQUIRES: jpeg starts with the start-of-image marker; block.size() <= 65533.
std::vector<std::uint8_t> insertExifBlock(std::vector<std::uint8_t> jpeg,
                                          std::span<const std::uint8_t> block);

}  // namespace vn::convert
