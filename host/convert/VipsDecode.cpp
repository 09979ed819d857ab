#include "VipsDecode.h"

#include <vips/vips.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace vn::convert {
namespace {

std::atomic<bool> gStarted{false};

bool startVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (vips_init("vn_convert") != 0) return;
    vips_cache_set_max(0);
    // A damaged file is reported in the result; libvips's own warnings would
    // only scribble over the host's terminal.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    gStarted = true;
  });
  return gStarted;
}

// The loaders for photo formats. Others that libvips may offer (PDF, SVG,
// ImageMagick, matrices, raw data, ...) are refused: they are not photos, and
// each is a large surface for a file from outside.
bool isPhotoLoader(std::string_view loader) {
  static constexpr std::array<std::string_view, 8> kAllowed = {
      "VipsForeignLoadJpegSource", "VipsForeignLoadPngSource",  "VipsForeignLoadTiffSource",
      "VipsForeignLoadHeifSource", "VipsForeignLoadWebpSource", "VipsForeignLoadNsgifSource",
      "VipsForeignLoadJp2kSource", "VipsForeignLoadJxlSource"};
  for (std::string_view allowed : kAllowed)
    if (loader == allowed) return true;
  return false;
}

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
using Image = std::unique_ptr<VipsImage, Unref>;
using Source = std::unique_ptr<VipsSource, Unref>;

}  // namespace

bool decodeWithVips(const std::filesystem::path& file, Size box, long long maxPixels, RgbImage& out,
                    std::vector<std::uint8_t>& exif, std::string& error) {
  if (!startVips()) {
    error = "the image library could not start";
    return false;
  }
  // Through a source, not a file name: libvips would read "[...]" at the end
  // of a name as load options.
  auto open = [&file] { return Source(vips_source_new_from_file(file.c_str())); };
  Source source = open();
  const char* loader = source ? vips_foreign_find_load_source(source.get()) : nullptr;
  if (!loader || !isPhotoLoader(loader)) {
    error = "not a readable image (not a photo format)";
    return false;
  }
  {
    // Opening reads the header only.
    Image header(
        vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) {
      error = "not a readable image (damaged header)";
      return false;
    }
    const Size size{vips_image_get_width(header.get()), vips_image_get_height(header.get())};
    if (static_cast<long long>(size.width) * size.height > maxPixels) {
      error = overPixelLimit(size, maxPixels);
      return false;
    }
  }

  source = open();
  VipsImage* raw = nullptr;
  // The loader's options go in the option string: libvips 8.14 drops a
  // "fail_on" given to the thumbnail itself.
  if (!source ||
      vips_thumbnail_source(source.get(), &raw, box.width, "height", box.height, "size",
                            VIPS_SIZE_DOWN, "option_string", "fail_on=truncated", nullptr) != 0) {
    error = "not a readable image (damaged data)";
    return false;
  }
  Image image(raw);
  if (vips_image_get_typeof(image.get(), VIPS_META_EXIF_NAME)) {
    const void* data = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(image.get(), VIPS_META_EXIF_NAME, &data, &length) == 0 && data)
      exif.assign(static_cast<const std::uint8_t*>(data),
                  static_cast<const std::uint8_t*>(data) + length);
  }

  // To 8-bit sRGB, transparency laid over white.
  VipsImage* next = nullptr;
  if (vips_colourspace(image.get(), &next, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    error = "not a readable image (unsupported colours)";
    return false;
  }
  image.reset(next);
  if (vips_image_hasalpha(image.get())) {
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    const int failed = vips_flatten(image.get(), &next, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed != 0) {
      error = "not a readable image (unsupported transparency)";
      return false;
    }
    image.reset(next);
  }
  if (vips_cast_uchar(image.get(), &next, nullptr) != 0) {
    error = "not a readable image (unsupported samples)";
    return false;
  }
  image.reset(next);
  if (vips_image_get_bands(image.get()) != 3) {
    error = "not a readable image (unsupported colours)";
    return false;
  }

  size_t size = 0;
  void* pixels = vips_image_write_to_memory(image.get(), &size);
  if (!pixels) {
    error = "not a readable image (damaged data)";
    return false;
  }
  out = RgbImage(vips_image_get_width(image.get()), vips_image_get_height(image.get()));
  if (size != out.pixels.size()) {
    g_free(pixels);
    error = "not a readable image (unexpected pixel layout)";
    return false;
  }
  std::memcpy(out.pixels.data(), pixels, size);
  g_free(pixels);
  return true;
}

void releaseVipsThreadState() {
  if (gStarted) vips_thread_shutdown();  // it crashes in a process where libvips never started
}

}  // namespace vn::convert
