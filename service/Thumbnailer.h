#pragma once
// Small JPEG thumbnails of stored photos.
// Thread: any; each call uses its own decoder and encoder.

#include <optional>
#include <string>
#include <string_view>

namespace vn::service {

class Thumbnailer {
 public:
  // A JPEG whose longer side is `edge` pixels (a smaller picture keeps its
  // size), made from JPEG bytes. Decoding is DCT-scaled to the smallest size
  // that still covers the edge, then box-filtered. nullopt when the bytes are
  // not a JPEG the decoder can read as RGB, or when the picture is absurdly
  // large (a decompression bomb).
  static std::optional<std::string> make(std::string_view jpeg, int edge = 32);
};

}  // namespace vn::service
