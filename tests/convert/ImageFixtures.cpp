/*
 * Builds test pictures and reads conversion results back. quadrants fills an RgbImage, encodeJpeg
 * or encodeCmykJpeg turns it into JPEG bytes with libjpeg-turbo, makeExifBlock builds an EXIF
 * block with libexif, and withApp1 splices that block into the JPEG bytes before writeBytes stores
 * them. writeWithVips instead saves the image in other formats through libvips, which startVips
 * initialises once on first use. After a conversion, decodeJpegFile, pixelAt and near check
 * pixels, and ExifReader inspects the written tags. Each function frees the encoder, decoder or
 * libexif data it creates before returning; ExifReader keeps its loaded data until it is
 * destroyed.
 */
#include "ImageFixtures.h"

#include <libexif/exif-utils.h>
#include <turbojpeg.h>
#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace vn::test {
namespace {

// libvips must be initialised before any image call; call_once lets the first caller on any thread
// do it exactly once, and a failed init aborts because no fixture could then be written.
void startVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (vips_init("vn_convert_fixtures") != 0) std::abort();
  });
}

// Adds one entry holding `bytes` (already in the block's byte order).
void add(ExifMem* mem, ExifContent* content, ExifTag tag, ExifFormat format, unsigned components,
         const void* bytes, unsigned size) {
  // The entry and its data both come from `mem`, so freeing the ExifData later releases them
  // together; the content takes its own reference when the entry is added, and the unref at the
  // end leaves the content as the sole owner.
  ExifEntry* entry = exif_entry_new_mem(mem);
  entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
  std::memcpy(entry->data, bytes, size);
  entry->tag = tag;
  entry->format = format;
  entry->components = components;
  entry->size = size;
  exif_content_add_entry(content, entry);
  exif_entry_unref(entry);
}

void addText(ExifMem* mem, ExifByteOrder, ExifContent* content, ExifTag tag,
             const std::string& text) {
  // Empty text adds no tag, which is how ExifFields leaves string fields out; otherwise the count
  // includes the terminating NUL, so "N" is stored as 2 ASCII components.
  if (!text.empty())
    add(mem, content, tag, EXIF_FORMAT_ASCII, static_cast<unsigned>(text.size() + 1), text.c_str(),
        static_cast<unsigned>(text.size() + 1));
}

void addShort(ExifMem* mem, ExifByteOrder order, ExifContent* content, ExifTag tag, int value) {
  unsigned char bytes[2];
  // The value is truncated to 16 bits and written in the block's byte order.
  exif_set_short(bytes, order, static_cast<ExifShort>(value));
  add(mem, content, tag, EXIF_FORMAT_SHORT, 1, bytes, 2);
}

void addRationals(ExifMem* mem, ExifByteOrder order, ExifContent* content, ExifTag tag,
                  std::initializer_list<ExifRational> values) {
  // Each rational takes 8 bytes, a 32-bit numerator then a 32-bit denominator, so three values
  // make a 24-byte entry of 3 components.
  std::vector<unsigned char> bytes(values.size() * 8);
  unsigned char* at = bytes.data();
  for (const ExifRational& value : values) {
    exif_set_rational(at, order, value);
    at += 8;
  }
  add(mem, content, tag, EXIF_FORMAT_RATIONAL, static_cast<unsigned>(values.size()), bytes.data(),
      static_cast<unsigned>(bytes.size()));
}

struct Unref {
  // Deleter for unique_ptr, so each libvips image drops its reference on every return path of
  // writeWithVips.
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VImage = std::unique_ptr<VipsImage, Unref>;

}  // namespace

RgbImage quadrants(int width, int height) {
  RgbImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The split is at width / 2 and height / 2, with the right and bottom halves inclusive; for
      // width 5, columns 0–1 are left and 2–4 are right.
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const Rgb c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
      std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 3;
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
    }
  }
  return image;
}

