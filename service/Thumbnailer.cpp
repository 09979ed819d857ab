/*
 * Turns JPEG bytes into a small JPEG: the header gives the size, TurboJPEG's DCT scaling shrinks
 * the decode as far as it can while the longer side still reaches the edge, a box filter brings it
 * down to the edge, and the RGB result is encoded again at quality 85 with 4:2:0 chroma. Decoder
 * and encoder are held by Handle, so every early return releases them.
 */
#include "Thumbnailer.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace vn::service {
namespace {

// Cap on the scaled decode: 67,108,864 pixels, about 192 MiB of RGB.
constexpr long long kMaxDecodedPixels = 64LL * 1024 * 1024;

struct Handle {
  tjhandle h;
  ~Handle() {
    if (h) tjDestroy(h);
  }
};

// Averages each target pixel over the source pixels it covers.
std::vector<unsigned char> boxScale(const std::vector<unsigned char>& src, int sw, int sh, int tw,
                                    int th) {
  std::vector<unsigned char> dst(static_cast<std::size_t>(tw) * th * 3);
  for (int y = 0; y < th; ++y) {
    int y0 = static_cast<int>(static_cast<long long>(y) * sh / th);
    // Each target row covers source rows [y0, y1), at least one; for sh 10 and th 3 these are 0-3,
    // 3-6 and 6-10.
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * sh / th));
    for (int x = 0; x < tw; ++x) {
      int x0 = static_cast<int>(static_cast<long long>(x) * sw / tw);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * sw / tw));
      unsigned long sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const unsigned char* row = src.data() + (static_cast<std::size_t>(sy) * sw + x0) * 3;
        for (int sx = x0; sx < x1; ++sx, row += 3) {
          sum[0] += row[0];
          sum[1] += row[1];
          sum[2] += row[2];
        }
      }
      // Dividing each channel sum by the block area gives its truncated mean.
      unsigned long count = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
      unsigned char* out = dst.data() + (static_cast<std::size_t>(y) * tw + x) * 3;
      for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(sum[c] / count);
    }
  }
  return dst;
}

}  // namespace

std::optional<std::string> Thumbnailer::make(std::string_view jpeg, int edge) {
  // The size limit keeps the unsigned long casts passed to TurboJPEG exact.
  if (jpeg.empty() || jpeg.size() > ULONG_MAX || edge < 1) return std::nullopt;
  Handle decoder{tjInitDecompress()};
  if (!decoder.h) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(decoder.h, bytes, static_cast<unsigned long>(jpeg.size()), &width,
                          &height, &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    return std::nullopt;
  }

  // The smallest DCT scaling whose longer side still reaches the edge.
  int factorCount = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
  tjscalingfactor chosen{1, 1};
  int chosenLong = std::max(width, height);
  for (int i = 0; i < factorCount; ++i) {
    int sw = TJSCALED(width, factors[i]);
    int sh = TJSCALED(height, factors[i]);
    int longSide = std::max(sw, sh);
    // A 4000x3000 photo with edge 32 ends on scale 1/8, a 500x375 decode; a 20x10 picture has no
    // factor that is smaller yet still reaches 32, so it stays at 1/1.
    if (longSide >= edge && longSide < chosenLong) {
      chosen = factors[i];
      chosenLong = longSide;
    }
  }
  int sw = TJSCALED(width, chosen);
  int sh = TJSCALED(height, chosen);
  // The cap applies after scaling, so a huge picture that DCT scaling brings down can still pass.
  if (static_cast<long long>(sw) * sh > kMaxDecodedPixels) return std::nullopt;

  std::vector<unsigned char> rgb(static_cast<std::size_t>(sw) * sh * 3);
  if (tjDecompress2(decoder.h, bytes, static_cast<unsigned long>(jpeg.size()), rgb.data(), sw, 0,
                    sh, TJPF_RGB, TJFLAG_ACCURATEDCT) != 0 &&
      tjGetErrorCode(decoder.h) == TJERR_FATAL) {
    return std::nullopt;
  }

  int longSide = std::max(sw, sh);
  int tw = sw, th = sh;
  if (longSide > edge) {
    // Both sides shrink by the same ratio, floored at one pixel: 500x375 becomes 32x24.
    tw = std::max(1, static_cast<int>(static_cast<long long>(sw) * edge / longSide));
    th = std::max(1, static_cast<int>(static_cast<long long>(sh) * edge / longSide));
    rgb = boxScale(rgb, sw, sh, tw, th);
  }

  Handle encoder{tjInitCompress()};
  if (!encoder.h) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (tjCompress2(encoder.h, rgb.data(), tw, 0, th, TJPF_RGB, &out, &outSize, TJSAMP_420, 85,
                  TJFLAG_ACCURATEDCT) != 0) {
    // The output buffer may already be allocated when compression fails, so it is freed here too.
    tjFree(out);
    return std::nullopt;
  }
  std::string result(reinterpret_cast<const char*>(out), outSize);
  tjFree(out);
  return result;
}

}  // namespace vn::service
