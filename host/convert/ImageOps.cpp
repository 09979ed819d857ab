#include "ImageOps.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vn::convert {
namespace {

// Which source pixels of one axis each target pixel covers, and by how much.
// Target pixel t spans [t * from, (t + 1) * from) and source pixel s spans
// [s * to, (s + 1) * to) on a common grid, so every overlap is a whole number
// and the weights of one target pixel add up to `from` exactly.
struct Spans {
  std::vector<int> first;   // first source pixel of target t
  std::vector<int> offset;  // where target t's weights start in `weight`
  std::vector<std::uint32_t> weight;

  Spans(int from, int to) : first(to), offset(to + 1) {
    for (int t = 0; t < to; ++t) {
      const long long begin = static_cast<long long>(t) * from;
      const long long end = begin + from;
      const int s0 = static_cast<int>(begin / to);
      const int s1 = static_cast<int>((end + to - 1) / to);
      first[t] = s0;
      offset[t] = static_cast<int>(weight.size());
      for (int s = s0; s < s1; ++s) {
        const long long overlap = std::min(end, static_cast<long long>(s + 1) * to) -
                                  std::max(begin, static_cast<long long>(s) * to);
        weight.push_back(static_cast<std::uint32_t>(overlap));
      }
    }
    offset[to] = static_cast<int>(weight.size());
  }
  int count(int t) const { return offset[t + 1] - offset[t]; }
  const std::uint32_t* weights(int t) const { return weight.data() + offset[t]; }
};

}  // namespace

std::string overPixelLimit(Size size, long long maxPixels) {
  return "not a readable image (" + std::to_string(size.width) + " x " +
         std::to_string(size.height) + " pixels, over the " +
         std::to_string(maxPixels / 1'000'000) + "-megapixel limit)";
}

Size fitWithin(Size image, Size box) {
  if (image.width <= box.width && image.height <= box.height) return image;
  const long long w = image.width, h = image.height;
  // The side that meets the box is exact; the other is rounded, which keeps it
  // inside the box because the exact value is.
  if (w * box.height >= h * box.width)
    return {box.width, static_cast<int>(std::max(1LL, (h * box.width + w / 2) / w))};
  return {static_cast<int>(std::max(1LL, (w * box.height + h / 2) / h)), box.height};
}

RgbImage areaResample(RgbImage source, Size size) {
  if (size.width == source.width && size.height == source.height) return source;
  const int sw = source.width, sh = source.height;
  const Spans columns(sw, size.width);
  const Spans rows(sh, size.height);
  // Every target pixel's weights add up to sw * sh; multiplying by the
  // reciprocal is exact enough for 8-bit results and far cheaper than dividing.
  const double scale = 1.0 / (static_cast<double>(sw) * sh);

  RgbImage target(size.width, size.height);
  std::vector<std::uint32_t> sum(static_cast<std::size_t>(sw) * 3);
  for (int y = 0; y < size.height; ++y) {
    // Rows first: the weighted sum of the source rows under target row y.
    std::fill(sum.begin(), sum.end(), 0);
    const std::uint32_t* wy = rows.weights(y);
    for (int k = 0; k < rows.count(y); ++k) {
      const std::uint8_t* in = source.row(rows.first[y] + k);
      const std::uint32_t w = wy[k];
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w * in[i];
    }
    // Then columns, in 64 bits: a full sum reaches 255 * sw * sh.
    std::uint8_t* out = target.row(y);
    for (int x = 0; x < size.width; ++x, out += 3) {
      const std::uint32_t* wx = columns.weights(x);
      const std::uint32_t* in = sum.data() + static_cast<std::size_t>(columns.first[x]) * 3;
      std::uint64_t r = 0, g = 0, b = 0;
      for (int k = 0; k < columns.count(x); ++k, in += 3) {
        r += static_cast<std::uint64_t>(wx[k]) * in[0];
        g += static_cast<std::uint64_t>(wx[k]) * in[1];
        b += static_cast<std::uint64_t>(wx[k]) * in[2];
      }
      out[0] = static_cast<std::uint8_t>(static_cast<double>(r) * scale + 0.5);
      out[1] = static_cast<std::uint8_t>(static_cast<double>(g) * scale + 0.5);
      out[2] = static_cast<std::uint8_t>(static_cast<double>(b) * scale + 0.5);
    }
  }
  return target;
}

bool swapsAxes(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

RgbImage applyOrientation(RgbImage stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  const int w = stored.width, h = stored.height;
  RgbImage upright = swapsAxes(orientation) ? RgbImage(h, w) : RgbImage(w, h);
  // Where stored pixel (column c, row r) lands in the upright picture. The
  // orientation names what the stored first row and first column show:
  // 2 mirrored, 3 turned half round, 4 upside down, 5 transposed, 6 turned a
  // quarter anticlockwise (shown turned clockwise), 7 transversed, 8 turned a
  // quarter clockwise (shown turned anticlockwise).
  auto place = [&](int c, int r) -> std::pair<int, int> {
    switch (orientation) {
      case 2:
        return {w - 1 - c, r};
      case 3:
        return {w - 1 - c, h - 1 - r};
      case 4:
        return {c, h - 1 - r};
      case 5:
        return {r, c};
      case 6:
        return {h - 1 - r, c};
      case 7:
        return {h - 1 - r, w - 1 - c};
      default:
        return {r, w - 1 - c};  // 8
    }
  };
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* in = stored.row(r);
    for (int c = 0; c < w; ++c, in += 3) {
      const auto [x, y] = place(c, r);
      std::memcpy(upright.row(y) + static_cast<std::size_t>(x) * 3, in, 3);
    }
  }
  return upright;
}

}  // namespace vn::convert
