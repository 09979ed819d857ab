#pragma once
// Photos that are not JPEG files, converted to a JPEG within a size with
// gThumb's own means: the image loader gThumb registered for the file's type
// (so every format gThumb opens can be exported, with the orientation gThumb
// shows), its scaler, and its JPEG saver with the quality set in gThumb's
// preferences. JPEG files go through the project's converter instead, which
// is several times faster on camera photos (DCT-scaled decoding).
//
// Threads: made and destroyed on gThumb's main thread; convert() runs on any
// thread, several at once (the loaders are the ones gThumb itself runs on
// worker threads; the one saver object is used by one thread at a time).

#include <filesystem>
#include <mutex>
#include <string>

#include "ConvertToJpeg.h"

typedef struct _GthImageSaver GthImageSaver;

namespace vn::gthumb {

class GThumbConverter {
 public:
  GThumbConverter();
  ~GThumbConverter();
  GThumbConverter(const GThumbConverter&) = delete;
  GThumbConverter& operator=(const GThumbConverter&) = delete;

  // Writes `source`, a file of `mimeType`, to `dest` as a JPEG that fits
  // within the options' box (never enlarged); `dest` is replaced atomically
  // and nothing is left behind on failure. The result's error is one line,
  // starting "not a readable image" or "cannot read" when the source is at
  // fault. The options' quality and location stripping are gThumb's to
  // decide (its preferences; the saver writes no metadata).
  convert::ConvertResult convert(const std::filesystem::path& source, const std::string& mimeType,
                                 const std::filesystem::path& dest,
                                 const convert::ConvertOptions& options);

 private:
  GthImageSaver* mSaver = nullptr;  // gThumb's JPEG saver; null when gThumb has none
  std::mutex mSaving;
};

}  // namespace vn::gthumb
