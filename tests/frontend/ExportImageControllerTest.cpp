// The export image controller through its interface, as a user and the host
// drive it: signing in, the album name, runs of photos with retries, Stop,
// and what hostile hosts and services do to a run. The stand-in service runs
// in-process on a loopback port with its fault switches.

#include <filesystem>
#include <fstream>

#include "FrontEnd.h"
#include "RecordingServer.h"
#include "dates/DateFormat.h"
#include "ui/Control.h"

namespace vn::test {
namespace {

using Log = std::vector<std::string>;

// Localized through the bundle; the fixture forces English, so these are the English texts.
std::string text(const char* key) {
  return VNExportBundle::localizedString(key);
}

class ExportImageControllerTest : public FrontEndTest {};

TEST_F(ExportImageControllerTest, SignInButtonFollowsWhatIsTyped) {
  start();
  showSettingsBox();
  // The sheet opens on a timer after the settings box appears, so the loop must turn before it
  // shows.
  ASSERT_TRUE(runUntil([&] { return window("signInSheet")->isVisible(); }, 5s));
  auto& signIn = control("signIn");
  EXPECT_FALSE(signIn.isEnabled());  // nothing remembered yet
  mUi.type(control("userName"), "demo");
  EXPECT_FALSE(signIn.isEnabled());  // no password
  mUi.type(control("password"), "d");
  EXPECT_TRUE(signIn.isEnabled());
  mUi.type(control("password"), "");
  EXPECT_FALSE(signIn.isEnabled());
}

// An empty field fails at once with the authentication text; nothing is sent.
TEST_F(ExportImageControllerTest, EmptyFieldShowsTheAuthenticationTextWithoutARequest) {
  // Every request gets an empty reply and is only recorded, so the test can check that nothing was
  // sent.
  RecordingServer server([](const RecordedRequest&) { return ScriptedReply{}; });
  start();
  // Points the controller at the recorder; any request it made would show up in requests().
  mEnvironment.set("VISTUNO_SERVICE_HOST", server.hostAndPort());
  showSettingsBox();
  ASSERT_TRUE(runUntil([&] { return window("signInSheet")->isVisible(); }, 5s));
  mUi.type(control("userName"), "demo");
  controller().onSignInSignIn(nullptr);  // the button is disabled; the action still guards
  EXPECT_EQ(controller().signInErrorMessage(), text("VNSignInErrorAuth"));
  EXPECT_EQ(control("signInError").stringValue(), text("VNSignInErrorAuth"));
  EXPECT_TRUE(window("signInSheet")->isVisible());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ExportImageControllerTest, FailedSignInsShowTheirText) {
  struct Case {
    const char* name;
    const char* fault;
    bool closedPort;
    const char* key;
  };
  const Case cases[] = {
      {"refused password", "", false, "VNSignInErrorAuth"},
      {"service refuses every sign-in", "refuse_signin=1", false, "VNSignInErrorAuth"},
      {"nothing listens", "", true, "VNSignInErrorConn"},
  };
  start();
  showSettingsBox();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's fault so it does not carry into this one.
    mService->service().faults().reset();
    // An empty fault string skips applyFault.
    if (*c.fault) applyFault(c.fault);
    // A port with no listener gives a connection failure and so the connection text, not the
    // authentication one.
    if (c.closedPort)
      mEnvironment.set("VISTUNO_SERVICE_HOST",
                       "127.0.0.1:" + std::to_string(RecordingServer::closedPort()));
    // Only this case types a wrong password; the others use the right one, so their failure comes
    // from the fault or the closed port.
    const bool refusedPassword = std::string(c.name) == "refused password";
    EXPECT_FALSE(signIn("demo", refusedPassword ? "wrong" : "demo"));
    EXPECT_EQ(controller().signInErrorMessage(), text(c.key));
    EXPECT_TRUE(window("signInSheet")->isVisible());  // the user can try again
    EXPECT_EQ(adapter().signInAs(), text("VNNotSignedIn"));
    // Restores the live service's address for the next case.
    mEnvironment.set("VISTUNO_SERVICE_HOST", mService->hostAndPort());
  }
}

TEST_F(ExportImageControllerTest, SignInClosesTheSheetListsTheUsersAlbumsAndRemembers) {
  start();
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo", /*remember=*/true));
  EXPECT_FALSE(window("signInSheet")->isVisible());
  // The sign-in sheet's end is logged with code 1.
  EXPECT_NE(std::find(mUi.log().begin(), mUi.log().end(), "end signInSheet 1"), mUi.log().end());
  EXPECT_EQ(adapter().signInAs(), text("VNSignInAs") + " demo");
  // The demo account's own albums only, not the album a friend shares with it.
  const auto& folders = controller().existingFolders();
  EXPECT_FALSE(folders.empty());
  // The album field offers exactly the listed folders, in the same order.
  EXPECT_EQ(control("albumName").contentValues(), folders);
  for (const auto& name : folders) EXPECT_NE(name, "Shared by friend") << name;

  // Remembered: a new item reads them back; without remember they are deleted.
  VNKeychainItem remembered("Quorvane: Vistuno", "application password", "Quorvane: Vistuno",
                            mStore.get());
  EXPECT_EQ(remembered.username(), "demo");
  EXPECT_EQ(remembered.password(), "demo");
  controller().signOut();
  EXPECT_EQ(adapter().signInAs(), text("VNNotSignedIn"));
  // Reopens the sheet, which the signIn helper waits for before it types.
  controller().signIn();
  ASSERT_TRUE(signIn("demo", "demo", /*remember=*/false));
  VNKeychainItem forgotten("Quorvane: Vistuno", "application password", "Quorvane: Vistuno",
                           mStore.get());
  // Signing in without remember removed the stored entry, so the new item finds no user name.
  EXPECT_EQ(forgotten.username(), "");
}

TEST_F(ExportImageControllerTest, AlbumNameIsTheHostsOneAlbumOrANewDatedOne) {
  start();
  // Today's date in the medium style; "?" if formatting fails, which then fails the find below.
  const std::string today =
      vn::DateFormat::formatForUser(std::chrono::system_clock::now(),
                                    vn::DateFormat::Style::kMedium, vn::DateFormat::Style::kNone)
          .value_or("?");
  struct Case {
    const char* name;
    std::vector<std::string> albums;
    std::string proposed;  // "" for the new-album text
  };
  const Case cases[] = {
      {"one album", {"Holidays"}, "Holidays"},
      {"none", {}, ""},
      {"two", {"A", "B"}, ""},
      {"one without a name", {""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mHost.albums = c.albums;
    // Setting the manager again makes the controller read the host's albums anew for each case.
    controller().setExportManager(&mHost);
    if (!c.proposed.empty()) {
      EXPECT_EQ(controller().folderName(), c.proposed);
    } else {
      // Each of the other cases gets the new-album text, a space and today's date: no album, two
      // albums, or one album with an empty name.
      EXPECT_TRUE(controller().folderName().starts_with(text("VNNewAlbum") + " "))
          << controller().folderName();
      EXPECT_NE(controller().folderName().find(today), std::string::npos)
          << controller().folderName() << " lacks " << today;
    }
    EXPECT_EQ(control("albumName").stringValue(), controller().folderName());
  }
}

TEST_F(ExportImageControllerTest, ARunUploadsEveryPhotoIntactAndCleansUp) {
  start();
  for (const std::int32_t quality :
       {VNExportImageController::kQuality640, VNExportImageController::kQuality1280}) {
    SCOPED_TRACE(quality);
    // A fresh service, adapter and log for each size; on the first pass it replaces what start
    // made.
    restart();
    addPhotos(5);
    mHost.albums = {"Run " + std::to_string(quality)};
    showSettingsBox();
    ASSERT_TRUE(signIn("demo", "demo"));
    mUi.choose(control("uploadSize"), quality);
    exportAndWait();

    // The run's last logged line is the key-down line, so no alert came after it.
    EXPECT_EQ(mUi.log().back(), "event keyDown 27 53");  // no alert
    EXPECT_TRUE(mUi.alerts().empty());
    EXPECT_EQ(storedCount(mHost.albums[0]), 5);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < 5; ++i) {
      // The converted bytes carry the marker, so this checks the upload was the converted file and
      // not the original.
      EXPECT_TRUE(stored(mHost.convertedBytes(i))) << i;
      total += mHost.convertedBytes(i).size();
    }
    const std::uint32_t side = quality == VNExportImageController::kQuality640 ? 640 : 1280;
    ASSERT_EQ(mHost.exports.size(), 5u);
    // Only the first export's options are checked for the chosen side and JPEG format.
    EXPECT_EQ(mHost.exports[0].second.width, side);
    EXPECT_EQ(mHost.exports[0].second.fileFormat, ExportOptionsRecord::kJPEGFormat);
    // Five photos of 20000 bytes plus the ten-byte marker give 5 × 20010 = 100050 bytes.
    EXPECT_EQ(controller().uploadStatus()->totalBytes(), total);
    EXPECT_EQ(control("progressBar").value().asUInt64(), 100u);
    EXPECT_FALSE(window("progressSheet")->isVisible());
    // The temporary folder of converted files is gone once the run ends.
    EXPECT_FALSE(std::filesystem::exists(*controller().temporaryFolderPath()));
    EXPECT_TRUE(controller().failedUploadItemsNames().empty());
  }
}

TEST_F(ExportImageControllerTest, OriginalsAreSentAsTheyAre) {
  start();
  addPhotos(2);
  mHost.albums = {"Originals"};
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  mUi.choose(control("uploadSize"), VNExportImageController::kQualityOriginal);
  exportAndWait();
  // At the original size the host is never asked to convert, so no export is recorded.
  EXPECT_TRUE(mHost.exports.empty());  // nothing converted
  EXPECT_EQ(storedCount("Originals"), 2);
  for (const auto& photo : mHost.photos) {
    std::ifstream in(photo.path, std::ios::binary);
    // Each stored photo's bytes equal the file on disk, with no marker.
    EXPECT_TRUE(stored(std::string(std::istreambuf_iterator<char>(in), {})));
  }
}

TEST_F(ExportImageControllerTest, FailedAttemptsAreRetriedThenGivenUp) {
  struct Case {
    const char* name;
    const char* fault;
    std::int64_t stored;               // photos of 3 on the service afterwards
    std::vector<std::string> givenUp;  // captions
  };
  // As set up, four failed posts still end with all three stored while five give up the first
  // photo, so a photo is tried up to five times.
  const Case cases[] = {
      {"four failures, then success", "fail_uploads=4", 3, {}},
      {"five failures: the first photo is given up", "fail_uploads=5", 2, {"IMG_0001.jpg"}},
      {"a corrupted body is refused, then sent intact", "corrupt_uploads=1", 3, {}},
  };
  start();
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    addPhotos(3);
    mHost.albums = {"Retry " + std::to_string(++run)};
    showSettingsBox();
    ASSERT_TRUE(signIn("demo", "demo"));
    // Applied after sign-in, so the fault hits the uploads and not the sign-in.
    applyFault(c.fault);
    exportAndWait();
    EXPECT_EQ(storedCount(mHost.albums[0]), c.stored);
    EXPECT_EQ(controller().failedUploadItemsNames(), c.givenUp);
    if (c.givenUp.empty()) {
      EXPECT_TRUE(mUi.alerts().empty());
    } else {
      ASSERT_EQ(mUi.alerts().size(), 1u);
      // One given-up photo out of three gives one alert with this count.
      EXPECT_EQ(mUi.alerts()[0].message, "1 of 3 photos could not be uploaded to Vistuno.");
    }
  }
}

TEST_F(ExportImageControllerTest, FullStorageIsOneFailedAttemptPerAttempt) {
  // Quota 50000 bytes with 20000-byte photos: two fit (40000), the third would need 60000.
  start([](service::ServiceConfig& config) { config.quotaBytes = 50000; });
  addPhotos(3, 20000);  // two fit, the third does not
  mHost.albums = {"Quota"};
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  std::vector<std::string> errors;
  struct Watcher : vn::Observer {
    std::vector<std::string>* errors;
    VNExportImageController* controller;
    void observeValueForKeyPath(const std::string&, vn::Observable&, const vn::KeyValueChange&,
                                const void*) override {
      // Only non-empty messages are kept, so the clearing between attempts is not counted.
      if (!controller->uploadErrorMessage().empty())
        errors->push_back(controller->uploadErrorMessage());
    }
  } watcher;
  watcher.errors = &errors;
  watcher.controller = &controller();
  // Registered before the export so the first failure is seen; removed below before the watcher
  // leaves scope.
  controller().addObserver(&watcher, "uploadErrorMessage", vn::kObserveNew, nullptr);
  exportAndWait();
  controller().removeObserver(&watcher, "uploadErrorMessage");
  EXPECT_EQ(storedCount("Quota"), 2);
  EXPECT_EQ(controller().failedUploadItemsNames(), (std::vector<std::string>{"IMG_0003.jpg"}));
  // Four retries, each told with the storage-full text.
  EXPECT_EQ(errors, std::vector<std::string>(4, text("VNUploadErrorSizeFull")));
}

// 30 seconds without progress end the attempt with the timeout text; the
// retry then goes through. The run loop's clock is moved by hand.
TEST_F(ExportImageControllerTest, AStalledUploadTimesOutAndIsRetried) {
  start();
  addPhotos(1);
  mHost.albums = {"Stalled"};
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  // A stall far longer than the 30-second timeout, so only the timeout can end the attempt.
  applyFault("stall_seconds=600");
  adapter().clickExport();
  ASSERT_TRUE(runUntil([&] { return controller().uploadingItem() != nullptr; }));
  // The post is out; the first tick may still see bytes go into the socket.
  for (int i = 0; i < 4 && controller().uploadErrorMessage().empty(); ++i) {
    // 31 s passes the 30-second limit; it is repeated up to four times because a tick can still
    // see progress.
    mClock.advance(31s);
    runUntil([&] { return !controller().uploadErrorMessage().empty(); }, 500ms);
  }
  EXPECT_EQ(controller().uploadErrorMessage(), text("VNUploadErrorTimeOut"));
  // The first timeout leaves the count at one try.
  EXPECT_EQ(controller().uploadingItemTriedCount(), 1u);
  ASSERT_TRUE(runUntil([&] { return runEnded(); }));
  EXPECT_EQ(storedCount("Stalled"), 1);
  EXPECT_TRUE(mUi.alerts().empty());
}

TEST_F(ExportImageControllerTest, APhotoTheServiceHoldsIsNotSentAgain) {
  start();
  addPhotos(2);
  mHost.albums = {"Twice"};
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  exportAndWait();
  ASSERT_EQ(storedCount("Twice"), 2);
  // Clears the first run's ending from the log, or runEnded would report the second run as done at
  // once.
  mUi.clearLog();
  applyFault("fail_uploads=100");  // any post would fail now
  exportAndWait();
  // Every post would fail, yet there is no alert and the count stays 2, so neither photo was
  // posted again.
  EXPECT_TRUE(mUi.alerts().empty());  // both counted as uploaded without a post
  EXPECT_EQ(storedCount("Twice"), 2);
}

TEST_F(ExportImageControllerTest, StopEndsTheRunAndASecondExportChangesNothing) {
  start();
  addPhotos(3);
  mHost.albums = {"Stopped"};
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  // The stall keeps the first upload in flight while the test acts.
  applyFault("stall_seconds=30");
  adapter().clickExport();
  ASSERT_TRUE(runUntil([&] {
    return controller().uploadStatus()->transBytes() > 0 || controller().uploadingItem() != nullptr;
  }));
  const auto folder = *controller().temporaryFolderPath();
  ASSERT_TRUE(std::filesystem::exists(folder));
  // Number of converted files before the second export, to compare against afterwards.
  const auto converted = std::distance(std::filesystem::directory_iterator(folder), {});

  adapter().performExport("");  // a second export while the run goes on
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), converted);
  // Two photos still queued plus the one uploading make the three of the run.
  EXPECT_EQ(controller().uploadQueue().size() + 1, 3u);

  mUi.clearLog();
  mUi.press(control("stop"));
  // Stop only closes the progress sheet, which ends with code 0.
  EXPECT_EQ(mUi.log(), (Log{"out progressSheet", "end progressSheet 0"}));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(controller().hasUploadItemWaiting());
  EXPECT_EQ(controller().soapClient().runningCommand(), nullptr);
  // The log was cleared before Stop, so false means no key-down line or alert came after it.
  EXPECT_FALSE(runEnded());  // neither Escape nor alert after Stop
}

