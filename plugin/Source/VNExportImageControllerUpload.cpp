// VNExportImageController: the export and upload half (the queue, attempts
// and retries, progress, the progress sheet and the temporary folder).

#include <chrono>
#include <filesystem>
#include <system_error>

#include "CUploadFileCommand.h"
#include "ReportError.h"
#include "VNExportBundle.h"
#include "VNExportImageController.h"
#include "VNExportImageControllerLines.h"
#include "files/UserDirectories.h"
#include "ui/Application.h"

using namespace vn_controller_lines;

namespace {

// Name of the folder, under the private temporary directory, that holds converted copies.
// performExport recreates it empty, and resetUploadQueue removes it when a run ends or is stopped.
constexpr const char* kTemporaryFolderName = "VistunoUploading";

// The text shown in the progress sheet for a failed attempt's reason.
const char* uploadErrorKeyFor(std::int32_t reason) {
  // Each failure reason maps to one bundle key, and several reasons share a key. A reason that is
  // not listed, for example -3, falls to "VNUploadErrorGen"; 0 is grouped with the
  // "VNUploadErrorAuth" reasons.
  switch (reason) {
    case 0:
    case -5:
    case -11:
    case -102:
    case -103:
    case -104:
    case -105:
      return "VNUploadErrorAuth";
    case -1:
    case -4:
    case -8:
    case -108:
      return "VNUploadErrorConn";
    case -9:
    case -199:
      return "VNUploadErrorCancel";
    case -198:
      return "VNUploadErrorTimeOut";
    case -16:
      return "VNUploadErrorSizeFull";
    default:
      return "VNUploadErrorGen";
  }
}

}  // namespace

// The Export button and the settings box's Return and Enter keys both arrive here.
void VNExportImageController::clickExport() {
  startExport();
}

void VNExportImageController::startExport() {
  // Pending edits in the sign-in fields are committed first, so that username() and password() in
  // performExport read what was typed.
  forceEndEditingForSignInSheet();
  performExport();
}

// Goes the same way as the progress sheet's Stop button, so the delegate is not told that the run
// ended.
void VNExportImageController::cancelExport() {
  onProgressStop(nullptr);
}

// Builds the whole queue up front, sums the items' sizes into a fresh status's total, then either
// starts the first attempt or shows the sign-in sheet.
void VNExportImageController::performExport() {
  // A run in progress keeps its queue and its converted files.
  if (hasUploadItemWaiting()) return;
  if (mExportMgr == nullptr) return;
  // The folder is wiped and recreated so that converted copies from an earlier run do not stay
  // beside the new ones.
  createTemporaryFolder();
  mUploadedSize = 0;
  mFailedUploadNames.clear();

  // Commands left from an earlier run are cancelled before the client gets the current credentials
  // and this controller as its receiver.
  mSoapClient->cancelAllCommand();
  mSoapClient->setParam(username(), password(), this);

  // Photos of 2 MB and 3 MB give a 5 MB total. A photo that makeMediaItem gives up adds nothing
  // here; its name is already in mFailedUploadNames.
  std::uint64_t total = 0;
  for (std::uint32_t index = 0; index < mExportMgr->imageCount(); ++index) {
    auto item = makeMediaItem(index);
    if (!item) continue;
    total += item->originalSize();
    mUploadQueue.push_back(std::move(item));
  }

  auto status = VNExportStatus::create(total);
  status->start();
  setUploadStatus(std::move(status));

  if (mSignedIn) {
    if (uploadNext())
      beginProcessSheet();
    else if (hasUploadError())
      endRun(false);  // every photo was given up before it could be sent
    else
      beginProcessSheet();  // an empty selection: the sheet waits for Stop
  } else {
    // Nothing is sent here; the filled queue and the started status wait while the sign-in sheet
    // is up.
    beginSignInSheet();
  }
}

