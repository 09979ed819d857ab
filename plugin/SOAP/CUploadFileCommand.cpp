/*
 * Runs one photo upload as a state machine driven by execute(). State 0 starts the find-image
 * sub-command; its result either ends the command or moves it to posting. The delegate callbacks
 * of the post then report start, progress and the endpoint's answer. The post body comes from
 * formBody(), using the token of the shared sign-in command, and one VNPostRequest is made once
 * and reused for every attempt. Failures go through failAttempt(), which notifies without
 * finishing, so the client has to cancel the command. Success and skipped uploads go through
 * commandFinished().
 */
#include "CUploadFileCommand.h"

#include <exception>
#include <utility>

#include "CAuthenticateCommand.h"
#include "CSCSoapCommand.h"
#include "cf_String.h"
#include "deployment/Deployment.h"
#include "log/PlatformLog.h"

namespace {

constexpr std::string_view kEndpointPath = "/vistuno-mobile/latest/ws/fh.upload.php";

}  // namespace

// Built with new because the constructor is private, and owned by a shared_ptr from the start, as
// the shared_from_this() calls in the delegate callbacks require.
std::shared_ptr<CUploadFileCommand> CUploadFileCommand::create(MSCCommandStack* stack,
                                                               MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CUploadFileCommand>(
      new CUploadFileCommand(stack, notifiee, kCommandUploadFile));
}

// Each sub-command is checked before it is cancelled, because only the states that actually ran
// create one.
CUploadFileCommand::~CUploadFileCommand() {
  mMediaItem.reset();
  clearPostRequest();
  if (iFindFileCommand) iFindFileCommand->onCancel();
  if (iDownloadFileCommand) iDownloadFileCommand->onCancel();
}

std::string CUploadFileCommand::uploadEndpointURL() {
  return vn::Deployment::urlOn(vn::Deployment::uploadHost(), kEndpointPath);
}

