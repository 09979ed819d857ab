#include "CUploadFileCommand.h"

#include <exception>
#include <new>
#include <utility>

#include "CAuthenticateCommand.h"
#include "CFileChunkReader.h"
#include "CSCSoapCommand.h"
#include "cf_String.h"
#include "deployment/Deployment.h"
#include "log/PlatformLog.h"

namespace {

constexpr std::string_view kEndpointPath = "/vistuno-mobile/latest/ws/fh.upload.php";

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// "/a/b/c.jpg" -> "c.jpg"; "/" stays "/".
std::string lastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const auto slash = path.rfind('/');
  if (path == "/" || slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

// "/a/b/c.jpg" -> "/a/b"; "/c.jpg" -> "/"; "c.jpg" -> "".
std::string deletingLastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const auto slash = path.rfind('/');
  if (path == "/") return "/";
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

void addField(std::string& head, std::string_view name, std::string_view value) {
  head += "--";
  head += CUploadFileCommand::kBoundary;
  head += "\r\nContent-Disposition: form-data; name=\"";
  head += CUploadFileCommand::dispositionText(name);
  head += "\"\r\n\r\n";
  head += value;
  head += "\r\n";
}

}  // namespace

std::shared_ptr<CUploadFileCommand> CUploadFileCommand::create(MSCCommandStack* stack,
                                                               MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CUploadFileCommand>(
      new CUploadFileCommand(stack, notifiee, kCommandUploadFile));
}

CUploadFileCommand::~CUploadFileCommand() {
  mMediaItem.reset();
  clearPostRequest();
  if (iFindFileCommand) iFindFileCommand->onCancel();
  if (iDownloadFileCommand) iDownloadFileCommand->onCancel();
}

std::string CUploadFileCommand::uploadEndpointURL() {
  return vn::Deployment::urlOn(vn::Deployment::uploadHost(), kEndpointPath);
}

std::string CUploadFileCommand::dispositionText(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (char c : name) {
    if (c == '"')
      text += "%22";
    else if (c == '\r')
      text += "%0D";
    else if (c == '\n')
      text += "%0A";
    else
      text += c;
  }
  return text;
}

std::string CUploadFileCommand::formHead(const std::optional<std::string>& token,
                                         const CMediaItem& item) {
  const std::string path = item.originalFilename().value_or("");
  const std::string caption = item.caption().value_or("");
  std::string clientFileName = item.clientFilename().value_or("");
  if (clientFileName.empty()) clientFileName = lastPathComponent(path);

  std::string head;
  addField(head, "Token", token.value_or(""));
  addField(head, "ClientPath", deletingLastPathComponent(path));
  addField(head, "Machine", "Mac");
  addField(head, "Caption", caption.substr(0, caption.find('.')));
  addField(head, "ClientFileName", clientFileName);
  addField(head, "FolderName", item.foldername().value_or(""));
  addField(head, "ForceFolderName", "1");
  addField(head, "CRC", std::to_string(item.crc()));
  addField(
      head, "Size",
      std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(item.originalSize()))));
  addField(head, "Date", item.dateString().value_or(""));
  head += "--";
  head += kBoundary;
  head += "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"";
  head += dispositionText(clientFileName);
  head += "\"\r\n\r\n";
  return head;
}

std::string CUploadFileCommand::closingDelimiter() {
  return "\r\n--" + std::string(kBoundary) + "--\r\n";
}

std::optional<std::string> CUploadFileCommand::formBody(const std::optional<std::string>& token,
                                                        const CMediaItem& item) {
  const std::string path = item.originalFilename().value_or("");
  CFileChunkReader reader(path.c_str());
  if (!reader.isOpen()) return std::nullopt;
  try {
    std::string body = formHead(token, item);
    body.reserve(body.size() + item.originalSize() + closingDelimiter().size());
    for (auto chunk = reader.next(); !chunk.empty(); chunk = reader.next())
      body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (reader.failed()) return std::nullopt;
    body += closingDelimiter();
    return body;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a photo too large to hold cannot be sent either
  }
}

std::map<std::string, std::string> CUploadFileCommand::headersFor(std::uint64_t bodyLength) {
  return {{"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)},
          {"Content-Length", std::to_string(bodyLength)}};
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
        const std::int32_t found = iFindFileCommand->errorCode();
        if (found == kErrorAlreadyInFolder || found == kErrorAlreadyOnService) {
          mRunning = false;
          iErrorCode = found;
          if (_vnPostRequest) _vnPostRequest->cancel();
          commandFinished();
        } else if (found == kErrorNone) {
          mRunning = true;
          mCommandState = kStatePosting;
          sendCommandToServer();
        }
        break;
      }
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
  const auto headers = headersFor(body->size());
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
  if (auto request = std::exchange(_vnPostRequest, nullptr)) request->cancel();
}

void CUploadFileCommand::downloadThumbnail() {
  iDownloadFileCommand = CDownloadFileCommand::create(iCommandStack, iCommandNotifiee);
  iDownloadFileCommand->setMediaItem(mMediaItem);
  iDownloadFileCommand->setIsThumbnail(true);
  waitFor(iDownloadFileCommand, kStateWaitingForThumbnail);
}

void CUploadFileCommand::failAttempt(std::int32_t code) {
  iErrorCode = code;
  notifyReturn();
}

void CUploadFileCommand::didStart(VNPostRequest&, const VNUserInfo&) {
  mReceivedData.emplace();
  auto self = shared_from_this();  // the notifiee may cancel and release us
  if (iCommandNotifiee != nullptr) iCommandNotifiee->OnCommandStart(*this);
}

void CUploadFileCommand::progress(VNPostRequest&, std::uint32_t bytesWritten, std::uint32_t total,
                                  const VNUserInfo&) {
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
  mReceivedData.reset();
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
  failAttempt(kErrorUploadTimedOut);
}

void CUploadFileCommand::didCancel(VNPostRequest&, const VNUserInfo&) {
  failAttempt(kErrorUploadCancelled);
}

void CUploadFileCommand::didRecieveAuthenticationChallenge(VNPostRequest&, std::int32_t,
                                                           const VNUserInfo&) {
  // Not answered: the request stays open and ends by its timeout.
}