// For original quality, the host's file and size are used as they are. For the other qualities,
// the photo is exported as a JPEG to a fresh name in the temporary folder, and its size is read
// back from the written file. Any throw in the guarded block is reported under the thrown line and
// gives null.
std::shared_ptr<CMediaItem> VNExportImageController::makeMediaItem(std::uint32_t index) {
  std::shared_ptr<CMediaItem> item;
  // Read outside the guard so that the name is still known for the failure list when the export
  // throws.
  std::optional<std::string> name = mExportMgr->imageFileNameAtIndex(index);
  const bool given = CReportError::RunGuarded(kSourcePath, kExportFailed, [&] {
    std::optional<std::string> path = mExportMgr->imagePathAtIndex(index);
    std::uint64_t size = mExportMgr->imageFileSizeAtIndex(index);
    // Without a name from the host, the path's last component is used; for example, "/x/IMG_1.tif"
    // gives "IMG_1.tif".
    if (!name && path) name = std::filesystem::path(*path).filename().string();
    if (mUploadQuality != kQualityOriginal) {
      const auto folder = temporaryFolderPath();
      if (!folder) throw kExportRefused;
      path = (std::filesystem::path(*folder) / uniqueFilename()).string();
      // The client-side name takes the converted file's extension; for example, "IMG_1.tif"
      // becomes "IMG_1.jpg".
      name = std::filesystem::path(name.value_or("")).replace_extension("jpg").string();
      // Every quality other than kQuality640 and original gets 1280 for both arguments.
      const std::uint32_t side = mUploadQuality == kQuality640 ? 640 : 1280;
      if (!mExportMgr->exportImageAtIndex(index, *path, ExportOptionsRecord::jpeg(side, side)))
        throw kExportRefused;
      std::error_code error;
      const auto attributes = vn::UserDirectories::fileAttributes(*path, error);
      if (!attributes) throw kExportNoAttributes;
      if (attributes->isDirectory) throw kExportNoSize;
      size = attributes->size;
    }
    const auto now = std::chrono::system_clock::now();
    item = CMediaItem::create();
    item->setCaption(name);
    item->setFoldername(mFolderName);
    item->setTag(static_cast<std::int32_t>(index));
    item->setOriginalFilename(path);
    item->setClientFilename(name);
    item->setOriginalSize(size);
    item->setDate(now);
    item->setDateString(CMediaItem::FormatDateString(now));
    item->setThumbnailFilename(mExportMgr->thumbnailPathAtIndex(index));
    // The checksum is taken from the file that is sent, which is the converted copy when there is
    // one; with no path it is 0.
    item->setCrc(path ? CMediaItem::ComputeCRC2(path->c_str()) : 0);
  });
  // A photo that cannot be exported is given up at once, so the report at
  // the end counts it with the photos that could not be sent.
  if (!given) mFailedUploadNames.push_back(name.value_or(""));
  return given ? item : nullptr;
}

// With no item in flight, it takes the queue's head and sets the try count to 0. With an item
// still set (one kept after a failed attempt), it sends that item again and counts one more try.
// It returns true only when a command was handed to the client.
bool VNExportImageController::uploadNext() {
  bool started = false;
  CReportError::RunGuarded(kSourcePath, kUploadNextFailed, [&] {
    if (!mUploadingItem) {
      if (!mUploadQueue.empty()) {
        auto next = std::move(mUploadQueue.front());
        mUploadQueue.pop_front();
        setUploadingItem(std::move(next));
      }
      mUploadingItemTriedCount = 0;
    } else {
      ++mUploadingItemTriedCount;  // sent again
    }
    // An empty queue starts nothing, and the caller then ends the run.
    if (!mUploadingItem) return;
    // Pending before the command is queued: it may report at once.
    mAttemptPending = true;
    started = true;
    mSoapClient->uploadFile(mUploadingItem, 1, CSCSize{32, 32}, this);
  });
  return started;
}

// Called when an attempt fails before the client reports a result.
void VNExportImageController::attemptFailed(std::int32_t reason) {
  mAttemptPending = false;
  // The failed command keeps its place in the client until it is ended; end
  // it so that the retry, or the next photo, runs.
  mSoapClient->cancelRunningCommand();
  uploadDidSuccess(false, reason);
}

// A success adds the item's size to the sent bytes and clears the item. A failure clears the item
// only once the try count reaches kMaxAttempts - 1. Because the count starts at 0 and rises by one
// per resend, an item gets kMaxAttempts attempts in all.
void VNExportImageController::uploadDidSuccess(bool success, std::int32_t reason) {
  bool goesOn = false;
  CReportError::RunGuarded(kSourcePath, kUploadResultFailed, [&] {
    // Cleared first, so that an earlier failure's message does not stay after a success or a
    // give-up.
    setUploadErrorMessage("");
    if (mUploadingItem) {
      if (success) {
        mUploadedSize += mUploadingItem->originalSize();
        setUploadingItem(nullptr);
        showBytesSent(mUploadedSize);
      } else if (mUploadingItemTriedCount + 1 >= kMaxAttempts) {
        mFailedUploadNames.push_back(mUploadingItem->caption().value_or(""));
        mUploadedSize += mUploadingItem->originalSize();  // the progress still reaches the total
        setUploadingItem(nullptr);
        showBytesSent(mUploadedSize);
      } else {
        // The item stays set, so the uploadNext call below resends it while this message is shown.
        setUploadErrorMessage(VNExportBundle::localizedString(uploadErrorKeyFor(reason)));
      }
    }
    goesOn = uploadNext();
  });
  // The run ends when nothing more starts: either the queue is empty or uploadNext threw. The flag
  // tells only whether this last result succeeded.
  if (!goesOn) endRun(success);
}

// The sheet is closed with code 1 after a successful last call and 0 otherwise. The delegate's
// flag, by contrast, covers the whole run: it is true only when no photo was given up.
void VNExportImageController::endRun(bool lastCallSucceeded) {
  if (mProgressWindowShowing) {
    mProgressWindow->orderOut();
    vn::Application::shared().endSheet(*mProgressWindow, lastCallSucceeded ? 1 : 0);
    mProgressWindowShowing = false;
  }
  resetUploadQueue();
  if (mUploadStatus) mUploadStatus->stop();
  if (mDelegate != nullptr) mDelegate->didUploadSuccess(*this, !hasUploadError());
}

