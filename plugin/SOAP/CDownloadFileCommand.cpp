/*
 * Downloads an image in two steps that share mCommandState. State 0 makes a CGetImageUrlCommand
 * from the media item's CRC and size and waits for it. In kStateWaitingForImageUrl, execute()
 * either ends with the sub-command's error or stores the rewritten address and moves to
 * kStateDownloading. It then does a blocking GET whose 200 body replaces the destination file. The
 * command finishes in every case.
 */
#include "CDownloadFileCommand.h"

#include <exception>

#include "deployment/Deployment.h"
#include "files/UserDirectories.h"
#include "log/PlatformLog.h"
#include "url/SynchronousRequest.h"

namespace {

// The search resumes after the inserted text, so each pass is single. For example, "&amp;amp;"
// becomes "&amp;", not "&". An empty `from` returns at once, since it would match everywhere.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::shared_ptr<CDownloadFileCommand> CDownloadFileCommand::create(MSCCommandStack* stack,
                                                                   MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CDownloadFileCommand>(
      new CDownloadFileCommand(stack, notifiee, kCommandDownloadFile));
}

CDownloadFileCommand::~CDownloadFileCommand() {
  // Cancels the image-URL sub-command if one was made, since its owner is going away.
  if (iGetImageUrlCommand) iGetImageUrlCommand->onCancel();
}

std::string CDownloadFileCommand::downloadURL(const std::string& imageUrl) {
  std::string rewritten = imageUrl;
  replaceAll(rewritten, "&amp;", "&");
  replaceAll(rewritten, vn::Deployment::albumHost(), vn::Deployment::albumAddress());
  return rewritten;
}

void CDownloadFileCommand::execute() {
  try {
    switch (mCommandState) {
      case 0: {
        iGetImageUrlCommand = CGetImageUrlCommand::create(iCommandStack, iCommandNotifiee);
        if (mMediaItem) {
          iGetImageUrlCommand->setFileCrc(mMediaItem->crc());
          // Keeps the low 32 bits as a signed value. For example, 3,000,000,000 bytes becomes
          // -1,294,967,296.
          iGetImageUrlCommand->setFileSize(
              static_cast<std::int32_t>(static_cast<std::uint32_t>(mMediaItem->originalSize())));
        }
        // A thumbnail asks for 32 x 32 with the green mark. The full image asks for 0 x 0.
        const std::int32_t side = mIsThumbnail ? 32 : 0;
        iGetImageUrlCommand->setWidth(side);
        iGetImageUrlCommand->setHeight(side);
        iGetImageUrlCommand->setIsGreenMark(mIsThumbnail);
        iGetImageUrlCommand->setMediaItem(mMediaItem);
        // The next execute() call takes the kStateWaitingForImageUrl branch.
        waitFor(iGetImageUrlCommand, kStateWaitingForImageUrl);
        break;
      }
      case kStateWaitingForImageUrl:
        if (iGetImageUrlCommand->errorCode() != kErrorNone) {
          // No address to fetch: end with the reason instead of holding the client.
          iErrorCode = iGetImageUrlCommand->errorCode();
          commandFinished();
          break;
        }
        // The state moves to kStateDownloading before the blocking request, so a later execute()
        // falls to the default and does nothing.
        mRunning = true;
        mCommandState = kStateDownloading;
        // setImageUrl() stores the address after downloadURL() has rewritten it.
        setImageUrl(iGetImageUrlCommand->imageUrl());
        sendCommandToServer();
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    vn::PlatformLog::write("CDownloadFileCommand execute EXCEPTION!!!");
  }
}

void CDownloadFileCommand::sendCommandToServer() {
  vn::URLRequest request;
  request.url = mImageUrl;
  // Blocks the calling thread. The body is capped at kMaxImageBytes.
  const vn::SynchronousResult result = vn::sendSynchronousRequest(request, kMaxImageBytes);
  // With no response at all, the status is recorded as 0.
  mDownloadStatus = result.response ? result.response->statusCode : 0;
  if (result.ok() && mDownloadStatus == 200) {
    // A thumbnail without a media item has no destination, so nothing is written.
    const std::optional<std::string> destination =
        mIsThumbnail ? (mMediaItem ? mMediaItem->thumbnailFilename() : std::nullopt)
                     : std::optional<std::string>(mDestFileName);
    if (destination && !destination->empty()) {
      std::error_code error;
      mWroteDestination =
          vn::UserDirectories::writeFileAtomically(*destination, result.body, error);
      if (!mWroteDestination)
        vn::PlatformLog::format("CDownloadFileCommand cannot write {}: {}", *destination,
                                error.message());
    }
  }
  // Reached on every outcome, with iErrorCode left unchanged.
  commandFinished();
}
