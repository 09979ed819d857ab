/*
 * Tests convertToJpeg. It reads a photo in one of several formats, turns it upright by its
 * orientation and fits it into the options' box without changing its aspect ratio. It then writes
 * a JPEG to the destination and returns a ConvertResult with ok(), error and the written width and
 * height. Inputs are built from quadrants, red, green, blue and white quarters, then wrapped as
 * JPEG, EXIF or other formats by encodeJpeg, makeExifBlock, withApp1 and writeWithVips. Outputs
 * are checked by decoding them, sampling their corners and reading EXIF fields through ExifReader.
 * Failure cases also check that no output and no temporary file is left behind.
 */
#include "ConvertToJpeg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "ImageFixtures.h"
#include "TestEnvironment.h"

// The HEVC encoder that libheif uses to write the HEIC fixture keeps one
// buffer for the life of the process; LeakSanitizer would report it.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook at start-up. Each line is one suppression, and a leak: entry
  // hides reports whose stack passes through the named library.
  return "leak:libx265.so\n";
}

namespace vn::test {
namespace {

namespace fs = std::filesystem;
using convert::ConvertOptions;
using convert::ConvertResult;
using convert::convertToJpeg;

// Only width and height are set; the other options keep their defaults.
ConvertOptions box(int width, int height) {
  return {width, height};
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  // Only file names are kept, without the folder, so listings taken at two moments can be
  // compared.
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

bool holdsExif(const std::vector<std::uint8_t>& jpeg) {
  // The literal adds its own terminator, so the six bytes searched for are Exif followed by two
  // zero bytes, the header of an EXIF APP1 block.
  static constexpr char kHeader[] = "Exif\0";
  return std::search(jpeg.begin(), jpeg.end(), kHeader, kHeader + 6) != jpeg.end();
}

class ConvertToJpegTest : public ::testing::Test {
 protected:
  // A JPEG of `image` in the scratch folder, with an EXIF block when given.
  fs::path photo(const std::string& name, const RgbImage& image,
                 const std::optional<ExifFields>& exif = std::nullopt) {
    std::vector<std::uint8_t> jpeg = encodeJpeg(image);
    if (exif) jpeg = withApp1(jpeg, makeExifBlock(*exif));
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(writeBytes(folder / name, jpeg));
    return folder / name;
  }

  ScratchFolder folder;
};

// The colours seen at the four corners of an upright picture.
struct Corners {
  Rgb topLeft, topRight, bottomLeft, bottomRight;
};

void expectCorners(const RgbImage& image, const Corners& expected) {
  // Samples one pixel in from each edge: column 1 and width - 2, row 1 and height - 2.
  const int r = image.width - 2, b = image.height - 2;
  EXPECT_TRUE(near(pixelAt(image, 1, 1), expected.topLeft)) << "top left";
  EXPECT_TRUE(near(pixelAt(image, r, 1), expected.topRight)) << "top right";
  EXPECT_TRUE(near(pixelAt(image, 1, b), expected.bottomLeft)) << "bottom left";
  EXPECT_TRUE(near(pixelAt(image, r, b), expected.bottomRight)) << "bottom right";
}

TEST_F(ConvertToJpegTest, TurnsEachOrientationUprightWithOrWithoutShrinking) {
  // The stored picture is 64 x 48: red, green / blue, white. Each orientation
  // says how it must be turned to be seen upright.
  struct Case {
    int orientation;
    Corners upright;
  };
  // Orientations 1 to 4 only mirror or turn by 180 degrees, while 5 to 8 also swap the axes.
  const Case cases[] = {
      {1, {kRed, kGreen, kBlue, kWhite}}, {2, {kGreen, kRed, kWhite, kBlue}},
      {3, {kWhite, kBlue, kGreen, kRed}}, {4, {kBlue, kWhite, kRed, kGreen}},
      {5, {kRed, kBlue, kGreen, kWhite}}, {6, {kBlue, kRed, kWhite, kGreen}},
      {7, {kWhite, kGreen, kBlue, kRed}}, {8, {kGreen, kWhite, kRed, kBlue}},
  };
  for (const Case& c : cases) {
    const fs::path source = photo("o" + std::to_string(c.orientation) + ".jpg", quadrants(64, 48),
                                  ExifFields{.orientation = c.orientation});
    const bool turned = c.orientation >= 5;
    // A box of 1000 leaves 64 x 48 as it is. A box of 32 halves it to 32 x 24, or to 24 x 32 once
    // turned.
    for (int edge : {1000, 32}) {
      SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " in a box of " +
                   std::to_string(edge));
      const fs::path dest = folder / "out";
      const ConvertResult result = convertToJpeg(source, dest, box(edge, edge));
      ASSERT_TRUE(result.ok()) << result.error;
      const RgbImage out = decodeJpegFile(dest);
      const int longSide = edge == 1000 ? 64 : 32, shortSide = edge == 1000 ? 48 : 24;
      EXPECT_EQ(out.width, turned ? shortSide : longSide);
      EXPECT_EQ(out.height, turned ? longSide : shortSide);
      EXPECT_EQ(result.width, out.width);
      EXPECT_EQ(result.height, out.height);
      expectCorners(out, c.upright);
      // The pixels are already upright, so the written orientation must be 1; otherwise readers
      // would turn them again.
      EXPECT_EQ(ExifReader(dest).text(EXIF_IFD_0, EXIF_TAG_ORIENTATION), "1");
    }
  }
}

TEST_F(ConvertToJpegTest, FitsTheBoxKeepingTheAspectRatio) {
  struct Case {
    const char* name;
    int width, height, boxWidth, boxHeight, expectedWidth, expectedHeight;
  };
  // The expected sizes shrink the longer side to the box and round the other side, but never
  // enlarge. 300 x 200 gives 100 x 66.7, so 67; 130 x 60 gives 100 x 46.2, so 46; 1000 x 40 gives
  // 100 x 4.
  const Case cases[] = {
      {"landscape", 300, 200, 100, 100, 100, 67},
      {"portrait", 200, 300, 100, 100, 67, 100},
      {"square", 300, 300, 100, 100, 100, 100},
      {"smaller than the box keeps its size", 80, 60, 100, 100, 80, 60},
      {"one side over", 130, 60, 100, 100, 100, 46},
      {"panorama", 1000, 40, 100, 100, 100, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = photo("in.jpg", quadrants(c.width, c.height));
    const ConvertResult result =
        convertToJpeg(source, folder / "out", box(c.boxWidth, c.boxHeight));
    ASSERT_TRUE(result.ok()) << result.error;
    const RgbImage out = decodeJpegFile(folder / "out");
    EXPECT_EQ(out.width, c.expectedWidth);
    EXPECT_EQ(out.height, c.expectedHeight);
    // Corners are sampled only when at least 8 rows remain, which leaves out the 4-row panorama.
    if (out.height >= 8) expectCorners(out, {kRed, kGreen, kBlue, kWhite});
  }
}

TEST_F(ConvertToJpegTest, KeepsThePhotosStoryAndUpdatesWhatTheExportChanged) {
  // The source EXIF also holds a thumbnail, GPS data and the source's pixel dimensions, which the
  // conversion must drop or update.
  ExifFields fields{.orientation = 6,
                    .dateTaken = "2023:07:14 18:03:22",
                    .make = "Quorvane",
                    .model = "QX-7",
                    .lens = "QX 35mm F1.8",
                    .copyright = "Ada Example",
                    .exposureDenominator = 250,
                    .gps = true,
                    .pixelWidth = 120,
                    .pixelHeight = 80,
                    .thumbnail = encodeJpeg(quadrants(16, 12))};
  struct Case {
    const char* name;
    bool bigEndian, strip;
  };
  // Little-endian EXIF is tried with and without stripLocation, then big-endian with the location
  // kept.
  for (const Case& c : {Case{"location kept", false, false}, Case{"location stripped", false, true},
                        Case{"Motorola byte order", true, false}}) {
    SCOPED_TRACE(c.name);
    fields.bigEndian = c.bigEndian;
    const fs::path source = photo("in.jpg", quadrants(120, 80), fields);
    // Confirms the source really has a thumbnail, so its absence in the output shows the
    // conversion removed it.
    ASSERT_TRUE(ExifReader(source).hasThumbnail());  // the fixture is what it claims
    ConvertOptions options = box(64, 64);
    options.stripLocation = c.strip;
    const ConvertResult result = convertToJpeg(source, folder / "out", options);
    ASSERT_TRUE(result.ok()) << result.error;
    const ExifReader exif(folder / "out");
    ASSERT_TRUE(exif.present());
    EXPECT_EQ(exif.text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL), "2023:07:14 18:03:22");
    EXPECT_EQ(exif.text(EXIF_IFD_0, EXIF_TAG_MAKE), "Quorvane");
    EXPECT_EQ(exif.text(EXIF_IFD_0, EXIF_TAG_MODEL), "QX-7");
    EXPECT_EQ(exif.text(EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL), "QX 35mm F1.8");
    EXPECT_EQ(exif.text(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME), "1/250");
    EXPECT_EQ(exif.text(EXIF_IFD_0, EXIF_TAG_COPYRIGHT), "Ada Example");
    // Upright the photo is 80 x 120; it fits 64 x 64 as 43 x 64.
    EXPECT_EQ(exif.text(EXIF_IFD_0, EXIF_TAG_ORIENTATION), "1");
    // The dimensions describe the written picture, not the 120 x 80 source: 64 * 80 / 120 = 42.67,
    // rounded to 43.
    EXPECT_EQ(exif.text(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), "43");
    EXPECT_EQ(exif.text(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), "64");
    EXPECT_FALSE(exif.hasThumbnail());
    // IFD 1 holds the thumbnail's entries, so it must be empty once the thumbnail is gone.
    EXPECT_EQ(exif.count(EXIF_IFD_1), 0);
    if (c.strip) {
      EXPECT_EQ(exif.count(EXIF_IFD_GPS), 0);
    } else {
      EXPECT_EQ(exif.text(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)), "N");
      // 48/1 is the latitude as a rational, as makeExifBlock stores it when gps is set.
      EXPECT_EQ(exif.text(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE)), "48/1");
    }
  }
}