// The bytes shown are those of finished items plus the running item's size times its fraction.
// With 5 MB done and a 2 MB item at 0.25, 5.5 MB is shown.
void VNExportImageController::OnCommandStatus(CSCCommand& command) {
  if (command.commandId() != kCommandUploadFile || !mUploadStatus) return;
  const auto& upload = static_cast<CUploadFileCommand&>(command);
  const auto& item = upload.mediaItem();
  const float fraction = upload.uploading_status();
  const float sent = static_cast<float>(mUploadedSize) +
                     static_cast<float>(item ? item->originalSize() : 0) * fraction;
  showBytesSent(sent > 0 ? static_cast<std::uint64_t>(sent) : std::uint64_t{0});
}

// Writing "transBytes" by key path updates the status's derived figures. The empty will/did pair
// notifies observers of the controller's "uploadStatus" key even though the object itself is
// unchanged.
void VNExportImageController::showBytesSent(std::uint64_t bytes) {
  if (!mUploadStatus) return;
  mUploadStatus->setValueForKeyPath("transBytes", vn::Value(bytes));
  willChangeValueForKey("uploadStatus");
  didChangeValueForKey("uploadStatus");
  if (mDelegate != nullptr)
    mDelegate->uploadedBytes(*this, static_cast<std::int32_t>(bytes),
                             static_cast<std::int32_t>(mUploadStatus->totalBytes()));
}

// Unlike endRun, this ends the sheet with code 0 whatever happened and does not tell the delegate.
void VNExportImageController::onProgressStop(vn::View*) {
  if (mUploadStatus) mUploadStatus->stop();
  if (mProgressWindowShowing) {
    mProgressWindow->orderOut();
    vn::Application::shared().endSheet(*mProgressWindow, 0);
  }
  mProgressWindowShowing = false;
  resetUploadQueue();
}

// Converted copies are removed here, on both the normal end and a stop.
void VNExportImageController::resetUploadQueue() {
  mAttemptPending = false;
  mSoapClient->cancelAllCommand();
  mUploadQueue.clear();
  setUploadingItem(nullptr);
  mUploadingItemTriedCount = 0;
  removeTemporaryFolder();
}

// A call while the sheet is already showing does nothing. A host with no window is reported under
// the same line as a missing export manager.
void VNExportImageController::beginProcessSheet() {
  CReportError::RunGuarded(kSourcePath, kProcessSheetFailed, [&] {
    if (!mProgressWindow) throw kProcessSheetNoWindow;
    if (!mExportMgr) throw kProcessSheetNoExportManager;
    if (mProgressWindowShowing) return;
    vn::Window* host = mExportMgr->window();
    if (host == nullptr) throw kProcessSheetNoExportManager;
    if (!vn::Application::shared().beginSheet(*mProgressWindow, *host,
                                              [this](int code) { processSheetDidEnd(code); }))
      throw kProcessSheetFailed;
    mProgressWindowShowing = true;
  });
}

// Returns the path whether the folder exists or not; only an unknown temporary directory gives
// nullopt, and that case is reported.
std::optional<std::string> VNExportImageController::temporaryFolderPath() const {
  std::error_code error;
  const auto directory = vn::UserDirectories::privateTemporaryDirectory(error);
  if (directory.empty()) {
    CReportError::ReportError(kSourcePath, kTemporaryFolderUnknown);
    return std::nullopt;
  }
  return (directory / kTemporaryFolderName).string();
}

bool VNExportImageController::removeTemporaryFolder() {
  const auto folder = temporaryFolderPath();
  if (!folder || folder->empty()) {
    CReportError::ReportError(kSourcePath, kRemoveFolderNoPath);
    return false;
  }
  std::error_code error;
  // Links inside are removed as links: nothing outside the folder is touched.
  if (!vn::UserDirectories::removeFolderTree(*folder, error)) {
    CReportError::ReportError(kSourcePath, kRemoveFolderFailed);
    return false;
  }
  return true;
}

// A folder that cannot be cleared is not created again, so stale copies are not mixed into a new
// run.
bool VNExportImageController::createTemporaryFolder() {
  if (!removeTemporaryFolder()) return false;
  const auto folder = temporaryFolderPath();
  if (!folder || folder->empty()) return false;
  std::error_code error;
  return vn::UserDirectories::createFolder(*folder, error);
}

// Each converted copy gets its own name, so that photos with the same name do not overwrite one
// another in the folder.
std::string VNExportImageController::uniqueFilename() const {
  return vn::UserDirectories::uuidName();
}

// These setters go through key-value coding so that observers of these keys are notified;
// assigning the members directly would skip the notification.
void VNExportImageController::setUploadStatus(std::shared_ptr<VNExportStatus> status) {
  setValueForKey("uploadStatus", vn::Value(std::move(status)));
}

void VNExportImageController::setUploadErrorMessage(std::string message) {
  setValueForKey("uploadErrorMessage", vn::Value(std::move(message)));
}

void VNExportImageController::setUploadingItem(std::shared_ptr<CMediaItem> item) {
  setValueForKey("uploadingItem", vn::Value(std::move(item)));
}
