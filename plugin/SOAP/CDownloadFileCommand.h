#pragma once
// Downloads a stored photo, or its 32-pixel thumbnail, into a local file: it
// asks for the image's address with CGetImageUrlCommand as its sub-command,
// then fetches it with a blocking GET (the calling thread waits, no run loop
// runs meanwhile).
//
// An answer with status 200 replaces the destination, atomically: the
// thumbnail file of the media item for a thumbnail, destFileName() otherwise.
// The bytes go to a new file in the same folder first, so a failed write
// leaves the old file, or none, in place. Any other outcome (another status,
// an unreachable address, a failed write) writes nothing and is not an error:
// the command finishes with 0 either way; wroteDestination() and
// downloadStatus() tell callers what happened.
//
// When the image-URL sub-command ends with an error, nothing is downloaded
// and the command finishes with that error code.
// Thread: the run loop's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "CGetImageUrlCommand.h"
#include "CMediaItem.h"
#include "CSCCommand.h"

class CDownloadFileCommand : public CSCCommand {
 public:
  static constexpr std::int32_t kStateWaitingForImageUrl = 5;
  static constexpr std::int32_t kStateDownloading = 8;
  // An image larger than this is not taken.
  static constexpr std::size_t kMaxImageBytes = 256u * 1024 * 1024;

  static std::shared_ptr<CDownloadFileCommand> create(MSCCommandStack* stack,
                                                      MSCCommandNotifiee* notifiee);
  ~CDownloadFileCommand() override;

  void execute() override;

  const std::shared_ptr<CMediaItem>& mediaItem() const { return mMediaItem; }
  void setMediaItem(std::shared_ptr<CMediaItem> item) { mMediaItem = std::move(item); }
  const std::string& imageUrl() const { return mImageUrl; }
  // Stores downloadURL(url).
  void setImageUrl(const std::string& url) { mImageUrl = downloadURL(url); }
  // `imageUrl` as it is fetched: every "&amp;" made "&", and every occurrence
  // of the configured album host name replaced by the album server's
  // configured numeric address.
  static std::string downloadURL(const std::string& imageUrl);
  const std::string& destFileName() const { return mDestFileName; }
  void setDestFileName(std::string name) { mDestFileName = std::move(name); }
  bool isThumbnail() const { return mIsThumbnail; }
  void setIsThumbnail(bool thumbnail) { mIsThumbnail = thumbnail; }

  // The image-URL sub-command, once execute() has made it.
  const std::shared_ptr<CGetImageUrlCommand>& imageUrlCommand() const {
    return iGetImageUrlCommand;
  }
  // The HTTP status of the download (0 when there was no answer), and whether
  // the destination was written.
  long downloadStatus() const { return mDownloadStatus; }
  bool wroteDestination() const { return mWroteDestination; }

 private:
  using CSCCommand::CSCCommand;
  void sendCommandToServer();

  std::shared_ptr<CMediaItem> mMediaItem;
  std::string mImageUrl;
  std::string mDestFileName;
  bool mIsThumbnail = false;
  std::shared_ptr<CGetImageUrlCommand> iGetImageUrlCommand;
  long mDownloadStatus = 0;
  bool mWroteDestination = false;
};