TEST_F(ConvertToJpegTest, WritesNoExifForAPhotoWithoutAndSurvivesADamagedBlock) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> jpeg;
  };
  const std::vector<std::uint8_t> plain = encodeJpeg(quadrants(40, 30));
  // An EXIF header comes first, then a big-endian TIFF header whose first IFD offset is
  // 0xffffffff, far past the 200 bytes of the block. The rest is filler.
  std::vector<std::uint8_t> garbage = {'E', 'x', 'i', 'f',  0,    0,    'M',
                                       'M', 0,   42,  0xff, 0xff, 0xff, 0xff};
  garbage.resize(200, 0xee);
  const Case cases[] = {
      {"no EXIF", plain},
      {"an EXIF block of garbage", withApp1(plain, garbage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeBytes(folder / "in.jpg", c.jpeg));
    const ConvertResult result = convertToJpeg(folder / "in.jpg", folder / "out", box(20, 20));
    ASSERT_TRUE(result.ok()) << result.error;
    // With no EXIF and with a damaged block alike, the conversion succeeds and writes no EXIF at
    // all.
    EXPECT_FALSE(holdsExif(readBytes(folder / "out")));
    // 40 x 30 fitted into 20 x 20 gives 20 x 15; only the width is checked.
    EXPECT_EQ(decodeJpegFile(folder / "out").width, 20);
  }
}