Rgb pixelAt(const RgbImage& image, int x, int y) {
  // There is no bounds check; the caller must stay inside the image.
  const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

// All three channels must pass; for example, (230, 20, 10) is near kRed at tolerance 40.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::vector<std::uint8_t> encodeJpeg(const RgbImage& image, int quality, bool subsample) {
  tjhandle encoder = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // A pitch of 0 tells libjpeg-turbo that rows are packed at width × 3 bytes.
  const int status =
      tjCompress2(encoder, image.pixels.data(), image.width, 0, image.height, TJPF_RGB, &buffer,
                  &size, subsample ? TJSAMP_420 : TJSAMP_444, quality, 0);
  std::vector<std::uint8_t> jpeg;
  // On failure the result stays empty, so callers test empty() instead of a status.
  if (status == 0) jpeg.assign(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(encoder);
  return jpeg;
}

std::vector<std::uint8_t> encodeCmykJpeg(const RgbImage& image) {
  std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(image.width) * image.height * 4);
  // Stored inverted, as Adobe applications write CMYK JPEGs and readers expect.
  for (std::size_t i = 0, j = 0; i < image.pixels.size(); i += 3, j += 4) {
    // R, G and B are copied unchanged into C, M and Y; with inverted storage a value v means ink
    // 255 − v, so red (255,0,0) is stored as (255,0,0,255), which reads as C 0, M 255, Y 255.
    for (int c = 0; c < 3; ++c) cmyk[j + c] = image.pixels[i + c];
    // A stored K of 255 reads as no black ink.
    cmyk[j + 3] = 255;
  }
  tjhandle encoder = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(encoder, cmyk.data(), image.width, 0, image.height, TJPF_CMYK,
                                 &buffer, &size, TJSAMP_444, 95, 0);
  std::vector<std::uint8_t> jpeg;
  if (status == 0) jpeg.assign(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(encoder);
  return jpeg;
}

std::vector<std::uint8_t> makeExifBlock(const ExifFields& fields) {
  ExifMem* mem = exif_mem_new_default();
  ExifData* data = exif_data_new_mem(mem);
  // Every multibyte value below is written in this order, so it matches the TIFF header libexif
  // saves.
  const ExifByteOrder order = fields.bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
  exif_data_set_byte_order(data, order);
  ExifContent* ifd0 = data->ifd[EXIF_IFD_0];
  ExifContent* exif = data->ifd[EXIF_IFD_EXIF];
  ExifContent* gps = data->ifd[EXIF_IFD_GPS];

  addText(mem, order, ifd0, EXIF_TAG_MAKE, fields.make);
  addText(mem, order, ifd0, EXIF_TAG_MODEL, fields.model);
  // Zero fields are skipped, keeping ExifFields' rule that zero means absent.
  if (fields.orientation) addShort(mem, order, ifd0, EXIF_TAG_ORIENTATION, fields.orientation);
  addText(mem, order, ifd0, EXIF_TAG_COPYRIGHT, fields.copyright);
  addText(mem, order, exif, EXIF_TAG_DATE_TIME_ORIGINAL, fields.dateTaken);
  // ExposureTime is one rational 1/N, so exposureDenominator 250 yields 1/250.
  if (fields.exposureDenominator)
    addRationals(mem, order, exif, EXIF_TAG_EXPOSURE_TIME,
                 {{1, static_cast<ExifLong>(fields.exposureDenominator)}});
  addText(mem, order, exif, EXIF_TAG_LENS_MODEL, fields.lens);
  if (fields.pixelWidth) addShort(mem, order, exif, EXIF_TAG_PIXEL_X_DIMENSION, fields.pixelWidth);
  if (fields.pixelHeight)
    addShort(mem, order, exif, EXIF_TAG_PIXEL_Y_DIMENSION, fields.pixelHeight);
  if (fields.makerNoteBytes) {
    // The maker note is filler: makerNoteBytes copies of one byte value, stored as UNDEFINED so
    // its count equals its length in bytes.
    const std::vector<std::uint8_t> note(fields.makerNoteBytes, 0x5a);
    add(mem, exif, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED, static_cast<unsigned>(note.size()),
        note.data(), static_cast<unsigned>(note.size()));
  }
  if (fields.gps) {
    const unsigned char version[4] = {2, 2, 0, 0};
    add(mem, gps, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID), EXIF_FORMAT_BYTE, 4, version, 4);
    addText(mem, order, gps, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), "N");
    // Latitude and longitude are three rationals each, for degrees, minutes and seconds; 2400/100
    // is 24 seconds.
    addRationals(mem, order, gps, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE),
                 {{48, 1}, {51, 1}, {2400, 100}});
    addText(mem, order, gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), "E");
    addRationals(mem, order, gps, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE),
                 {{2, 1}, {21, 1}, {700, 100}});
  }
  if (!fields.thumbnail.empty()) {
    // libexif saves data->data as the thumbnail; it is allocated from `mem`, so exif_data_unref
    // frees it along with the tags.
    data->data = static_cast<unsigned char*>(exif_mem_alloc(mem, fields.thumbnail.size()));
    std::memcpy(data->data, fields.thumbnail.data(), fields.thumbnail.size());
    data->size = static_cast<unsigned>(fields.thumbnail.size());
  }

  unsigned char* saved = nullptr;
  unsigned int size = 0;
  // The saved buffer comes from libexif's allocator, so it is released through the same `mem` once
  // copied into the vector.
  exif_data_save_data(data, &saved, &size);
  std::vector<std::uint8_t> block(saved, saved + size);
  exif_mem_free(mem, saved);
  exif_data_unref(data);
  exif_mem_unref(mem);
  return block;
}

