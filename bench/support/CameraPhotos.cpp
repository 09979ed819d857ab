/*
 * Renders each photo from a generator seeded by its index: a sky-to-earth gradient, 40000 textured
 * shapes, a 1-2-1 blur and sensor noise, in that order. The result is encoded as a JPEG carrying
 * an EXIF block with a thumbnail. cameraPhotos makes only the files missing from the cache, named
 * by kVersion and index, and makePhoto writes each one under a temporary name first.
 */
#include "CameraPhotos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "ImageFixtures.h"
#include "ImageOps.h"

namespace vn::bench {
namespace {

namespace fs = std::filesystem;
using convert::RgbImage;

// Bumped whenever the pictures change, so that a cache of older ones is not used.
constexpr int kVersion = 1;

// Wraps a 32-bit Mersenne Twister, so one seed gives one sequence of draws, taken in the order the
// painting steps call them.
class Random {
 public:
  explicit Random(unsigned seed) : mEngine(seed) {}
  // Dividing the 32-bit output by 2^32 keeps the result below 1; the largest output, 2^32 - 1,
  // gives about 0.9999999998.
  double uniform() { return mEngine() / 4294967296.0; }  // [0, 1)
  double between(double low, double high) { return low + (high - low) * uniform(); }
  // Roughly normal (the sum of four uniforms), mean 0, deviation 1.
  double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508; }

 private:
  std::mt19937 mEngine;
};

std::uint8_t clamp8(double value) {
  // Clamping before adding 0.5 rounds to the nearest level: 254.6 gives 255, and 300 becomes
  // 255.5, which is cast down to 255.
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5);
}

// One period of a sine, looked up by phase in 1/1024 turns.
const std::array<float, 1024>& sineTable() {
  // Filled once on first use; a static local is initialised once even when several threads call at
  // the same time.
  static const std::array<float, 1024> table = [] {
    std::array<float, 1024> t{};
    for (int i = 0; i < 1024; ++i) t[i] = static_cast<float>(std::sin(i * 2 * M_PI / 1024));
    return t;
  }();
  return table;
}

void paintShapes(RgbImage& image, Random& random) {
  const auto& sine = sineTable();
  const double rMin = 3, rMax = 2500;
  for (int n = 0; n < 40000; ++n) {
    // Radius drawn with density proportional to r^-3 between rMin and rMax.
    const double u = random.uniform();
    // This is the inverse of the distribution function. u = 0 gives r = 3, u = 0.5 gives about
    // 4.24, u = 0.75 about 6, and u near 1 gives about 2500, so most shapes are small and a few
    // are huge.
    const double r = rMin / std::sqrt(1 - u * (1 - (rMin / rMax) * (rMin / rMax)));
    // Centres may lie up to r outside the image, so large shapes cross its edges; the row and
    // column bounds below clip them.
    const double cx = random.between(-r, image.width + r);
    const double cy = random.between(-r, image.height + r);
    const bool disc = random.uniform() < 0.6;
    const double aspect = random.between(0.3, 1.0);
    const double base[3] = {random.between(20, 235), random.between(20, 235),
                            random.between(20, 235)};
    const double amplitude = random.between(0, 28);
    const double wavelength = random.between(2.2, 60);
    const double angle = random.between(0, M_PI);
    // Because it is divided by r, the ramp shade * (x - cx) reaches at most ±30 at the shape's
    // rim, whatever its size.
    const double shade = random.between(-30, 30) / r;
    // Texture phase in 1/1024 turns per pixel, along x and along y.
    const double stepX = 1024 * std::cos(angle) / wavelength;
    const double stepY = 1024 * std::sin(angle) / wavelength;

    const int y0 = std::max(0, static_cast<int>(cy - r * aspect));
    const int y1 = std::min(image.height - 1, static_cast<int>(cy + r * aspect));
    for (int y = y0; y <= y1; ++y) {
      const double dy = (y - cy) / aspect;
      // Dividing dy by aspect gives ellipses r wide and r * aspect tall. The other shapes are
      // rectangles of half-width r on every row.
      const double half = disc ? std::sqrt(std::max(0.0, r * r - dy * dy)) : r;
      const int x0 = std::max(0, static_cast<int>(cx - half));
      const int x1 = std::min(image.width - 1, static_cast<int>(cx + half));
      // The phase starts at the clipped x0, so the stripes continue across the cut edge.
      double phase = x0 * stepX + y * stepY;
      std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x0) * 3;
      for (int x = x0; x <= x1; ++x, p += 3, phase += stepX) {
        const double texture =
            amplitude * sine[static_cast<unsigned>(static_cast<long>(phase)) & 1023];
        const double light = texture + shade * (x - cx);
        p[0] = clamp8(base[0] + light);
        p[1] = clamp8(base[1] + light);
        p[2] = clamp8(base[2] + light);
      }
    }
  }
}

