/*
 * Runs the export program as a child process against the in-process service and checks what
 * arrived. Camera-like JPEGs with EXIF blocks are made once per test program. Each test gets its
 * own scratch home and an environment that keeps credentials and thumbnails out of the user's
 * desktop. The service's request log is collected through a log sink under a mutex. Stored photos
 * and their bytes are read back over HTTP from the service's control endpoint with libcurl.
 */
#include "ExportHost.h"

#include <curl/curl.h>

#include <sstream>
#include <stdexcept>

namespace vn::test {
namespace {

namespace fs = std::filesystem;

CameraPhoto makePhoto(const fs::path& folder, const std::string& name, int storedWidth,
                      int storedHeight, ExifFields exif) {
  CameraPhoto photo{name, folder / name, storedWidth, storedHeight, exif};
  // Orientations 5 to 8 turn the picture on its side.
  if (exif.orientation >= 5) std::swap(photo.width, photo.height);
  const auto jpeg = encodeJpeg(quadrants(storedWidth, storedHeight), 92, true);
  // The EXIF block goes into an APP1 segment of the encoded JPEG; a failed write throws, which
  // stops the fixture.
  if (!writeBytes(photo.path, withApp1(jpeg, makeExifBlock(exif))))
    throw std::runtime_error("cannot write " + photo.path.string());
  return photo;
}

std::vector<CameraPhoto> makeCameraPhotos(const fs::path& folder) {
  ExifFields landscape;
  landscape.orientation = 1;
  landscape.dateTaken = "2024:05:06 07:08:09";
  landscape.make = "Tarsel";
  landscape.model = "Tarsel K5";
  landscape.gps = true;
  landscape.thumbnail = encodeJpeg(quadrants(160, 106));
  // The portrait and the small photo copy the landscape's fields, then change the date, the
  // orientation or model, and drop the thumbnail.
  ExifFields portrait = landscape;
  portrait.orientation = 6;
  portrait.dateTaken = "2024:05:06 07:10:11";
  portrait.thumbnail.clear();
  ExifFields small = landscape;
  small.dateTaken = "2024:05:07 18:00:00";
  small.model = "Tarsel Pocket";
  small.thumbnail.clear();
  return {makePhoto(folder, "IMG_0001.JPG", 2400, 1600, landscape),
          makePhoto(folder, "IMG_0002.jpeg", 1800, 1200, portrait),
          makePhoto(folder, "small.jpg", 900, 600, small)};
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // Returning the full byte count tells libcurl all data was taken; any smaller number would abort
  // the transfer.
  return size * count;
}

// The body of a GET; an HTTP status other than 200 fails the test.
std::string httpGet(const std::string& url) {
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 30000L);
  long status = 0;
  const CURLcode code = curl_easy_perform(easy);
  // The status is read only after a successful transfer; on failure it stays 0, so the check below
  // fails with curl's error text.
  if (code == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  // A failed check does not stop the helper; the body, possibly empty, is still returned.
  EXPECT_EQ(status, 200) << url << ": " << curl_easy_strerror(code) << " " << body;
  return body;
}

}  // namespace

const std::vector<CameraPhoto>& cameraPhotos() {
  // Local statics are made on the first call and kept until the program exits; the folder is built
  // before the photos, so it is destroyed after them.
  static const ScratchFolder folder;
  static const std::vector<CameraPhoto> photos = makeCameraPhotos(folder.path());
  return photos;
}

ExportHostTest::ExportHostTest(
    const std::function<void(service::ServiceConfig&, const ScratchFolder&)>& configure)
    : live([&](service::ServiceConfig& config) {
        // The sink appends under logMutex, which loggedRequests also takes. scratch, logMutex and
        // log are declared before live, so they already exist when this runs.
        config.logSink = [this](std::string_view line) {
          const std::lock_guard lock(logMutex);
          log.emplace_back(line);
        };
        if (configure) configure(config, scratch);
      }) {
  useHome(environment, scratch / "home");
  // Credentials go to the private file store in that home, thumbnails to its
  // cache, never to the desktop keyring of whoever runs the tests.
  environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt)
      .set("XDG_RUNTIME_DIR", std::nullopt)
      .set("XDG_CACHE_HOME", std::nullopt);
  // The home folder is created after the environment points at it, before any test runs the
  // program.
  fs::create_directories(scratch / "home");
}

ProgramRun ExportHostTest::runExport(const std::vector<std::string>& arguments,
                                     const std::string& input) {
  std::vector<std::string> words{VN_EXPORT_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  ProgramRun run = runProgram(words, input);
  // A run that timed out fails the test but is still returned, so the caller can inspect its
  // output.
  EXPECT_FALSE(run.timedOut) << "vistuno-export did not end: " << run.err;
  return run;
}

ProgramRun ExportHostTest::exportAsDemo(const std::vector<std::string>& arguments,
                                        const std::string& password) {
  // The fixed words come before the caller's arguments, and the password travels on standard
  // input, ending with a newline.
  std::vector<std::string> words{"--service", live.hostAndPort(), "--user",
                                 "demo",      "--password-stdin", "--yes"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return runExport(words, password + "\n");
}

std::vector<std::string> ExportHostTest::photoPaths() {
  std::vector<std::string> paths;
  for (const auto& photo : cameraPhotos()) paths.push_back(photo.path.string());
  return paths;
}

std::vector<StoredPhoto> ExportHostTest::stored(const std::string& album, const std::string& user) {
  std::vector<StoredPhoto> photos;
  for (auto& photo :
       parseStoreListing(httpGet("http://" + live.hostAndPort() + "/control/photos?user=" + user)))
    if (photo.album == album) photos.push_back(std::move(photo));
  return photos;
}

std::string ExportHostTest::storedBytes(const std::string& key) {
  return httpGet("http://" + live.hostAndPort() + "/control/photo?key=" + key);
}

int ExportHostTest::loggedRequests(const std::string& text) {
  const std::lock_guard lock(logMutex);
  int count = 0;
  // Counts lines that contain the text anywhere, so one line counts once even if the text occurs
  // twice in it.
  for (const auto& line : log)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

}  // namespace vn::test
