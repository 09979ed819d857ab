#pragma once
// vistuno-export run as a process, as a user runs it, against the stand-in
// service running in the test process on a loopback port: camera-like photos
// made in the test (TurboJPEG pixels, an EXIF block through libexif), the
// host started with arguments and standard input in a private home folder,
// and what the service stored read back through its control endpoint.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ImageFixtures.h"
#include "LiveService.h"
#include "StoreListing.h"
#include "TestEnvironment.h"

namespace vn::test {

struct CameraPhoto {
  std::string name;  // the file name
  std::filesystem::path path;
  int width = 0;  // upright, as a viewer shows it (the orientation applied)
  int height = 0;
  ExifFields exif;  // what its EXIF block says
};

// The photos every case uses, made once per test program: a landscape with an
// EXIF thumbnail, a portrait stored on its side (orientation 6), and one that
// is smaller than 1280 pixels. Each carries a date taken, a camera make and
// model and a GPS position.
const std::vector<CameraPhoto>& cameraPhotos();

// The fixture: the service (demo accounts; `configure` may add to its
// configuration) and a home folder of the test's own for the host, so that
// remembered credentials and thumbnails stay in the scratch folder.
class ExportHostTest : public ::testing::Test {
 protected:
  explicit ExportHostTest(
      const std::function<void(service::ServiceConfig&, const ScratchFolder&)>& configure = {});

  // vistuno-export with `arguments` and `input` on its standard input.
  ProgramRun runExport(const std::vector<std::string>& arguments, const std::string& input = {});
  // An export without questions as the demo user: --service, --user,
  // --password-stdin and --yes before `arguments`, `password` on standard
  // input.
  ProgramRun exportAsDemo(const std::vector<std::string>& arguments,
                          const std::string& password = "demo");

  // The paths of cameraPhotos(), as arguments.
  static std::vector<std::string> photoPaths();

  // What the service holds for `user` in `album`, in the order stored.
  std::vector<StoredPhoto> stored(const std::string& album, const std::string& user = "demo");
  // The bytes the service stored under `key`.
  std::string storedBytes(const std::string& key);
  // How many requests the service logged whose line holds `text`.
  int loggedRequests(const std::string& text);

  ScratchFolder scratch;
  ScopedEnvironment environment;
  std::mutex logMutex;
  std::vector<std::string> log;  // the service's request log, guarded by logMutex
  LiveService live;
};

}  // namespace vn::test
