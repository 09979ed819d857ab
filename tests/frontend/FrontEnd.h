#pragma once
// A host stand-in for the export front end's tests: an export manager over
// photo files in a scratch folder, the headless toolkit, the plug-in's adapter
// made as the host makes it, and the stand-in service on a loopback port, all
// on one run loop. Credentials are kept in a private file store.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Accounts.h"
#include "ExportImageProtocol.h"
#include "Faults.h"
#include "LiveService.h"
#include "Photos.h"
#include "TestEnvironment.h"
#include "VNExportBundle.h"
#include "VNExportController.h"
#include "VNExportImageController.h"
#include "VNValueTransformers.h"
#include "keychain/FileCredentialStore.h"
#include "runloop/Clock.h"
#include "runloop/RunLoop.h"
#include "ui/HeadlessToolkit.h"
#include "ui/Interface.h"
#include "ui/Window.h"

namespace vn::test {

using namespace std::chrono_literals;

// The host's export manager over files. "Converting" copies the photo and
// appends a marker, so a converted file differs from its original.
class TestExportManager : public ExportImageProtocol {
 public:
  struct Photo {
    std::string name;
    std::filesystem::path path;
  };

  std::vector<Photo> photos;
  std::vector<std::string> albums;
  std::set<std::uint32_t> refuseExport;  // indexes whose export fails
  std::vector<std::pair<std::uint32_t, ExportOptionsRecord>> exports;
  vn::Window hostWindow{"host"};

  std::uint32_t imageCount() override { return static_cast<std::uint32_t>(photos.size()); }
  std::optional<std::string> imageFileNameAtIndex(std::uint32_t index) override {
    return photos.at(index).name;
  }
  std::optional<std::string> imagePathAtIndex(std::uint32_t index) override {
    return photos.at(index).path.string();
  }
  std::uint64_t imageFileSizeAtIndex(std::uint32_t index) override {
    std::error_code error;
    const auto size = std::filesystem::file_size(photos.at(index).path, error);
    return error ? 0 : size;
  }
  std::optional<std::string> thumbnailPathAtIndex(std::uint32_t index) override {
    return photos.at(index).path.string() + ".thumb";
  }
  bool exportImageAtIndex(std::uint32_t index, const std::string& dest,
                          const ExportOptionsRecord& options) override;
  std::uint32_t albumCount() override { return static_cast<std::uint32_t>(albums.size()); }
  std::optional<std::string> albumNameAtIndex(std::uint32_t index) override {
    return albums.at(index);
  }
  vn::Window* window() override { return &hostWindow; }

  // What the export of `index` writes: the photo's bytes and the marker.
  std::string convertedBytes(std::uint32_t index) const;
};

class FrontEndTest : public ::testing::Test {
 protected:
  FrontEndTest();
  ~FrontEndTest() override;

  // Starts the service (with `configure`) and makes the adapter.
  void start(const std::function<void(service::ServiceConfig&)>& configure = {});
  // A new service and a new adapter, with no photos, albums or log.
  void restart(const std::function<void(service::ServiceConfig&)>& configure = {});
  // Adds `count` photos named IMG_000N.JPG with distinct bytes.
  void addPhotos(std::size_t count, std::size_t bytes = 20000);
  void applyFault(const std::string& setting);

  VNExportController& adapter() { return *mAdapter; }
  VNExportImageController& controller() { return mAdapter->exportImageController(); }
  vn::Control& control(const char* id);
  std::shared_ptr<vn::Window> window(const char* id);

  // Puts the settings box into the host window; after 0.1 s the sign-in sheet
  // opens (unless signed in).
  void showSettingsBox();
  // Types the credentials into the sheet, sets remember, presses Sign In and
  // waits for the outcome. True when signed in.
  bool signIn(const std::string& user, const std::string& password, bool remember = true);
  // Presses Export and waits until the run has ended (Escape or alert).
  void exportAndWait(std::chrono::milliseconds deadline = 60s);
  bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 30s);
  bool runEnded() const;

  // The demo account's photos in `album` on the service.
  std::int64_t storedCount(const std::string& album);
  // Whether the service holds a photo with exactly these bytes.
  bool stored(const std::string& bytes);
  std::filesystem::path temporaryFolder() const;

  ScratchFolder mScratch;
  ScopedEnvironment mEnvironment;
  // The loop's timers (the settings box's 0.1 s, the post's ticks and
  // timeout) run on this clock; runUntil moves it along with real time.
  ManualClock mClock;
  RunLoop mLoop{&mClock};
  HeadlessToolkit mUi;
  TestExportManager mHost;
  std::unique_ptr<FileCredentialStore> mStore;
  std::unique_ptr<LiveService> mService;
  std::unique_ptr<VNExportController> mAdapter;
};

}  // namespace vn::test