std::vector<std::uint8_t> withApp1(const std::vector<std::uint8_t>& jpeg,
                                   const std::vector<std::uint8_t>& block) {
  std::size_t at = 2;
  // Insertion starts right after the two-byte SOI marker; if a JFIF APP0 follows, its length
  // counts itself but not its marker, so the segment ends at 4 + length; a length of 16 gives
  // insert point 20.
  if (jpeg.size() > 6 && jpeg[2] == 0xff && jpeg[3] == 0xe0) at = 4 + (jpeg[4] << 8 | jpeg[5]);
  // The APP1 length counts its own two length bytes plus the block, and is written big-endian
  // after FF E1.
  const std::size_t length = block.size() + 2;
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), {0xff, 0xe1, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length & 0xff)});
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

bool writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  // trunc replaces any earlier file; close runs before good() so a failed final flush is reported.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.good();
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Yields an empty vector when the file cannot be opened; istreambuf_iterator reads raw bytes
  // without skipping whitespace.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeWithVips(const RgbImage& image, const std::filesystem::path& file, Samples samples,
                   int orientation, const std::vector<std::uint8_t>& exif) {
  startVips();
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  VImage out;
  switch (samples) {
    case Samples::Rgb8:
      // The copying constructor is used so that the temporary buffers in the other cases may end
      // with their case.
      out.reset(vips_image_new_from_memory_copy(image.pixels.data(), image.pixels.size(),
                                                image.width, image.height, 3, VIPS_FORMAT_UCHAR));
      break;
    case Samples::Rgb16: {
      std::vector<std::uint16_t> wide(n * 3);
      // Multiplying by 257 maps 0–255 onto 0–65535 exactly: 255 × 257 = 65535, and 128 becomes
      // 32896.
      for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = image.pixels[i] * 257;
      out.reset(vips_image_new_from_memory_copy(wide.data(), wide.size() * 2, image.width,
                                                image.height, 3, VIPS_FORMAT_USHORT));
      break;
    }
    case Samples::Grey8: {
      std::vector<std::uint8_t> grey(n);
      // Grey is the truncated mean of the three channels: red gives 85 and white gives 255.
      for (std::size_t i = 0; i < n; ++i)
        grey[i] = static_cast<std::uint8_t>(
            (image.pixels[i * 3] + image.pixels[i * 3 + 1] + image.pixels[i * 3 + 2]) / 3);
      out.reset(vips_image_new_from_memory_copy(grey.data(), grey.size(), image.width, image.height,
                                                1, VIPS_FORMAT_UCHAR));
      break;
    }
    case Samples::RgbaRightHalfClear: {
      std::vector<std::uint8_t> rgba(n * 4);
      for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&rgba[i * 4], &image.pixels[i * 3], 3);
        // i % width is the column, so columns at or after width / 2 get alpha 0 and the rest get
        // 255.
        rgba[i * 4 + 3] = static_cast<int>(i % image.width) >= image.width / 2 ? 0 : 255;
      }
      out.reset(vips_image_new_from_memory_copy(rgba.data(), rgba.size(), image.width, image.height,
                                                4, VIPS_FORMAT_UCHAR));
      break;
    }
  }
  if (!out) return false;
  // The interpretation tells savers how to read the bands; vips_copy returns a new tagged image,
  // and reset drops the untagged one.
  const VipsInterpretation interpretation =
      samples == Samples::Grey8
          ? VIPS_INTERPRETATION_B_W
          : (samples == Samples::Rgb16 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  VipsImage* tagged = nullptr;
  if (vips_copy(out.get(), &tagged, "interpretation", interpretation, nullptr) != 0) return false;
  out.reset(tagged);
  // Orientation goes into libvips metadata for the saver to write; 0 means none.
  if (orientation) vips_image_set_int(out.get(), VIPS_META_ORIENTATION, orientation);
  if (!exif.empty())
    vips_image_set_blob_copy(out.get(), VIPS_META_EXIF_NAME, exif.data(), exif.size());
  // libvips picks the saver from the file suffix.
  return vips_image_write_to_file(out.get(), file.c_str(), nullptr) == 0;
}

