/*
 * Implements the front-end fixture. The file-backed export manager "converts" a photo by appending
 * a marker to its bytes. The helpers start the in-process service and the adapter, drive the
 * headless interface and turn the run loop. A test calls start, or restart, before it touches any
 * control; restart tears both down and clears the host's photos, albums and the interface log.
 * runUntil turns the loop and moves the manual clock along with real time. A run counts as ended
 * once the log holds the key-down line or an alert, and results are read back from the service by
 * the demo handle.
 */
#include "FrontEnd.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "ui/Control.h"

namespace vn::test {
namespace {

// Ten characters long, so each converted photo is ten bytes longer than its file: a 20000-byte
// photo converts to 20010 bytes.
constexpr const char* kMarker = "+converted";

}  // namespace

bool TestExportManager::exportImageAtIndex(std::uint32_t index, const std::string& dest,
                                           const ExportOptionsRecord& options) {
  // Every call is recorded, even one refused below, so exports counts attempts and not only
  // successful conversions.
  exports.emplace_back(index, options);
  // Fails for an index listed in refuseExport, an index past the photos, or a file that is no
  // longer there; a photo deleted after queuing fails here.
  if (refuseExport.contains(index) || index >= photos.size() ||
      !std::filesystem::is_regular_file(photos[index].path))
    return false;
  std::ofstream out(dest, std::ios::binary | std::ios::trunc);
  out << convertedBytes(index);
  // The stream's state after the write is the result, so a write error also reports failure.
  return static_cast<bool>(out);
}

std::string TestExportManager::convertedBytes(std::uint32_t index) const {
  // at() throws for an index past the photos instead of reading out of range.
  return readFile(photos.at(index).path) + kMarker;
}

FrontEndTest::FrontEndTest() {
  // TMPDIR points into the scratch folder, so the controller's temporary folder lands there.
  // Forcing the language to English and clearing the locale variables makes localized texts
  // English, which the literal alert messages in the tests depend on.
  mEnvironment.set("TMPDIR", (mScratch / "tmp").string())
      .set("LANGUAGE", "en")
      .set("LC_ALL", std::nullopt)
      .set("LC_MESSAGES", std::nullopt)
      .set("LANG", std::nullopt);
  std::filesystem::create_directories(mScratch / "tmp");
  VNExportBundle::setBundlePath(std::filesystem::path(VN_BUNDLE_DIR));
  VNRegisterValueTransformers();
  // Credentials live in a file under the scratch folder, so remembering a password never reaches
  // the real keychain.
  mStore = std::make_unique<FileCredentialStore>(mScratch / "keychain" / "credentials.json");
}

FrontEndTest::~FrontEndTest() {
  // Same order as restart: the adapter goes first, then the service it talks to.
  mAdapter.reset();
  mService.reset();
}

void FrontEndTest::start(const std::function<void(service::ServiceConfig&)>& configure) {
  mService = std::make_unique<LiveService>(configure);
  mAdapter = VNExportController::create(&mHost, mStore.get());
}

void FrontEndTest::restart(const std::function<void(service::ServiceConfig&)>& configure) {
  mAdapter.reset();
  mService.reset();
  // mStore is left alone, so credentials remembered before a restart are still there after it.
  mHost.photos.clear();
  mHost.albums.clear();
  mHost.refuseExport.clear();
  mHost.exports.clear();
  // The log is cleared because runEnded scans the whole log; an old run's ending would otherwise
  // end the next run at once.
  mUi.clearLog();
  start(configure);
}

void FrontEndTest::addPhotos(std::size_t count, std::size_t bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    // n counts from 1 over all photos so far, so a second call continues the numbering instead of
    // repeating names.
    const std::size_t n = mHost.photos.size() + 1;
    const std::string name = "IMG_000" + std::to_string(n) + ".JPG";
    std::string content(bytes, '\0');
    for (std::size_t b = 0; b < bytes; ++b)
      content[b] = static_cast<char>((b * 131 + n * 7919) % 251);
    mHost.photos.push_back({name, mScratch.write("photos/" + name, content)});
  }
}

void FrontEndTest::applyFault(const std::string& setting) {
  const std::string reason = mService->service().faults().apply(setting);
  // A non-empty reason fails the test with the setting; the ASSERT only returns from this helper.
  ASSERT_EQ(reason, "") << setting;
}

vn::Control& FrontEndTest::control(const char* id) {
  vn::Control* found = mAdapter->interface()->control(id);
  // Throws instead of returning null, so a misspelt id shows up as an exception naming it.
  if (found == nullptr) throw std::runtime_error(std::string("no control ") + id);
  return *found;
}

std::shared_ptr<vn::Window> FrontEndTest::window(const char* id) {
  return mAdapter->interface()->window(id);
}

void FrontEndTest::showSettingsBox() {
  // The aliasing constructor with an empty owner gives a shared_ptr that owns nothing, so the host
  // window holds the view without ever deleting it.
  mHost.hostWindow.contentView()->addSubview(
      std::shared_ptr<vn::View>(std::shared_ptr<vn::View>(), mAdapter->settingsView()));
}

bool FrontEndTest::signIn(const std::string& user, const std::string& password, bool remember) {
  auto sheet = window("signInSheet");
  // The sheet opens on a timer, so the wait turns the loop; false if it does not show within 5 s.
  if (!runUntil([&] { return sheet->isVisible(); }, 5s)) return false;
  mUi.type(control("userName"), user);
  mUi.type(control("password"), password);
  mUi.choose(control("remember"), remember);
  mUi.press(control("signIn"));
  // The wait's result is ignored; whatever signedIn reports after it is the answer, even if the
  // deadline passed.
  runUntil([&] { return !controller().signingIn(); });
  return controller().signedIn();
}

void FrontEndTest::exportAndWait(std::chrono::milliseconds deadline) {
  adapter().clickExport();
  ASSERT_TRUE(runUntil([&] { return runEnded(); }, deadline)) << "the run did not end";
}

bool FrontEndTest::runUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds deadline) {
  // The manual clock follows real time here, a short pass at a time, so
  // timers on it fire as they would; tests that need exact timing advance it
  // themselves.
  const auto end = std::chrono::steady_clock::now() + deadline;
  auto last = std::chrono::steady_clock::now();
  // Each pass first checks the condition, then moves the clock by the real time elapsed and runs
  // the loop for up to 5 ms; false once the real-time deadline passes.
  while (!condition()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    mClock.advance(now - last);
    last = now;
    mLoop.runOnce(5ms);
  }
  return true;
}

bool FrontEndTest::runEnded() const {
  const auto& log = mUi.log();
  return std::any_of(log.begin(), log.end(), [](const std::string& line) {
    // The key-down line or any alert line ends a run; the lines of earlier runs count too, unless
    // the log was cleared.
    return line == "event keyDown 27 53" || line.starts_with("alert ");
  });
}

std::int64_t FrontEndTest::storedCount(const std::string& album) {
  auto& service = mService->service();
  const auto account = service.accounts().accountIdForHandle("demo");
  // -1 when the demo account does not exist, which keeps that case apart from an empty album.
  return account ? service.photos().countInAlbum(*account, album) : -1;
}

bool FrontEndTest::stored(const std::string& bytes) {
  auto& service = mService->service();
  const auto account = service.accounts().accountIdForHandle("demo");
  if (!account) return false;
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()) & 0x7fffffffu);
  return service.photos().keyFor(*account, crc, service::Photos::size32(bytes.size())).has_value();
}

std::filesystem::path FrontEndTest::temporaryFolder() const {
  return mScratch / "tmp";
}

}  // namespace vn::test
