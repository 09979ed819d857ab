#pragma once
// Pictures for the conversion tests and benchmark, made in memory: solid
// quadrants whose corners show where the pixels went, JPEGs with an EXIF block
// built tag by tag, other formats written by libvips, and readers for what a
// conversion wrote. No test framework here: the benchmark uses it too.
// Thread: any.

#include <libexif/exif-data.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "RgbImage.h"

namespace vn::test {

using convert::RgbImage;

struct Rgb {
  int r = 0, g = 0, b = 0;
};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kWhite{255, 255, 255};

// Four solid quadrants: red top left, green top right, blue bottom left,
// white bottom right.
RgbImage quadrants(int width, int height);

// The pixel at (x, y); REQUIRES: inside the image.
Rgb pixelAt(const RgbImage& image, int x, int y);

// True when every channel of `a` is within `tolerance` of `b`.
bool near(Rgb a, Rgb b, int tolerance = 40);

// `image` as a JPEG (JFIF), 4:4:4 unless `subsample` asks for 4:2:0.
std::vector<std::uint8_t> encodeJpeg(const RgbImage& image, int quality = 95,
                                     bool subsample = false);

// `image` as a CMYK JPEG (C = 255 - R and so on, no black), as print
// workflows write them.
std::vector<std::uint8_t> encodeCmykJpeg(const RgbImage& image);

// The tags of a fixture's EXIF block; empty or zero fields are left out.
struct ExifFields {
  int orientation = 0;
  std::string dateTaken{};  // DateTimeOriginal, "YYYY:MM:DD HH:MM:SS"
  std::string make{}, model{}, lens{}, copyright{};
  int exposureDenominator = 0;            // ExposureTime 1/N s
  bool gps = false;                       // a latitude and longitude
  int pixelWidth = 0, pixelHeight = 0;    // PixelX/YDimension, as SHORT
  std::vector<std::uint8_t> thumbnail{};  // a JPEG in the second directory
  std::size_t makerNoteBytes = 0;         // a maker note of that many bytes
  bool bigEndian = false;                 // Motorola byte order, else Intel
};

// The EXIF block ("Exif\0\0" and TIFF data) with `fields`.
std::vector<std::uint8_t> makeExifBlock(const ExifFields& fields);

// `jpeg` with `block` in an APP1 segment after its JFIF segment, where common
// writers put it.
std::vector<std::uint8_t> withApp1(const std::vector<std::uint8_t>& jpeg,
                                   const std::vector<std::uint8_t>& block);

// Writes `bytes` to `file`; false when it cannot.
bool writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);

// How writeWithVips stores the pixels.
enum class Samples { Rgb8, Rgb16, Grey8, RgbaRightHalfClear };

// Writes `image` with libvips in the format its suffix names (".png", ".tif",
// ".webp"), with an orientation tag when `orientation` is not 0 and `exif` as
// the EXIF block when not empty. False when libvips fails.
bool writeWithVips(const RgbImage& image, const std::filesystem::path& file, Samples samples,
                   int orientation = 0, const std::vector<std::uint8_t>& exif = {});

// The full-size pixels of a JPEG file; an empty image when it is not one.
RgbImage decodeJpegFile(const std::filesystem::path& file);

// The EXIF block of a written file, read back with libexif.
class ExifReader {
 public:
  explicit ExifReader(const std::filesystem::path& file);
  ~ExifReader();
  ExifReader(const ExifReader&) = delete;
  ExifReader& operator=(const ExifReader&) = delete;

  bool present() const { return mData != nullptr; }
  // A tag's value as text: ASCII as it is, numbers in decimal, rationals as
  // "n/d"; "" when the tag is absent.
  std::string text(ExifIfd ifd, ExifTag tag) const;
  int count(ExifIfd ifd) const;
  bool hasThumbnail() const;

 private:
  ExifData* mData = nullptr;
};

}  // namespace vn::test
