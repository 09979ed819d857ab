#pragma once
// Camera-like test photos for the conversion and end-to-end benchmarks:
// 6000 x 4000 JPEGs (24 megapixels, quality 92, 4:2:0, about 6.4 MB) with
// detail at every scale, made once and kept in a cache folder. Each picture is a "dead leaves"
// scene (overlapping shapes whose sizes follow the power law of natural images), every shape shaded
// and textured with fine stripes, softened like a lens and overlaid with sensor noise; each file
// carries an EXIF block like a camera's (make, model, lens, date taken, exposure, GPS, a 160-pixel
// thumbnail). The same index always gives the same pixels. Thread: any.

#include <filesystem>
#include <vector>

namespace vn::bench {

inline constexpr int kPhotoWidth = 6000;
inline constexpr int kPhotoHeight = 4000;

// The build's cache folder for them (<build>/bench-cache/convert).
std::filesystem::path defaultPhotoCache();

// Paths of photos 0 to count - 1 in `cache`, made first where missing.
std::vector<std::filesystem::path> cameraPhotos(const std::filesystem::path& cache, int count);

}  // namespace vn::bench
