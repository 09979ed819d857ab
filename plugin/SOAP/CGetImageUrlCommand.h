#pragma once
// Asks the service ("getImageURL") for the address of a stored photo,
// identified by the media item's checksum and size, at a requested width and
// height (32 x 32 with the "GreenMark" flag for a thumbnail, 0 x 0 for the
// full image). The download command runs it as its sub-command.
//
// Result: imageUrl() is the "imageurl" the reply holds (whatever the return
// code; "" when there is none); errorCode() 0, or -101 when the reply's
// "returncode" is negative. -1 when the request failed (told directly; the
// command stays until cancelled).
//
// Signs in first (as its sub-command, state 4) when the shared sign-in holds
// no token. When the sign-in leaves no usable token (none, or one the service
// marks with "ERROR"), nothing is sent and the command finishes with the
// sign-in's error code, or -101 when the sign-in itself ended with 0 (the
// service refused it), so that the client moves on.
// Thread: the run loop's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "CMediaItem.h"
#include "CSCSoapCommand.h"

class CGetImageUrlCommand : public CSCSoapCommand {
 public:
  static constexpr std::int32_t kStateSent = 5;

  static std::shared_ptr<CGetImageUrlCommand> create(MSCCommandStack* stack,
                                                     MSCCommandNotifiee* notifiee);

  void execute() override;
  void onCancel() override;

  // The "getImageURL" message for `item` with `token`, parameters in the
  // service's order: "token", "CRC" (unsigned decimal, sent as text), "Size"
  // (the low 32 bits of the size, signed), "Width", "Height", "GreenMark"
  // ("1" or "0").
  static SOAPCommand requestMessage(const std::optional<std::string>& token, const CMediaItem& item,
                                    std::int32_t width, std::int32_t height, bool greenMark);

  std::uint32_t fileCrc() const { return mFileCrc; }
  void setFileCrc(std::uint32_t crc) { mFileCrc = crc; }
  std::int32_t fileSize() const { return mFileSize; }
  void setFileSize(std::int32_t size) { mFileSize = size; }
  std::int32_t width() const { return mWidth; }
  void setWidth(std::int32_t width) { mWidth = width; }
  std::int32_t height() const { return mHeight; }
  void setHeight(std::int32_t height) { mHeight = height; }
  bool isGreenMark() const { return mIsGreenMark; }
  void setIsGreenMark(bool greenMark) { mIsGreenMark = greenMark; }
  const std::string& imageUrl() const { return mImageUrl; }
  void setImageUrl(std::string url) { mImageUrl = std::move(url); }
  // Kept with the command for its callers; the command never reads it.
  const std::string& destFileName() const { return mDestFileName; }
  void setDestFileName(std::string name) { mDestFileName = std::move(name); }
  const std::shared_ptr<CMediaItem>& mediaItem() const { return mMediaItem; }
  void setMediaItem(std::shared_ptr<CMediaItem> item) { mMediaItem = std::move(item); }

 protected:
  void replyReceived(const SOAPCommand& reply) override;

 private:
  using CSCSoapCommand::CSCSoapCommand;
  void sendCommandToServer();

  std::uint32_t mFileCrc = 0;
  std::int32_t mFileSize = 0;
  std::int32_t mWidth = 0;
  std::int32_t mHeight = 0;
  bool mIsGreenMark = false;
  std::string mImageUrl;
  std::string mDestFileName;
  std::shared_ptr<CMediaItem> mMediaItem;
};
