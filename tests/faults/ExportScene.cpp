#include "ExportScene.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "Eventually.h"
#include "ImageFixtures.h"

namespace vn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A real JPEG photo, 800 x 600: the four quadrants with a band whose
// colour differs from photo to photo, so that no two have the same checksum.
std::string photo(int index) {
  // Rows 280 to 319 form the band. Red and green come from the photo index, wrapping through the
  // byte cast, while blue ramps from 0 towards 255 across the width.
  RgbImage image = quadrants(800, 600);
  for (int y = 280; y < 320; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint8_t* p = image.row(y) + x * 3;
      p[0] = static_cast<std::uint8_t>(index * 29);
      p[1] = static_cast<std::uint8_t>(index * 53);
      p[2] = static_cast<std::uint8_t>(x * 255 / image.width);
    }
  }
  const auto jpeg = encodeJpeg(image, 92, true);
  return {jpeg.begin(), jpeg.end()};
}

}  // namespace

// Joins both output streams into one text for failure messages.
std::string ExportOutcome::transcript() const {
  return "--- standard output:\n" + out + "--- standard error:\n" + err;
}

ExportScene::ExportScene() {
  for (int i = 0; i < kPhotos; ++i) {
    const std::string name = "IMG_000" + std::to_string(i + 1) + ".jpg";
    mPhotos.push_back(mRoot.write("photos/" + name, photo(i)));
  }
  fs::create_directories(mRoot / "home");
  fs::create_directories(mRoot / "tmp");
  fs::create_directories(mRoot / "outputs");

  // The export converts deterministically: a dry run gives the very files
  // it sends, under the names it sends them.
  std::vector<std::string> arguments = {"--size", "640", "--convert-to",
                                        (mRoot / "expected").string()};
  for (const auto& path : mPhotos) arguments.push_back(path.string());
  // Conversion must finish within 120 s and exit with status 0. Each converted file's bytes are
  // then kept under its file name.
  ChildProcess convert(VN_EXPORT_EXECUTABLE, arguments, exportEnvironment(), "",
                       output("convert.out"), output("convert.err"));
  EXPECT_EQ(convert.wait(120s), 0) << convert.err();
  for (const auto& entry : fs::directory_iterator(mRoot / "expected"))
    mExpected[entry.path().filename().string()] = readFile(entry.path());
  EXPECT_EQ(mExpected.size(), static_cast<std::size_t>(kPhotos));
  // The snapshot is taken after the dry run, so its outputs count as files that were already
  // there.
  mFilesBefore = filesNow();
}

// A service still running is stopped with SIGTERM, which also checks that it exits with status 0.
ExportScene::~ExportScene() {
  if (serviceRunning()) stopService();
}

// The counter gives every output file a fresh number, for example "1-convert.out" then
// "2-service.out", so a second run of the same child never overwrites the first one's output.
fs::path ExportScene::output(const std::string& name) {
  return mRoot / "outputs" / (std::to_string(++mOutputs) + "-" + name);
}

// Home, temporary and XDG folders all point inside the scene root, so anything the exporter writes
// stays where filesNow and expectNothingLeftBehind can see it.
ChildProcess::Environment ExportScene::exportEnvironment() const {
  const fs::path home = mRoot / "home";
  return {
      {"HOME", home.string()},
      {"TMPDIR", (mRoot / "tmp").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_DOCUMENTS_DIR", std::nullopt},
      // No Secret Service: the credential store is the file under the home.
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"LC_ALL", "C.UTF-8"},
      {"LANGUAGE", std::nullopt},
  };
}

void ExportScene::startService(const std::vector<std::string>& faults, int port) {
  std::vector<std::string> arguments = {"--listen", "127.0.0.1:" + std::to_string(port), "--data",
                                        (mRoot / "data").string(), "--demo"};
  for (const auto& fault : faults) {
    arguments.push_back("--fault");
    arguments.push_back(fault);
  }
  mService =
      std::make_unique<ChildProcess>(VN_SERVICE_EXECUTABLE, arguments, ChildProcess::Environment{},
                                     "", output("service.out"), output("service.err"));
  const std::string url = mService->firstLine(60s);
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u)
      << "the service did not start: " << mService->err();
  mPort = std::stoi(url.substr(url.rfind(':') + 1));
}

void ExportScene::stopService() {
  mService->signal(SIGTERM);
  EXPECT_EQ(mService->wait(30s), 0) << mService->err();
}

void ExportScene::killService() {
  mService->kill();
}

// Changes the faults of the running service through its control endpoint, without a restart.
void ExportScene::setFaults(const std::string& query) {
  httplib::Client control("127.0.0.1", mPort);
  const auto reply = control.Post("/control/faults?" + query);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
}

// Polls the service's standard error every 10 ms until the text shows up, the service exits, or
// the deadline passes. It returns true only when the text was actually logged.
bool ExportScene::waitForServiceLog(const std::string& text, std::chrono::milliseconds deadline) {
  const auto logged = [&] { return mService->err().find(text) != std::string::npos; };
  return eventually([&] { return logged() || !mService->running(); }, deadline, 10ms) && logged();
}

