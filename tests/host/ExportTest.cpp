// vistuno-export end to end without a terminal: what it stores on the
// service, how each kind of failure ends, and its dry run and usage errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>

#include "Eventually.h"
#include "ExportHost.h"
#include "Faults.h"

namespace vn::test {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Splits text at each newline and drops the newline characters; a last line without a newline is
// still kept, and empty text gives no lines at all.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Takes the first list by value, so the caller's list is untouched. Calls here pass options first
// and photo paths second, so the options come before the photos on the command line.
Args concat(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The upload size a case asks for; none for the originals.
std::optional<int> longSideOf(const std::string& size) {
  // Any other text goes to std::stoi; the cases here pass only "640" and "1280".
  if (size == "original") return std::nullopt;
  return std::stoi(size);
}

using ExportTest = ExportHostTest;

// For each size, a dry run and a real upload convert the same photos. The i-th line the dry run
// prints is matched with the i-th item stored in the album, so the dry run must print its files in
// the order the album keeps them.
TEST_F(ExportTest, EveryPhotoIsStoredAsTheDryRunConvertsIt) {
  const auto& photos = cameraPhotos();
  // The braced list holds const char*. Each one is copied into a std::string so that "--size " +
  // size and "Trip " + size can be built from it.
  for (const std::string size : {"640", "1280", "original"}) {
    SCOPED_TRACE("--size " + size);
    // The dry run writes what the export would send, under the names it
    // would give: conversion is deterministic, so the bytes must match.
    const fs::path folder = scratch / ("dry run " + size);
    // Each size gets its own folder. A second write into the same folder would get a " (2)" name,
    // as the last test shows.
    const ProgramRun dry =
        runExport(concat({"--convert-to", folder.string(), "--size", size}, photoPaths()));
    ASSERT_EQ(dry.exitStatus, 0) << dry.err;
    const auto written = lines(dry.out);
    // One output line per photo; each line is used as the path of the converted file it names.
    ASSERT_EQ(written.size(), photos.size()) << dry.out;

    const std::string album = "Trip " + size;
    const ProgramRun run = exportAsDemo(concat({"--album", album, "--size", size}, photoPaths()));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The summary is the last line of standard output. Its count is written out as 3, so this test
    // assumes exactly three camera photos.
    EXPECT_EQ(lines(run.out).back(), "vistuno-export: 3 photos on the service");
    EXPECT_EQ(run.err, "");

    // this-> is needed because the local variable named stored hides the fixture's stored()
    // member.
    const auto stored = this->stored(album);
    ASSERT_EQ(stored.size(), photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
      SCOPED_TRACE(photos[i].name);
      // Only the file name is compared, because the dry run prints full paths inside its folder.
      EXPECT_EQ(stored[i].fileName, fs::path(written[i]).filename().string());
      const std::string bytes = storedBytes(stored[i].key);
      EXPECT_TRUE(bytes == readFile(written[i])) << "the stored photo is not the dry run's";
      EXPECT_EQ(stored[i].size, bytes.size());
      EXPECT_EQ(stored[i].crc, photoChecksum(bytes));

      const auto side = longSideOf(size);
      // With "original" nothing is converted: the stored name and bytes must equal the source
      // file's.
      if (!side) {
        EXPECT_EQ(stored[i].fileName, photos[i].name);
        EXPECT_TRUE(bytes == readFile(photos[i].path)) << "the original was not sent as it is";
        continue;
      }
      EXPECT_EQ(fs::path(stored[i].fileName).extension(), ".jpg");
      // The decoder reads from a path, so the bytes go to one scratch file that each photo
      // overwrites.
      const fs::path copy = scratch.write("stored.jpg", bytes);
      const RgbImage image = decodeJpegFile(copy);
      // Upright, within the size, never enlarged, the shape kept.
      const int expectedLong = std::min(*side, std::max(photos[i].width, photos[i].height));
      // Example: a 4000 x 3000 photo at 1280 must come back 1280 on its long side, while a 1000 x
      // 800 photo stays at 1000 because it is never enlarged.
      EXPECT_EQ(std::max(image.width, image.height), expectedLong);
      EXPECT_EQ(image.width > image.height, photos[i].width > photos[i].height);
      // A tolerance of 0.01 lets a 4000 x 3000 photo, ratio 1.333, come back anywhere from about
      // 1.323 to 1.343 after rounding to whole pixels.
      EXPECT_NEAR(double(image.width) / image.height, double(photos[i].width) / photos[i].height,
                  0.01);
    }
  }
}

// The two cases differ only in --strip-location. Each stored JPEG is written to disk and its EXIF
// block is read back field by field.
TEST_F(ExportTest, AConvertedPhotoKeepsItsStoryAndLosesItsLocationOnRequest) {
  const auto& photos = cameraPhotos();
  struct Case {
    const char* name;
    Args options;
    bool location;
  };
  const Case cases[] = {
      {"location kept", {}, true},
      {"--strip-location", {"--strip-location"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Naming the album after the case keeps the two runs' photos apart on the service.
    const std::string album = c.name;
    const ProgramRun run =
        exportAsDemo(concat(concat({"--album", album, "--size", "1280"}, c.options), photoPaths()));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto stored = this->stored(album);
    ASSERT_EQ(stored.size(), photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
      SCOPED_TRACE(photos[i].name);
      const fs::path copy = scratch.write("stored.jpg", storedBytes(stored[i].key));
      const ExifReader exif(copy);
      ASSERT_TRUE(exif.present());
      EXPECT_EQ(exif.text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL), photos[i].exif.dateTaken);
      EXPECT_EQ(exif.text(EXIF_IFD_0, EXIF_TAG_MAKE), photos[i].exif.make);
      EXPECT_EQ(exif.text(EXIF_IFD_0, EXIF_TAG_MODEL), photos[i].exif.model);
      // The pixels are upright now, and the block says so and how many.
      EXPECT_EQ(exif.text(EXIF_IFD_0, EXIF_TAG_ORIENTATION), "1");
      // The decoded size is the reference for the pixel-dimension tags checked on the next lines.
      const RgbImage image = decodeJpegFile(copy);
      EXPECT_EQ(exif.text(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), std::to_string(image.width));
      EXPECT_EQ(exif.text(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), std::to_string(image.height));
      EXPECT_FALSE(exif.hasThumbnail());
      // A GPS directory with any entries counts as a kept location.
      EXPECT_EQ(exif.count(EXIF_IFD_GPS) > 0, c.location);
    }
  }
}

// Each case clears the faults, sets its own, and uploads into an album named after the case. It
// then checks the exit status, how the last error line starts, the prefix on every error line, and
// how many photos reached the album.
TEST_F(ExportTest, ARunThatCannotFinishSaysWhyInItsLastLine) {
  const fs::path notAPhoto = scratch.write("notes.jpg", "a shopping list, not a photo\n");
  struct Case {
    const char* name;
    const char* fault;
    std::string password;
    Args photos;
    int exitStatus;
    std::string lastLine;
    std::size_t storedCount;
  };
  // Sign-in failures exit 2 and upload failures exit 1. In the refused sign-in case only the
  // prefix is fixed, so any reason after it passes. A file that is not a photo fails alone, so the
  // other three are still stored.
  const Case cases[] = {
      {"a wrong password", "", "wrong", photoPaths(), 2,
       "vistuno-export: sign-in failed: The user name or password is not correct.", 0},
      {"the sign-in refused", "refuse_signin=1", "demo", photoPaths(), 2,
       "vistuno-export: sign-in failed: ", 0},
      {"every upload failing", "fail_uploads=1000", "demo", photoPaths(), 1,
       "vistuno-export: 3 of 3 photos could not be uploaded to Vistuno.", 0},
      {"a file that is no photo", "", "demo", concat(photoPaths(), {notAPhoto.string()}), 1,
       "vistuno-export: 1 of 4 photos could not be uploaded to Vistuno.", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset, one case's faults would still be active in the next case.
    live.service().faults().reset();
    // An empty fault string means the case needs none; apply returns "" when it accepts a setting.
    if (*c.fault) {
      ASSERT_EQ(live.service().faults().apply(c.fault), "");
    }
    const std::string album = c.name;
    const ProgramRun run = exportAsDemo(concat({"--album", album}, c.photos), c.password);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    const auto errors = lines(run.err);
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().starts_with(c.lastLine)) << run.err;
    for (const auto& line : errors) EXPECT_TRUE(line.starts_with("vistuno-export: ")) << line;
    EXPECT_EQ(stored(album).size(), c.storedCount);
  }
  // The photo that could not be converted is named with the reason.
  const ProgramRun run = exportAsDemo(concat({"--album", "named"}, {notAPhoto.string()}));
  // A run with only the bad file shows that the message names the file and gives the reason.
  EXPECT_NE(run.err.find("vistuno-export: notes.jpg: not a readable image"), std::string::npos)
      << run.err;
}

// The same arguments run twice; the second run must find every photo already there and upload
// none.
TEST_F(ExportTest, ASecondRunOfTheSamePhotosSendsNothingNew) {
  const Args run = concat({"--album", "Trip", "--size", "1280"}, photoPaths());
  const ProgramRun first = exportAsDemo(run);
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  const auto before = stored("Trip");
  ASSERT_EQ(before.size(), 3u);

  const ProgramRun second = exportAsDemo(run);
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(lines(second.out).back(), "vistuno-export: 3 photos on the service");
  // Each photo was asked about (the service answers "already there") and
  // none was sent again.
  ASSERT_TRUE(eventually([&] { return loggedRequests(" findImage 200 ") == 6; }))
      << loggedRequests(" findImage 200 ");
  // Three uploads across both runs means only the first run sent anything. The findImage count of
  // 6 checked just before is polled rather than read once.
  EXPECT_EQ(loggedRequests("fh.upload.php"), 3);
  const auto after = stored("Trip");
  ASSERT_EQ(after.size(), before.size());
  // Equal keys show the album still holds the first run's items, not replacements.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].key, before[i].key);
}

TEST_F(ExportTest, TwoRunsAtOnceKeepTheirConvertedPhotosApart) {
  // Run A's first upload stalls with its other photos converted and waiting;
  // run B goes from start to end meanwhile, and must leave them alone.
  ASSERT_EQ(live.service().faults().apply("stall_seconds=3"), "");
  // Run A goes on another thread. Its upload stalls for three seconds because of the fault set
  // just before.
  auto a = std::async(std::launch::async, [&] {
    return exportAsDemo(concat({"--album", "A", "--size", "1280"}, photoPaths()));
  });
  // B starts only once the fault state reports stall_uploads=0, the sign used here that A is
  // inside its stall.
  ASSERT_TRUE(eventually([&] {
    return live.service().faults().describe().find("stall_uploads=0") != std::string::npos;
  }));
  // A different size means B's converted files differ from A's. If the two runs shared converted
  // files, A would upload B's.
  const ProgramRun b = exportAsDemo(concat({"--album", "B", "--size", "640"}, photoPaths()));
  EXPECT_EQ(b.exitStatus, 0) << b.err;
  // get() blocks until run A has ended and returns its result.
  const ProgramRun runA = a.get();
  EXPECT_EQ(runA.exitStatus, 0) << runA.err;
  EXPECT_EQ(stored("A").size(), 3u);
  EXPECT_EQ(stored("B").size(), 3u);
}

// Every case must exit 64, print nothing on standard output, and print exactly one error line: the
// prefix, the reason and the pointer to --help.
TEST_F(ExportTest, AUsageErrorExits64WithOneLine) {
  const std::string photo = photoPaths().front();
  const std::string missing = (scratch / "missing.jpg").string();
  struct Case {
    const char* name;
    Args args;
    std::string why;
  };
  const Case cases[] = {
      {"no photo", {"--album", "Trip"}, "no photo given"},
      {"a missing file", {photo, missing}, missing + ": no such file"},
      {"a folder", {scratch.path().string()}, scratch.path().string() + ": not a file"},
      {"a bad size", {"--size", "800", photo}, "--size: 800 not in {640,1280,original}"},
      {"an unknown option",
       {"--colour", photo},
       "The following argument was not expected: --colour"},
      {"both --remember and --no-remember",
       {"--remember", "--no-remember", photo},
       "--remember excludes --no-remember"},
      {"nothing for --password-stdin",
       {"--password-stdin", photo},
       "--password-stdin: standard input is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No password is set up and nothing is written to standard input; the --password-stdin case
    // expects that input to be empty.
    const ProgramRun run = runExport(c.args);
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vistuno-export: " + c.why + " (see vistuno-export --help)\n");
  }
}

TEST_F(ExportTest, VersionIsTheBundlesVersion) {
  // write() returns the path of info.json, so parent_path() is the bundle folder given to
  // --bundle.
  const fs::path other = scratch
                             .write("Other.bundle/info.json",
                                    R"({"CFBundleName": "Vistuno Exporter",
                                           "CFBundleVersion": "9.8.7",
                                           "CFBundleExecutable": "VistunoExporter.so"})")
                             .parent_path();
  struct Case {
    const char* name;
    Args args;
    std::string out;
  };
  // Without --bundle the version comes from the build's VN_PROJECT_VERSION; with --bundle it comes
  // from that bundle's info.json.
  const Case cases[] = {
      {"the bundle the build made", {"--version"}, "vistuno-export " VN_PROJECT_VERSION "\n"},
      {"--bundle", {"--bundle", other.string(), "--version"}, "vistuno-export 9.8.7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = runExport(c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

// One good photo and one file that is not a photo. The run exits 1, and standard output names only
// the file that was written.
TEST_F(ExportTest, TheDryRunNamesWhatItWroteAndOverwritesNothing) {
  const fs::path folder = scratch / "out";
  const fs::path notAPhoto = scratch.write("notes.jpg", "not a photo");
  const Args args{"--convert-to", folder.string(), photoPaths()[0], notAPhoto.string()};
  const ProgramRun first = runExport(args);
  EXPECT_EQ(first.exitStatus, 1);
  EXPECT_EQ(first.out, (folder / "IMG_0001.jpg").string() + "\n");
  EXPECT_TRUE(first.err.starts_with("vistuno-export: notes.jpg: not a readable image"))
      << first.err;
  const std::string firstBytes = readFile(folder / "IMG_0001.jpg");

  // The same run again writes a " (2)" copy next to the first file. Both files must hold the first
  // run's bytes, and no request must have been POSTed.
  const ProgramRun second = runExport(args);
  EXPECT_EQ(second.out, (folder / "IMG_0001 (2).jpg").string() + "\n");
  EXPECT_TRUE(readFile(folder / "IMG_0001.jpg") == firstBytes);
  EXPECT_TRUE(readFile(folder / "IMG_0001 (2).jpg") == firstBytes);
  // Nothing was signed in to or sent.
  EXPECT_EQ(loggedRequests("POST "), 0);
}

}  // namespace
}  // namespace vn::test
