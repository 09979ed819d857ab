/*
 * Wraps TurboJPEG for the in-memory JPEG steps of a conversion: reading a header, decoding at a
 * reduced scale, and encoding RGB pixels. The header read comes first, because the scaled decode
 * needs its width and height. Each call makes and destroys its own TurboJPEG handle through the
 * unique_ptr deleter, so no state is shared between calls.
 */
#include "JpegCodec.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>
#include <memory>

namespace vn::convert {
namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct BufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

std::optional<JpegHeader> readJpegHeader(std::span<const std::uint8_t> jpeg) {
  // TurboJPEG takes the length as unsigned long, so a larger span is refused rather than
  // truncated.
  if (jpeg.empty() || jpeg.size() > ULONG_MAX) return std::nullopt;
  Handle decoder(tjInitDecompress());
  if (!decoder) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decoder.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                          &width, &height, &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return JpegHeader{width, height, colorspace == TJCS_CMYK || colorspace == TJCS_YCCK};
}

bool decodeJpegScaled(std::span<const std::uint8_t> jpeg, const JpegHeader& header, Size target,
                      RgbImage& out, std::string& error) {
  int factorCount = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
  tjscalingfactor chosen{1, 1};
  long long chosenArea = static_cast<long long>(header.width) * header.height;
  // Factors that enlarge are skipped, and only a strictly smaller area replaces the starting 1/1.
  // For 6000 x 4000 to 1280 x 853, 3/8 gives 2250 x 1500 (4500 >= 3840 and 3000 >= 2559) and is
  // kept, while 2/8 gives 1500 x 1000 (3000 < 3840) and fails the headroom test.
  for (int i = 0; factors && i < factorCount; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    const int w = TJSCALED(header.width, f);
    const int h = TJSCALED(header.height, f);
    const bool headroom = 2LL * w >= 3LL * target.width && 2LL * h >= 3LL * target.height;
    if (headroom && static_cast<long long>(w) * h < chosenArea) {
      chosen = f;
      chosenArea = static_cast<long long>(w) * h;
    }
  }
  // The output is sized to the chosen scale before decoding; pitch 0 below lets TurboJPEG take the
  // row length as width times three bytes.
  out = RgbImage(TJSCALED(header.width, chosen), TJSCALED(header.height, chosen));

  Handle decoder(tjInitDecompress());
  if (!decoder) {
    error = "out of memory";
    return false;
  }
  // LIMITSCANS refuses progressive files with absurd numbers of scans, which
  // would otherwise take minutes to decode.
  if (tjDecompress2(decoder.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                    out.pixels.data(), out.width, 0, out.height, TJPF_RGB,
                    TJFLAG_LIMITSCANS) != 0) {
    const char* why = tjGetErrorStr2(decoder.get());
    const bool fatal = tjGetErrorCode(decoder.get()) == TJERR_FATAL;
    // libjpeg reports missing data as a warning and fills the rest of the
    // picture with grey; a photo cut short is not exported as if it were whole.
    const bool truncated = why && std::strstr(why, "Premature end of JPEG file");
    // A failure that is neither fatal nor truncation returns true, and the picture is used as
    // decoded.
    if (fatal || truncated) {
      error = truncated
                  ? "not a readable image (the JPEG data is cut short)"
                  : std::string("not a readable image (") + (why ? why : "damaged JPEG") + ")";
      return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> encodeJpeg(const RgbImage& image, int quality) {
  Handle encoder(tjInitCompress());
  if (!encoder) return {};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
  const int status = tjCompress2(encoder.get(), image.pixels.data(), image.width, 0, image.height,
                                 TJPF_RGB, &buffer, &size, subsampling, quality, 0);
  // Taking ownership before the status check frees the buffer TurboJPEG allocated on every return
  // path, after its bytes are copied.
  std::unique_ptr<unsigned char, BufferFree> owned(buffer);
  if (status != 0 || !buffer) return {};
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

}  // namespace vn::convert