// While the service runs, the listing comes from its control endpoint. Otherwise the service
// program lists the data folder itself in --list mode, and both listings are parsed the same way.
std::vector<StoredPhoto> ExportScene::stored() {
  if (serviceRunning()) {
    httplib::Client control("127.0.0.1", mPort);
    const auto reply = control.Get("/control/photos?user=demo");
    if (!reply || reply->status != 200) {
      ADD_FAILURE() << "no listing from the service";
      return {};
    }
    return parseStoreListing(reply->body);
  }
  ChildProcess list(VN_SERVICE_EXECUTABLE, {"--list", (mRoot / "data").string(), "--user", "demo"},
                    {}, "", output("list.out"), output("list.err"));
  EXPECT_EQ(list.wait(60s), 0) << list.err();
  return parseStoreListing(list.out());
}

std::string ExportScene::storedBytes(const StoredPhoto& photo) const {
  // Stored files sit in a subfolder named by the first two characters of their key.
  return readFile(mRoot / "data" / "photos" / photo.key.substr(0, 2) / photo.key);
}

// An empty service argument falls back to the scene's own address. The password reaches the
// exporter on standard input.
std::unique_ptr<ChildProcess> ExportScene::startExport(const std::string& service) {
  std::vector<std::string> arguments = {"--yes",
                                        "--no-remember",
                                        "--service",
                                        service.empty() ? address() : service,
                                        "--user",
                                        "demo",
                                        "--password-stdin",
                                        "--album",
                                        kAlbum,
                                        "--size",
                                        "640"};
  for (const auto& path : mPhotos) arguments.push_back(path.string());
  return std::make_unique<ChildProcess>(VN_EXPORT_EXECUTABLE, arguments, exportEnvironment(),
                                        "demo\n", output("export.out"), output("export.err"));
}

ExportOutcome ExportScene::finishExport(ChildProcess& run, std::chrono::seconds deadline) {
  const auto start = std::chrono::steady_clock::now();
  ExportOutcome outcome;
  outcome.status = run.wait(deadline);
  // The elapsed time counts from the start of this call, not from when the exporter was launched.
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!outcome.status) run.kill();
  outcome.out = run.out();
  outcome.err = run.err();
  outcome.peakKiB = run.peakKiB();
  // When the exporter prints this alert, the first number is stored as givenUp and the second as
  // selected; without it, both keep their defaults.
  static const std::regex alert("([0-9]+) of ([0-9]+) photos could not be uploaded to Vistuno\\.");
  std::smatch match;
  if (std::regex_search(outcome.err, match, alert)) {
    outcome.givenUp = static_cast<unsigned>(std::stoul(match[1]));
    outcome.selected = static_cast<unsigned>(std::stoul(match[2]));
  }
  return outcome;
}

// Lists every file and symlink below the root, by relative path. It skips the data and outputs
// trees, which the service and the child processes fill, and walk errors go to an error code
// instead of throwing.
std::set<std::string> ExportScene::filesNow() const {
  std::set<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(mRoot.path(), error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(mRoot.path());
    const std::string top = relative.begin()->string();
    if (top == "data" || top == "outputs") {
      it.disable_recursion_pending();
      continue;
    }
    // Plain folders are left out, but a symlink is listed even when it points to a folder.
    if (!it->is_directory(error) || it->is_symlink(error)) files.insert(relative.string());
  }
  return files;
}

void ExportScene::expectNothingLeftBehind() const {
  // vistuno-export gives each run a folder of its own in the private
  // temporary folder, the plug-in's uploading folder inside it; all of it
  // goes at the end.
  const fs::path temporary = mRoot / "tmp" / ("vistuno-" + std::to_string(::getuid()));
  // Error codes let a missing temporary folder pass as empty instead of throwing.
  std::error_code error;
  EXPECT_TRUE(!fs::exists(temporary, error) || fs::is_empty(temporary, error))
      << temporary << " still holds " << fs::directory_iterator(temporary, error)->path();
  EXPECT_EQ(filesNow(), mFilesBefore) << "files written outside the temporary folder";
}

// Each stored photo must be in the album, have a name and a checksum no other stored photo has,
// and match a sent file in size, checksum and bytes. The stored names are returned so the test can
// compare them with what it expected.
std::set<std::string> ExportScene::expectStoredIntact() {
  std::set<std::string> names;
  std::set<std::uint32_t> checksums;
  for (const auto& photo : stored()) {
    SCOPED_TRACE(photo.fileName);
    EXPECT_EQ(photo.album, kAlbum);
    EXPECT_TRUE(names.insert(photo.fileName).second) << "stored twice";
    EXPECT_TRUE(checksums.insert(photo.crc).second) << "the same photo stored twice";
    const auto sent = mExpected.find(photo.fileName);
    if (sent == mExpected.end()) {
      ADD_FAILURE() << "a photo that was not sent";
      continue;
    }
    EXPECT_EQ(photo.size, sent->second.size());
    EXPECT_EQ(photo.crc, photoChecksum(sent->second));
    EXPECT_TRUE(storedBytes(photo) == sent->second) << "stored bytes differ from those sent";
  }
  return names;
}

}  // namespace vn::test