TEST_F(ConvertToJpegTest, ConvertsOtherFormatsThroughTheSamePath) {
  const std::vector<std::uint8_t> exif = makeExifBlock(
      {.orientation = 6, .dateTaken = "2021:01:02 03:04:05", .make = "Quorvane", .gps = true});
  // The grey PNG case expects this grey for each of the red, green and blue quarters; 85 is 255 /
  // 3. White stays white.
  const Rgb grey{85, 85, 85};
  struct Case {
    const char* name;
    const char* file;
    Samples samples;
    int orientation;
    bool withExif;
    int width, height;
    Corners upright;
  };
  // orientation is what writeWithVips stores in the file. With 6, the 64 x 48 source fitted to 32
  // x 24 comes out as 24 x 32.
  const Case cases[] = {
      {"PNG", "a.png", Samples::Rgb8, 0, false, 32, 24, {kRed, kGreen, kBlue, kWhite}},
      {"16-bit PNG", "b.png", Samples::Rgb16, 0, false, 32, 24, {kRed, kGreen, kBlue, kWhite}},
      {"grey PNG", "c.png", Samples::Grey8, 0, false, 32, 24, {grey, grey, grey, kWhite}},
      {"PNG with transparency laid over white",
       "d.png",
       Samples::RgbaRightHalfClear,
       0,
       false,
       32,
       24,
       {kRed, kWhite, kBlue, kWhite}},
      {"TIFF turned", "e.tif", Samples::Rgb8, 6, false, 24, 32, {kBlue, kRed, kWhite, kGreen}},
      {"WebP with EXIF", "f.webp", Samples::Rgb8, 6, true, 24, 32, {kBlue, kRed, kWhite, kGreen}},
      // HEIF turns pictures in the container, which libheif applies; the EXIF
      // orientation inside is not for readers to follow, only to reset.
      {"HEIC with EXIF", "h.heic", Samples::Rgb8, 0, true, 32, 24, {kRed, kGreen, kBlue, kWhite}},
      {"a name libvips could read as options",
       "g[shrink=2].png",
       Samples::Rgb8,
       0,
       false,
       32,
       24,
       {kRed, kGreen, kBlue, kWhite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path written = folder / "written";
    // The file is written under a plain name with the case's extension and renamed afterwards.
    // This way only convertToJpeg sees names such as g[shrink=2].png.
    ASSERT_TRUE(writeWithVips(quadrants(64, 48),
                              written.string() + fs::path(c.file).extension().string(), c.samples,
                              c.orientation, c.withExif ? exif : std::vector<std::uint8_t>{}));
    const fs::path source = folder / c.file;
    fs::rename(written.string() + fs::path(c.file).extension().string(), source);

    const fs::path dest = folder / "out";
    const ConvertResult result = convertToJpeg(source, dest, box(32, 32));
    ASSERT_TRUE(result.ok()) << result.error;
    const RgbImage out = decodeJpegFile(dest);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    expectCorners(out, c.upright);
    const ExifReader metadata(dest);
    // EXIF is checked only for files given one: the date and make are carried over, the
    // orientation is reset to 1, and the X dimension is set to the written width.
    if (c.withExif) {
      EXPECT_EQ(metadata.text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL), "2021:01:02 03:04:05");
      EXPECT_EQ(metadata.text(EXIF_IFD_0, EXIF_TAG_MAKE), "Quorvane");
      EXPECT_EQ(metadata.text(EXIF_IFD_0, EXIF_TAG_ORIENTATION), "1");
      EXPECT_EQ(metadata.text(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), std::to_string(c.width));
    }
  }
}

TEST_F(ConvertToJpegTest, ConvertsACmykJpegThroughLibvips) {
  // TurboJPEG gives no RGB for CMYK; libvips converts it through a CMYK
  // profile, whose gamut dulls pure green and blue: red and white stay close.
  ASSERT_TRUE(writeBytes(folder / "cmyk.jpg", encodeCmykJpeg(quadrants(64, 48))));
  const ConvertResult result = convertToJpeg(folder / "cmyk.jpg", folder / "out", box(32, 32));
  ASSERT_TRUE(result.ok()) << result.error;
  const RgbImage out = decodeJpegFile(folder / "out");
  ASSERT_EQ(out.width, 32);
  ASSERT_EQ(out.height, 24);
  EXPECT_TRUE(near(pixelAt(out, 1, 1), kRed));
  // (30, 22) is one pixel in from the bottom-right corner of the 32 x 24 output.
  EXPECT_TRUE(near(pixelAt(out, 30, 22), kWhite));
  EXPECT_FALSE(near(pixelAt(out, 30, 1), pixelAt(out, 1, 22)));  // green and blue told apart
}

TEST_F(ConvertToJpegTest, DropsAMakerNoteTooLargeForAJpegSegment) {
  // WebP and HEIC hold EXIF blocks of any size; a JPEG segment holds 64 KiB.
  const std::vector<std::uint8_t> exif =
      makeExifBlock({.make = "Quorvane", .makerNoteBytes = 70'000});
  // A JPEG segment's two-byte length counts itself, so an APP1 payload can hold at most 65535 - 2
  // = 65533 bytes. This block must exceed that.
  ASSERT_GT(exif.size(), 65'533u);
  ASSERT_TRUE(writeWithVips(quadrants(64, 48), folder / "big.webp", Samples::Rgb8, 0, exif));
  const ConvertResult result = convertToJpeg(folder / "big.webp", folder / "out", box(32, 32));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(decodeJpegFile(folder / "out").width, 32);
  const ExifReader written(folder / "out");
  EXPECT_EQ(written.text(EXIF_IFD_0, EXIF_TAG_MAKE), "Quorvane");
  // The make survives while the maker note is gone, so the output keeps the rest of the EXIF.
  EXPECT_EQ(written.text(EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE), "");
}

// A copy of `png` whose header declares `width` x `height`, with a valid
// checksum, so that only the size is wrong.
std::vector<std::uint8_t> withDeclaredSize(std::vector<std::uint8_t> png, std::uint32_t width,
                                           std::uint32_t height) {
  // Writes the value big-endian, as PNG stores integers: most significant byte first.
  auto put = [&png](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  put(16, width);  // IHDR data starts after the signature, length and type
  put(20, height);
  // The chunk CRC covers type and data, 4 + 13 = 17 bytes from offset 12. It sits right after the
  // 13 data bytes, at 16 + 13 = 29.
  put(29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

TEST_F(ConvertToJpegTest, RefusesWhatIsNotAReadablePhotoAndLeavesNothing) {
  RgbImage noise(256, 256);
  std::uint32_t seed = 12345;
  // A linear congruential step with a fixed seed. The uint32 arithmetic wraps, and the byte kept
  // is bits 16 to 23.
  for (auto& byte : noise.pixels)
    byte = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  // Noise at quality 90 gives large scan data, so cutting the file at 60 percent ends inside the
  // image data.
  const std::vector<std::uint8_t> detailed = encodeJpeg(noise, 90);
  std::vector<std::uint8_t> huge = encodeJpeg(quadrants(16, 16));
  // Scans for the SOF0 marker, FF C0. The bound i + 9 < size keeps the bytes written at i + 5 to i
  // + 8 in range.
  for (std::size_t i = 2; i + 9 < huge.size(); ++i) {
    if (huge[i] == 0xff && huge[i + 1] == 0xc0) {  // start of frame: height, width at +5, +7
      // Big-endian 0xfd 0xe8 is 253 * 256 + 232 = 65000, written for both height and width. 65000
      // * 65000 is about 4225 megapixels.
      huge[i + 5] = huge[i + 7] = 0xfd;
      huge[i + 6] = huge[i + 8] = 0xe8;  // 65000 x 65000
      break;
    }
  }

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* error;
  };
  // Every expected error starts with "not a readable image" except the missing file's "cannot
  // read". Opening a FIFO with no writer would block, so that case must be refused by its file
  // type before it is read.
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       "not a readable image (a folder)"},
      {"a missing file", [](const fs::path&) {}, "cannot read"},
      {"an empty file", [](const fs::path& p) { writeBytes(p, {}); },
       "not a readable image (empty file)"},
      {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
       "not a readable image (not a regular file)"},
      {"a text file named .jpg",
       [](const fs::path& p) {
         writeBytes(p, {'h', 'e', 'l', 'l', 'o', '\n'});
       },
       "not a readable image (not a photo format)"},
      {"a drawing",
       [](const fs::path& p) {
         const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
         writeBytes(p, {svg.begin(), svg.end()});
       },
       "not a readable image (not a photo format)"},
      {"a JPEG cut short",
       [&](const fs::path& p) {
         writeBytes(p, {detailed.begin(), detailed.begin() + detailed.size() * 6 / 10});
       },
       "not a readable image (the JPEG data is cut short)"},
      {"a JPEG start and nothing else",
       [](const fs::path& p) {
         // The start-of-image marker and an APP0 marker with length 16, but none of the 14 bytes
         // that length promises.
         writeBytes(p, {0xff, 0xd8, 0xff, 0xe0, 0, 16});
       },
       "not a readable image (damaged JPEG header)"},
      {"a JPEG declaring 65000 x 65000 pixels", [&](const fs::path& p) { writeBytes(p, huge); },
       "not a readable image (65000 x 65000 pixels, over the 200-megapixel limit)"},
      {"a PNG declaring 100000 x 100000 pixels",
       [&](const fs::path& p) {
         // The small PNG's header is rewritten to 100000 x 100000 with a matching CRC, so only the
         // declared size is wrong. The helper file is removed before the listing is taken.
         ASSERT_TRUE(writeWithVips(quadrants(16, 16), folder / "small.png", Samples::Rgb8));
         writeBytes(p, withDeclaredSize(readBytes(folder / "small.png"), 100000, 100000));
         fs::remove(folder / "small.png");
       },
       "not a readable image (100000 x 100000 pixels, over the 200-megapixel limit)"},
      {"a PNG cut short",
       [&](const fs::path& p) {
         ASSERT_TRUE(writeWithVips(noise, folder / "full.png", Samples::Rgb8));
         const auto png = readBytes(folder / "full.png");
         writeBytes(p, {png.begin(), png.begin() + png.size() / 2});
         fs::remove(folder / "full.png");
       },
       "not a readable image (damaged data)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scratch folder per case, so folders and FIFOs made by earlier cases cannot affect
    // later ones.
    ScratchFolder scratch;
    const fs::path source = scratch / "photo.jpg";
    c.make(source);
    // Listed after the source is made, so the comparison catches only files the conversion left
    // behind.
    const std::set<std::string> before = namesIn(scratch.path());
    const ConvertResult result = convertToJpeg(source, scratch / "out", box(640, 640));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
    // Error messages must stay on a single line.
    EXPECT_EQ(result.error.find('\n'), std::string::npos);
    EXPECT_EQ(namesIn(scratch.path()), before);
  }
}

TEST_F(ConvertToJpegTest, ReplacesTheDestinationWholeOrNotAtAll) {
  const fs::path source = photo("in.jpg", quadrants(64, 48));
  const fs::path broken = folder.write("broken.jpg", "not a picture");
  fs::create_directory(folder / "a folder");
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};

  struct Case {
    const char* name;
    fs::path source, dest;
    bool ok;
    const char* error;
  };
  // A failed conversion, a missing folder and a folder as destination must all leave the older
  // file or the folder as they were. The last case converts a file onto itself.
  const Case cases[] = {
      {"over an older file", source, folder / "existing", true, ""},
      {"a failed conversion leaves the older file", broken, folder / "existing", false,
       "not a readable image"},
      {"into a missing folder", source, folder / "missing" / "out", false, "cannot write "},
      {"onto a folder", source, folder / "a folder", false, "cannot write "},
      {"onto its own source", folder / "self.jpg", folder / "self.jpg", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are restored before each case, since the successful cases overwrite existing and
    // self.jpg.
    writeBytes(folder / "existing", old);
    fs::copy_file(source, folder / "self.jpg", fs::copy_options::overwrite_existing);
    const std::set<std::string> before = namesIn(folder.path());
    const ConvertResult result = convertToJpeg(c.source, c.dest, box(32, 32));
    EXPECT_EQ(result.ok(), c.ok) << result.error;
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
    EXPECT_EQ(namesIn(folder.path()), before);  // no temporary file left anywhere
    if (c.ok) {
      EXPECT_EQ(decodeJpegFile(c.dest).width, 32);
    } else if (c.dest == folder / "existing") {
      // After a failure the older file still holds its three bytes.
      EXPECT_EQ(readBytes(c.dest), old);
    }
  }
}

TEST_F(ConvertToJpegTest, RefusesAnEmptyBoxOrAQualityOutOfRange) {
  const fs::path source = photo("in.jpg", quadrants(8, 8));
  // A zero width, a negative height, and qualities 0 and 101 just outside 1 to 100 are all refused
  // with the same message.
  for (ConvertOptions options : {ConvertOptions{0, 640}, ConvertOptions{640, -1},
                                 ConvertOptions{640, 640, 0}, ConvertOptions{640, 640, 101}}) {
    EXPECT_EQ(convertToJpeg(source, folder / "out", options).error,
              "invalid conversion size or quality");
  }
  // No refused case may create the destination.
  EXPECT_FALSE(fs::exists(folder / "out"));
}

}  // namespace
}  // namespace vn::test
