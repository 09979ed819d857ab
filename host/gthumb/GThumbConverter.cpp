/*
 * Converts one non-JPEG photo to a JPEG with gThumb's loader for its MIME type. When the picture
 * does not fit the box, gThumb's scaler shrinks it. The single JPEG saver taken at construction
 * then encodes it. Only the saver call is serialised by mSaving; everything else in convert() uses
 * locals. Failures come back as the result's message, and success carries an empty message and the
 * fitted size.
 */
#include "GThumbConverter.h"

#include <cstdint>
#include <memory>
#include <span>

#include "AtomicFile.h"
#include "GThumb.h"
#include "ImageOps.h"

namespace vn::gthumb {
namespace {

// With this deleter, ObjectRef drops its GObject reference on every early return.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectRef = std::unique_ptr<T, ObjectUnref>;

struct SurfaceUnref {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfaceRef = std::unique_ptr<cairo_surface_t, SurfaceUnref>;

// The error's message, freed; `fallback` without one.
std::string takeMessage(GError*& error, const char* fallback) {
  // A null or empty message falls back to `fallback`. g_clear_error also nulls `error`, so the
  // same variable can be passed to the next call.
  std::string message = error && error->message && *error->message ? error->message : fallback;
  g_clear_error(&error);
  return message;
}

}  // namespace

// This may be null; convert() reports that per call instead of failing here.
GThumbConverter::GThumbConverter() : mSaver(gth_main_get_image_saver("image/jpeg")) {}

GThumbConverter::~GThumbConverter() {
  if (mSaver) g_object_unref(mSaver);
}

convert::ConvertResult GThumbConverter::convert(const std::filesystem::path& source,
                                                const std::string& mimeType,
                                                const std::filesystem::path& dest,
                                                const convert::ConvertOptions& options) {
  // The result is null when gThumb registered no loader that decodes this type into a cairo
  // surface.
  GthImageLoaderFunc load =
      gth_main_get_image_loader_func(mimeType.c_str(), GTH_IMAGE_FORMAT_CAIRO_SURFACE);
  if (!load) return {"not a readable image (gThumb opens no " + mimeType + ")"};
  if (!mSaver) return {"gThumb has no JPEG saver"};

  GError* error = nullptr;
  ObjectRef<GFile> file(g_file_new_for_path(source.c_str()));
  ObjectRef<GFileInputStream> stream(g_file_read(file.get(), nullptr, &error));
  if (!stream)
    return {"cannot read " + source.string() + ": " + takeMessage(error, "unknown error")};
  ObjectRef<GthFileData> data(gth_file_data_new(file.get(), nullptr));
  gth_file_data_set_mime_type(data.get(), mimeType.c_str());
  int originalWidth = 0;
  int originalHeight = 0;
  gboolean loadedOriginal = FALSE;
  ObjectRef<GthImage> image(load(G_INPUT_STREAM(stream.get()), data.get(), -1, &originalWidth,
                                 &originalHeight, &loadedOriginal, nullptr, nullptr, &error));
  if (!image)
    return {"not a readable image (" + takeMessage(error, "gThumb could not load it") + ")"};
  // Any error left set despite a successful load is cleared, so `error` is null before the saver
  // receives it.
  g_clear_error(&error);

  SurfaceRef surface(gth_image_get_cairo_surface(image.get()));
  // Only image surfaces can be measured with cairo_image_surface_get_width/height; other surface
  // types are rejected.
  if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface.get()) != CAIRO_SURFACE_TYPE_IMAGE)
    return {"not a readable image (no pixels)"};
  const convert::Size size{cairo_image_surface_get_width(surface.get()),
                           cairo_image_surface_get_height(surface.get())};
  if (size.width <= 0 || size.height <= 0) return {"not a readable image (no pixels)"};
  const convert::Size fitted = convert::fitWithin(size, {options.maxWidth, options.maxHeight});
  if (fitted != size) {
    // The scaled surface is created before reset() releases the unscaled one.
    surface.reset(_cairo_image_surface_scale(surface.get(), fitted.width, fitted.height,
                                             SCALE_FILTER_GOOD, nullptr));
    if (!surface) return {"cannot scale the picture"};
  }

  ObjectRef<GthImage> scaled(gth_image_new_for_surface(surface.get()));
  char* buffer = nullptr;
  gsize length = 0;
  gboolean saved = FALSE;
  {
    // The lock covers only the save, because every thread shares the one saver object.
    std::lock_guard lock(mSaving);
    saved = GTH_IMAGE_SAVER_GET_CLASS(mSaver)->save_image(mSaver, scaled.get(), &buffer, &length,
                                                          "image/jpeg", nullptr, &error);
  }
  if (!saved || !buffer) {
    // The buffer is freed here even when save_image reported failure.
    g_free(buffer);
    return {"cannot write a JPEG: " + takeMessage(error, "gThumb's saver failed")};
  }
  std::string written = convert::writeFileAtomically(
      dest, std::span(reinterpret_cast<const std::uint8_t*>(buffer), length));
  g_free(buffer);
  // writeFileAtomically returns an empty string on success and an error message otherwise.
  if (!written.empty()) return {written};
  return {"", fitted.width, fitted.height};
}

}  // namespace vn::gthumb