RgbImage decodeJpegFile(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> jpeg = readBytes(file);
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  RgbImage image;
  // The header is read first to learn the size, so the pixel buffer exists before decoding; any
  // failure yields a default RgbImage.
  if (!jpeg.empty() && tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height,
                                           &subsampling, &colorspace) == 0) {
    image = RgbImage(width, height);
    if (tjDecompress2(decoder, jpeg.data(), jpeg.size(), image.pixels.data(), width, 0, height,
                      TJPF_RGB, 0) != 0)
      image = RgbImage();
  }
  tjDestroy(decoder);
  return image;
}

ExifReader::ExifReader(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = readBytes(file);
  ExifData* data = exif_data_new();
  // As written: no tag added or dropped by the reader.
  exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  // With FOLLOW_SPECIFICATION off, libexif does not correct or fill in entries while loading.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  // The whole file is passed, and libexif locates the EXIF block inside the JPEG data.
  exif_data_load_data(data, bytes.data(), static_cast<unsigned>(bytes.size()));
  unsigned entries = 0;
  // The data is kept only when some directory has an entry or a thumbnail was loaded, so present()
  // is false for a file without EXIF.
  for (ExifContent* content : data->ifd) entries += content->count;
  if (entries > 0 || data->data)
    mData = data;
  else
    exif_data_unref(data);
}

ExifReader::~ExifReader() {
  if (mData) exif_data_unref(mData);
}

std::string ExifReader::text(ExifIfd ifd, ExifTag tag) const {
  if (!mData) return {};
  const ExifEntry* entry = exif_content_get_entry(mData->ifd[ifd], tag);
  // An absent tag, or an entry without data, gives "".
  if (!entry || !entry->data) return {};
  const ExifByteOrder order = exif_data_get_byte_order(mData);
  switch (entry->format) {
    case EXIF_FORMAT_ASCII:
      // strnlen is bounded by the entry size, so a value lacking a NUL is still read within the
      // entry.
      return std::string(reinterpret_cast<const char*>(entry->data),
                         strnlen(reinterpret_cast<const char*>(entry->data), entry->size));
    case EXIF_FORMAT_SHORT:
      // For numeric formats only the first component is read.
      return std::to_string(exif_get_short(entry->data, order));
    case EXIF_FORMAT_LONG:
      return std::to_string(exif_get_long(entry->data, order));
    case EXIF_FORMAT_RATIONAL: {
      const ExifRational r = exif_get_rational(entry->data, order);
      return std::to_string(r.numerator) + "/" + std::to_string(r.denominator);
    }
    default:
      // Other formats are labelled by their numeric code rather than decoded.
      return "(format " + std::to_string(entry->format) + ")";
  }
}

int ExifReader::count(ExifIfd ifd) const {
  // Yields 0 when nothing was loaded.
  return mData ? static_cast<int>(mData->ifd[ifd]->count) : 0;
}

bool ExifReader::hasThumbnail() const {
  // Requires both a thumbnail buffer and a nonzero size.
  return mData && mData->data && mData->size > 0;
}

}  // namespace vn::test