// A photo the host cannot convert, and one deleted after it was queued, are
// given up and counted; the others go; the run ends with the alert.
TEST_F(ExportImageControllerTest, PhotosThatCannotBeExportedOrReadAreCountedAsGivenUp) {
  start();
  addPhotos(3);
  mHost.albums = {"Holes"};
  // Index 1 is the second photo, IMG_0002, which the host refuses to convert.
  mHost.refuseExport = {1};
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  exportAndWait();
  EXPECT_EQ(storedCount("Holes"), 2);
  ASSERT_EQ(mUi.alerts().size(), 1u);
  EXPECT_EQ(mUi.alerts()[0].message, "1 of 3 photos could not be uploaded to Vistuno.");
  EXPECT_EQ(controller().failedUploadItemsNames(), (std::vector<std::string>{"IMG_0002.jpg"}));

  restart();
  addPhotos(3);
  mHost.albums = {"Deleted"};
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  // Originals are read from their paths, so deleting a file now makes its upload fail when it is
  // read.
  mUi.choose(control("uploadSize"), VNExportImageController::kQualityOriginal);
  adapter().clickExport();  // the queue holds the three paths now
  std::filesystem::remove(mHost.photos[2].path);
  ASSERT_TRUE(runUntil([&] { return runEnded(); }, 60s));
  EXPECT_EQ(storedCount("Deleted"), 2);
  EXPECT_EQ(controller().failedUploadItemsNames(), (std::vector<std::string>{"IMG_0003.JPG"}));
}

TEST_F(ExportImageControllerTest, AServiceThatAnswersGarbageNeverStallsTheRun) {
  struct Case {
    const char* name;
    const char* fault;
  };
  const Case cases[] = {
      {"find-image answers an error page", "http500=findImage"},
      {"find-image answers a malformed reply", "malformed=findImage"},
      {"find-image answers half a reply", "truncated=findImage"},
      {"every upload answers HTTP 500", "fail_uploads=1000"},
  };
  start();
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    addPhotos(2);
    mHost.albums = {"Garbage " + std::to_string(++run)};
    showSettingsBox();
    ASSERT_TRUE(signIn("demo", "demo"));
    applyFault(c.fault);
    exportAndWait();
    // Each photo is stored intact or counted as given up.
    const auto stored = storedCount(mHost.albums[0]);
    // Each of the two photos is either stored or given up, so the counts always add up to 2.
    EXPECT_EQ(stored + static_cast<std::int64_t>(controller().failedUploadItemsNames().size()), 2);
    EXPECT_FALSE(controller().hasUploadItemWaiting());
  }
}

}  // namespace
}  // namespace vn::test
