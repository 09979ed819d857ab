#pragma once
// Puts one photo (a media item) into the user's album on the service.
//
// First the find-image command runs as the sub-command (state 1); when the
// service already holds the photo (1 or 2) the command finishes with that
// code and sends nothing. Otherwise (0) it reads the file and posts a
// multipart/form-data form to the upload endpoint through a VNPostRequest
// (state 3): the ten text fields Token, ClientPath, Machine ("Mac"), Caption
// (the caption up to its first "."), ClientFileName, FolderName,
// ForceFolderName ("1"), CRC, Size (low 32 bits, signed), Date, then the file
// part without a Content-Type, all with the constant boundary kBoundary, and
// the headers "Content-Type" (with the boundary) and "Content-Length" (the
// body's true length). The request gives up after 30 s without progress.
//
// What the notifiee hears:
//   OnCommandStart    when bytes of the post are first written
//   OnCommandStatus   on progress (uploading_status() is the fraction sent)
//   OnCommandReturn   through the queue when the post has completed (0), or
//                     was skipped (1, 2); told at once, without finishing, for
//                     a failed post (-103), a timeout (-198), a cancelled
//                     post (-199). The command then stays the client's
//                     running command until the client cancels it.
// A failed post is: a stream error, an HTTP status of 400 or more, a photo
// file that cannot be read (nothing is posted then), a post that cannot be
// opened, or an answer of the endpoint that starts with a negative number
// (the service refused the photo, also when it answered with status 200).
// An authentication challenge is not answered: the post then times out.
// A find-image result other than 0, 1 or 2 leaves the command waiting, as the
// find-image command has told the notifiee already.
//
// Form field names and the file name go into the Content-Disposition header
// with '"' written as %22, CR as %0D and LF as %0A, so that no name can break
// or forge the form. The file is read straight into the body, which is the
// only copy of the photo held while it is sent.
// Thread: the run loop's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CDownloadFileCommand.h"
#include "CFindFileCommand.h"
#include "CMediaItem.h"
#include "CSCCommand.h"
#include "VNPostRequest.h"

class CUploadFileCommand : public CSCCommand, private VNPostRequestDelegate {
 public:
  static constexpr std::int32_t kStateWaitingForFind = 1;
  static constexpr std::int32_t kStatePosting = 3;
  static constexpr std::int32_t kStateWaitingForThumbnail = 8;
  static constexpr std::string_view kBoundary = "-----------------------df77cf248f24";
  static constexpr double kTimeoutSeconds = 30.0;

  static std::shared_ptr<CUploadFileCommand> create(MSCCommandStack* stack,
                                                    MSCCommandNotifiee* notifiee);
  ~CUploadFileCommand() override;

  void execute() override;
  void onCancel() override;
  // Downloads the item's thumbnail into its thumbnail file as the
  // sub-command (state 8); the command then finishes with the download's code.
  void downloadThumbnail();

  const std::shared_ptr<CMediaItem>& mediaItem() const { return mMediaItem; }
  void setMediaItem(std::shared_ptr<CMediaItem> item) { mMediaItem = std::move(item); }
  std::int32_t folderType() const { return mFolderType; }
  void setFolderType(std::int32_t folderType) { mFolderType = folderType; }
  // The find-image sub-command, once execute() has made it.
  const std::shared_ptr<CFindFileCommand>& findFileCommand() const { return iFindFileCommand; }
  float uploading_status() const { return mUploading_status; }
  void setUploading_status(float status) { mUploading_status = status; }

  // The upload endpoint on the configured upload host.
  static std::string uploadEndpointURL();
  // The form's text: the ten fields and the file part's header, as UTF-8.
  static std::string formHead(const std::optional<std::string>& token, const CMediaItem& item);
  // CR LF, "--", the boundary, "--", CR LF: 43 bytes.
  static std::string closingDelimiter();
  // `name` as it goes between the quotes of a Content-Disposition parameter.
  static std::string dispositionText(std::string_view name);
  // The whole body: the form's text, the bytes of the item's file, the
  // closing delimiter. None when the file cannot be read.
  static std::optional<std::string> formBody(const std::optional<std::string>& token,
                                             const CMediaItem& item);
  // The two header fields of a body of `bodyLength` bytes.
  static std::map<std::string, std::string> headersFor(std::uint64_t bodyLength);

 private:
  using CSCCommand::CSCCommand;
  void sendCommandToServer();
  void clearPostRequest();
  // Ends the attempt without finishing: `code`, told at once.
  void failAttempt(std::int32_t code);

  // VNPostRequestDelegate
  void didFailWithError(VNPostRequest& request, const VNPostRequestError& error,
                        const VNUserInfo& userInfo) override;
  void didRecieveAuthenticationChallenge(VNPostRequest& request, std::int32_t statusCode,
                                         const VNUserInfo& userInfo) override;
  void progress(VNPostRequest& request, std::uint32_t bytesWritten, std::uint32_t total,
                const VNUserInfo& userInfo) override;
  void didStart(VNPostRequest& request, const VNUserInfo& userInfo) override;
  void didCancel(VNPostRequest& request, const VNUserInfo& userInfo) override;
  void didTimeout(VNPostRequest& request, const VNUserInfo& userInfo) override;
  void didReceiveData(VNPostRequest& request, const std::string& data) override;
  void didFinishLoading(VNPostRequest& request, const VNUserInfo& userInfo) override;
  bool answersAuthenticationChallenge() const override { return true; }

  float mUploading_status = 0;
  std::int32_t mFolderType = 0;
  std::shared_ptr<CMediaItem> mMediaItem;
  std::optional<std::string> mReceivedData;
  std::shared_ptr<VNPostRequest> _vnPostRequest;
  std::shared_ptr<CFindFileCommand> iFindFileCommand;
  std::shared_ptr<CDownloadFileCommand> iDownloadFileCommand;
};