void CUploadFileCommand::execute() {
  try {
    switch (mCommandState) {
      case 0:
        iFindFileCommand = CFindFileCommand::create(iCommandStack, iCommandNotifiee);
        iFindFileCommand->setMediaItem(mMediaItem);
        waitFor(iFindFileCommand, kStateWaitingForFind);
        break;
      case kStateWaitingForFind: {
        // A code of 1 or 2 ends the command with that code and posts nothing, and 0 goes on to the
        // post. Any other code matches neither branch, so the command stays in state 1.
        const std::int32_t found = iFindFileCommand->errorCode();
        if (found == kErrorAlreadyInFolder || found == kErrorAlreadyOnService) {
          mRunning = false;
          iErrorCode = found;
          // A request left open from an earlier attempt is cancelled so that it cannot report
          // after the finish.
          if (_vnPostRequest) _vnPostRequest->cancel();
          commandFinished();
        } else if (found == kErrorNone) {
          mRunning = true;
          mCommandState = kStatePosting;
          sendCommandToServer();
        }
        break;
      }
      // Reached only after downloadThumbnail(); the command takes over the download's code,
      // whatever it is, and finishes.
      case kStateWaitingForThumbnail:
        mRunning = true;
        iErrorCode = iDownloadFileCommand->errorCode();
        commandFinished();
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    vn::PlatformLog::write("CUploadFileCommand execute EXCEPTION!!!");
  }
}

void CUploadFileCommand::sendCommandToServer() {
  // The token comes from the shared sign-in command, and an absent token gives an empty Token
  // field. A missing media item is replaced by an empty placeholder, so formBody() always has an
  // item to read.
  auto signIn = CAuthenticateCommand::instance(iCommandStack, iCommandNotifiee, false);
  static const CMediaItem kNoItem;
  std::optional<std::string> body = formBody(signIn->token(), mMediaItem ? *mMediaItem : kNoItem);
  if (!body) {
    // Posting an empty file part would store an empty photo: fail instead.
    vn::PlatformLog::format("CUploadFileCommand cannot read {}",
                            mMediaItem ? mMediaItem->originalFilename().value_or("") : "");
    failAttempt(kErrorUploadFailed);
    return;
  }
  // Content-Length is the byte count of the finished body, with the file bytes and the closing
  // delimiter included.
  const auto headers = headersFor(body->size());
  // The request is created once and kept across attempts; calling cancel() before each post stops
  // any transfer still open, so only one post is in flight.
  if (!_vnPostRequest) _vnPostRequest = VNPostRequest::requestWithDelegate(this, kTimeoutSeconds);
  _vnPostRequest->cancel();
  if (!_vnPostRequest->PostRequest(uploadEndpointURL(), std::move(*body), headers, nullptr))
    failAttempt(kErrorUploadFailed);  // not even opened: nothing else would follow
}

void CUploadFileCommand::onCancel() {
  CSCCommand::onCancel();
  clearPostRequest();
}

void CUploadFileCommand::clearPostRequest() {
  // The member is cleared before cancel() runs, so any callback made during cancel() already finds
  // no request.
  if (auto request = std::exchange(_vnPostRequest, nullptr)) request->cancel();
}

void CUploadFileCommand::downloadThumbnail() {
  iDownloadFileCommand = CDownloadFileCommand::create(iCommandStack, iCommandNotifiee);
  iDownloadFileCommand->setMediaItem(mMediaItem);
  iDownloadFileCommand->setIsThumbnail(true);
  waitFor(iDownloadFileCommand, kStateWaitingForThumbnail);
}

// The negative code is set before notifying. didFinishLoading() then sees iErrorCode below zero
// and does not report a second result for the same attempt.
void CUploadFileCommand::failAttempt(std::int32_t code) {
  iErrorCode = code;
  notifyReturn();
}

void CUploadFileCommand::didStart(VNPostRequest&, const VNUserInfo&) {
  // Starts with an empty string, so a post that returns no data still has an answer to read.
  mReceivedData.emplace();
  auto self = shared_from_this();  // the notifiee may cancel and release us
  if (iCommandNotifiee != nullptr) iCommandNotifiee->OnCommandStart(*this);
}

void CUploadFileCommand::progress(VNPostRequest&, std::uint32_t bytesWritten, std::uint32_t total,
                                  const VNUserInfo&) {
  // A total of zero would divide by zero. For example, 512 of 2048 bytes gives 0.25.
  if (total == 0) return;
  mUploading_status = static_cast<float>(bytesWritten) / static_cast<float>(total);
  auto self = shared_from_this();
  if (iCommandNotifiee != nullptr) iCommandNotifiee->OnCommandStatus(*this);
}

void CUploadFileCommand::didReceiveData(VNPostRequest&, const std::string& data) {
  mReceivedData = data;
}

void CUploadFileCommand::didFinishLoading(VNPostRequest&, const VNUserInfo&) {
  if (iErrorCode < 0) return;  // a failure has been told already
  // The endpoint answers a number, negative when it refused the photo.
  const std::int32_t answer = CSCSoapCommand::intValue(
      mReceivedData ? cf_String::CreateStringFromUTF8Bytes(*mReceivedData) : std::nullopt);
  // Cleared so that a later attempt does not read this answer again.
  mReceivedData.reset();
  // For example, an answer of "-1" fails the attempt with -103, while "0" or "42" finishes the
  // command.
  if (answer < 0) {
    failAttempt(kErrorUploadFailed);
    return;
  }
  commandFinished();
}

void CUploadFileCommand::didFailWithError(VNPostRequest&, const VNPostRequestError& error,
                                          const VNUserInfo&) {
  vn::PlatformLog::format("CUploadFileCommand post failed: {} {}", error.domain, error.code);
  failAttempt(kErrorUploadFailed);
}

void CUploadFileCommand::didTimeout(VNPostRequest&, const VNUserInfo&) {
  // A timeout (-198) and a cancel (-199) have their own codes, but like other failures they leave
  // the command as the running one.
  failAttempt(kErrorUploadTimedOut);
}

void CUploadFileCommand::didCancel(VNPostRequest&, const VNUserInfo&) {
  failAttempt(kErrorUploadCancelled);
}

void CUploadFileCommand::didRecieveAuthenticationChallenge(VNPostRequest&, std::int32_t,
                                                           const VNUserInfo&) {
  // Not answered: the request stays open and ends by its timeout.
}
