/*
 * These tests check the image-sizing helpers. fitWithin is run against a table of image and box
 * sizes. areaResample is run on tiny grey images whose averages can be worked by hand, and on a
 * flat image at several ratios. The grey and reds helpers build and read images whose three
 * channels are equal, so one number per pixel says everything.
 */
#include <gtest/gtest.h>

#include "ImageOps.h"

namespace vn::convert {
namespace {

// Values are taken in row order, one per pixel, and each is written to all three channels of its
// pixel.
RgbImage grey(int width, int height, std::initializer_list<int> values) {
  RgbImage image(width, height);
  std::size_t i = 0;
  for (int v : values)
    for (int c = 0; c < 3; ++c) image.pixels[i++] = static_cast<std::uint8_t>(v);
  return image;
}

// Returns the first channel of each pixel in row order; for images built by grey, that one channel
// stands for the whole pixel.
std::vector<int> reds(const RgbImage& image) {
  std::vector<int> out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) out.push_back(image.pixels[i]);
  return out;
}

TEST(FitWithin, KeepsTheAspectRatioInsideTheBoxAndNeverEnlarges) {
  struct Case {
    const char* name;
    Size image, box, expected;
  };
  // The expected sizes scale both sides by the smaller of the two box-to-image ratios and round to
  // the nearest pixel. Landscape: 4000 * 1280 / 6000 = 853.3, giving 853. Portrait: 4000 * 640 /
  // 6000 = 426.7, giving 427. Wide box: min(200/400, 20/100) = 0.2, giving 80 x 20. The thin line
  // would round to 0 (1 * 640 / 5000 = 0.128) but must stay 1.
  const Case cases[] = {
      {"landscape", {6000, 4000}, {1280, 1280}, {1280, 853}},
      {"portrait", {4000, 6000}, {640, 640}, {427, 640}},
      {"square", {3000, 3000}, {640, 640}, {640, 640}},
      {"smaller than the box", {800, 600}, {1280, 1280}, {800, 600}},
      {"exactly the box", {1280, 1280}, {1280, 1280}, {1280, 1280}},
      {"one side over", {1300, 600}, {1280, 1280}, {1280, 591}},
      {"wide box", {400, 100}, {200, 20}, {80, 20}},
      {"panorama", {30000, 1000}, {640, 640}, {640, 21}},
      {"a thin line stays one pixel", {5000, 1}, {640, 640}, {640, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Size fit = fitWithin(c.image, c.box);
    EXPECT_EQ(fit, c.expected);
    // The bounds checks hold for every case, whatever the expected entry says.
    EXPECT_LE(fit.width, c.box.width);
    EXPECT_LE(fit.height, c.box.height);
  }
}

// Worked example: target 0 takes source 0 whole and half of source 1, so (0 + 90 * 0.5) / 1.5 =
// 30. Target 1 takes the other half of source 1 and all of source 2, so (45 + 180) / 1.5 = 150.
TEST(AreaResample, WeighsPartlyCoveredPixelsByTheirShare) {
  // Three pixels into two: each target covers one and a half source pixels.
  EXPECT_EQ(reds(areaResample(grey(3, 1, {0, 90, 180}), {2, 1})), (std::vector<int>{30, 150}));
  // The same across rows.
  EXPECT_EQ(reds(areaResample(grey(1, 3, {0, 90, 180}), {1, 2})), (std::vector<int>{30, 150}));
}

TEST(AreaResample, HalvingAveragesEachTwoByTwoBlock) {
  // The rows are 0 40 100 100 and 80 120 0 200. The left block averages 0, 40, 80 and 120 to 60;
  // the right block averages 100, 100, 0 and 200 to 100.
  const RgbImage source = grey(4, 2, {0, 40, 100, 100, 80, 120, 0, 200});
  EXPECT_EQ(reds(areaResample(source, {2, 1})), (std::vector<int>{60, 100}));
}

TEST(AreaResample, KeepsAFlatPictureFlatAtAnyRatio) {
  RgbImage source(37, 23);
  for (std::size_t i = 0; i < source.pixels.size(); i += 3) {
    source.pixels[i] = 255;
    source.pixels[i + 1] = 7;
    source.pixels[i + 2] = 128;
  }
  // The sizes are chosen to cover a near-identity shrink, ratios that do not divide 37 x 23, a
  // single pixel, and a shrink in height only. Any drift in the weights would show up as a channel
  // that is off by one.
  for (Size size : {Size{36, 22}, Size{10, 7}, Size{1, 1}, Size{37, 1}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const RgbImage target = areaResample(source, size);
    ASSERT_EQ(target.pixels.size(), static_cast<std::size_t>(size.width) * size.height * 3);
    for (std::size_t i = 0; i < target.pixels.size(); i += 3) {
      ASSERT_EQ(target.pixels[i], 255);
      ASSERT_EQ(target.pixels[i + 1], 7);
      ASSERT_EQ(target.pixels[i + 2], 128);
    }
  }
}

}  // namespace
}  // namespace vn::convert
