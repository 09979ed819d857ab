#include "ExportScene.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <regex>
#include <sstream>
#include <thread>

namespace vn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A real JPEG photo, 800 x 600, of gradients that differ from photo to photo.
std::string photo(int index) {
  constexpr int kWidth = 800, kHeight = 600;
  std::vector<unsigned char> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &rgb[(y * kWidth + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / kWidth + index * 29);
      p[1] = static_cast<unsigned char>(y * 255 / kHeight * (index + 1));
      p[2] = static_cast<unsigned char>((x + y) / 4 + index * 53);
    }
  }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 92, 0);
  std::string jpeg(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

// The checksum the plug-in sends: CRC-32 with the top bit cleared.
std::uint32_t checksum(const std::string& bytes) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                          static_cast<uInt>(bytes.size()))) &
         0x7FFFFFFFu;
}

std::vector<StoredPhoto> parseListing(const std::string& text) {
  std::vector<StoredPhoto> photos;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() != 5) {
      ADD_FAILURE() << "not a listing line: " << line;
      continue;
    }
    photos.push_back({fields[0], fields[1], std::stoull(fields[2]),
                      static_cast<std::uint32_t>(std::stoul(fields[3])), fields[4]});
  }
  return photos;
}

}  // namespace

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
  ChildProcess convert(VN_EXPORT_EXECUTABLE, arguments, exportEnvironment(), "",
                       output("convert.out"), output("convert.err"));
  EXPECT_EQ(convert.wait(120s), 0) << convert.err();
  for (const auto& entry : fs::directory_iterator(mRoot / "expected"))
    mExpected[entry.path().filename().string()] = readFile(entry.path());
  EXPECT_EQ(mExpected.size(), static_cast<std::size_t>(kPhotos));
  mFilesBefore = filesNow();
}

ExportScene::~ExportScene() {
  if (serviceRunning()) stopService();
}

fs::path ExportScene::output(const std::string& name) {
  return mRoot / "outputs" / (std::to_string(++mOutputs) + "-" + name);
}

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

void ExportScene::setFaults(const std::string& query) {
  httplib::Client control("127.0.0.1", mPort);
  const auto reply = control.Post("/control/faults?" + query);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
}

bool ExportScene::waitForServiceLog(const std::string& text, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (mService->err().find(text) == std::string::npos) {
    if (!mService->running() || std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<StoredPhoto> ExportScene::stored() {
  if (serviceRunning()) {
    httplib::Client control("127.0.0.1", mPort);
    const auto reply = control.Get("/control/photos?user=demo");
    if (!reply || reply->status != 200) {
      ADD_FAILURE() << "no listing from the service";
      return {};
    }
    return parseListing(reply->body);
  }
  ChildProcess list(VN_SERVICE_EXECUTABLE, {"--list", (mRoot / "data").string(), "--user", "demo"},
                    {}, "", output("list.out"), output("list.err"));
  EXPECT_EQ(list.wait(60s), 0) << list.err();
  return parseListing(list.out());
}

std::string ExportScene::storedBytes(const StoredPhoto& photo) const {
  return readFile(mRoot / "data" / "photos" / photo.key.substr(0, 2) / photo.key);
}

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
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!outcome.status) run.kill();
  outcome.out = run.out();
  outcome.err = run.err();
  outcome.peakKiB = run.peakKiB();
  static const std::regex alert("([0-9]+) of ([0-9]+) photos could not be uploaded to Vistuno\\.");
  std::smatch match;
  if (std::regex_search(outcome.err, match, alert)) {
    outcome.givenUp = static_cast<unsigned>(std::stoul(match[1]));
    outcome.selected = static_cast<unsigned>(std::stoul(match[2]));
  }
  return outcome;
}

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
    if (!it->is_directory(error) || it->is_symlink(error)) files.insert(relative.string());
  }
  return files;
}

void ExportScene::expectNothingLeftBehind() const {
  // vistuno-export gives each run a folder of its own in the private
  // temporary folder, the plug-in's uploading folder inside it; all of it
  // goes at the end.
  const fs::path temporary = mRoot / "tmp" / ("vistuno-" + std::to_string(::getuid()));
  std::error_code error;
  EXPECT_TRUE(!fs::exists(temporary, error) || fs::is_empty(temporary, error))
      << temporary << " still holds " << fs::directory_iterator(temporary, error)->path();
  EXPECT_EQ(filesNow(), mFilesBefore) << "files written outside the temporary folder";
}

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
    EXPECT_EQ(photo.crc, checksum(sent->second));
    EXPECT_TRUE(storedBytes(photo) == sent->second) << "stored bytes differ from those sent";
  }
  return names;
}

}  // namespace vn::test
