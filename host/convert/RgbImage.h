#pragma once
// Pixels in memory during a conversion: 8-bit RGB, rows top to bottom, no
// padding between rows. Thread: any; not shared.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vn::convert {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3 bytes

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3) {}

  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * 3; }
  const std::uint8_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width * 3;
  }
};

}  // namespace vn::convert