// A 1-2-1 blur across and down: the softness of a real lens and sensor.
void soften(RgbImage& image) {
  const int w = image.width, h = image.height;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = image.row(y);
    // Each pixel is averaged from this unblurred copy, because the row is overwritten in place.
    // The first and last columns keep their values, and the + 2 rounds the division by 4.
    std::copy(p, p + row.size(), row.begin());
    for (int x = 1; x + 1 < w; ++x)
      for (int c = 0; c < 3; ++c)
        p[x * 3 + c] = static_cast<std::uint8_t>(
            (row[(x - 1) * 3 + c] + 2 * row[x * 3 + c] + row[(x + 1) * 3 + c] + 2) / 4);
  }
  std::vector<std::uint8_t> above(static_cast<std::size_t>(w) * 3), current(above.size());
  // above holds the previous row as it was before this pass, since that row is already
  // overwritten; below is still untouched. The top and bottom rows are left as they are.
  std::copy(image.row(0), image.row(0) + above.size(), above.begin());
  for (int y = 1; y + 1 < h; ++y) {
    std::uint8_t* p = image.row(y);
    std::copy(p, p + current.size(), current.begin());
    const std::uint8_t* below = image.row(y + 1);
    for (std::size_t i = 0; i < current.size(); ++i)
      p[i] = static_cast<std::uint8_t>((above[i] + 2 * current[i] + below[i] + 2) / 4);
    // Swapping makes this row's original the next above without copying it.
    above.swap(current);
  }
}

void addNoise(RgbImage& image, Random& random) {
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    // One brightness draw (deviation 2.5) is shared by all three channels, plus a smaller draw
    // (deviation 1) for each channel.
    const double luma = 2.5 * random.normal();
    for (int c = 0; c < 3; ++c)
      image.pixels[i + c] = clamp8(image.pixels[i + c] + luma + 1.0 * random.normal());
  }
}

void makePhoto(const fs::path& file, int index) {
  // Seeding by index makes photo i the same picture on every run and every machine.
  Random random(1000 + index);
  RgbImage image(kPhotoWidth, kPhotoHeight);
  for (int y = 0; y < image.height; ++y) {  // sky above, earth below
    const double t = static_cast<double>(y) / image.height;
    // At the top this is (110, 150, 215); toward the bottom it nears (170, 180, 125).
    const double sky[3] = {110 + 60 * t, 150 + 30 * t, 215 - 90 * t};
    std::uint8_t* p = image.row(y);
    for (int x = 0; x < image.width; ++x, p += 3)
      for (int c = 0; c < 3; ++c) p[c] = clamp8(sky[c]);
  }
  paintShapes(image, random);
  soften(image);
  addNoise(image, random);

  char date[32];
  // Index 30 gives day 3 at minute 30.
  std::snprintf(date, sizeof date, "2024:05:%02d 10:%02d:00", 1 + index % 28, index % 60);
  // 160 x 107 keeps the 3:2 shape of 6000 x 4000.
  const RgbImage thumbnail = convert::areaResample(image, {160, 107});
  const std::vector<std::uint8_t> exif =
      test::makeExifBlock({.orientation = 1,
                           .dateTaken = date,
                           .make = "Quorvane",
                           .model = "QX-7",
                           .lens = "QX 24-70mm F2.8",
                           .copyright = "Bench",
                           .exposureDenominator = 250,
                           .gps = true,
                           .pixelWidth = kPhotoWidth,
                           .pixelHeight = kPhotoHeight,
                           .thumbnail = test::encodeJpeg(thumbnail, 80)});
  const auto jpeg = test::withApp1(test::encodeJpeg(image, 92, true), exif);
  // The file gets its final name only when complete, so an interrupted run leaves no partial file
  // that the exists check in cameraPhotos would accept.
  const fs::path partial = file.string() + ".part";
  if (!test::writeBytes(partial, jpeg)) {
    std::fprintf(stderr, "cannot write %s\n", partial.c_str());
    std::exit(1);
  }
  fs::rename(partial, file);
}

}  // namespace

fs::path defaultPhotoCache() {
  // The folder comes from a macro the build defines.
  return VN_BENCH_PHOTO_CACHE;
}

std::vector<fs::path> cameraPhotos(const fs::path& cache, int count) {
  fs::create_directories(cache);
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) {
    std::string name = "v";
    // Photo 3 becomes "v1-photo-3.jpg", so raising kVersion makes older files go unused.
    name += std::to_string(kVersion) + "-photo-" + std::to_string(i) + ".jpg";
    const fs::path file = cache / name;
    if (!fs::exists(file)) {
      std::fprintf(stderr, "making %s\n", file.c_str());
      makePhoto(file, i);
    }
    files.push_back(file);
  }
  return files;
}

}  // namespace vn::bench
