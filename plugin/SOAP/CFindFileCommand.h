#pragma once
// Asks the service ("findImage") whether it already holds the photo a media
// item describes. The upload command runs it first and skips the upload when
// the answer is yes.
//
// Result (errorCode()): 0 not on the service (upload it); 1 or 2 already there
// (counts as uploaded); -16 the account's storage is full, told to the
// notifiee at once and again when the command finishes; -1 the request failed
// (told directly; the command stays until cancelled). Any other "returncode",
// a missing one or a reply that is not SOAP counts as 0.
//
// Signs in first (as its sub-command, state 4) when the shared sign-in holds
// no token that passes the account check.
// Thread: the run loop's thread.

#include <cstdint>
#include <memory>

#include "CMediaItem.h"
#include "CSCSoapCommand.h"

class CFindFileCommand : public CSCSoapCommand {
 public:

  static std::shared_ptr<CFindFileCommand> create(MSCCommandStack* stack,
                                                  MSCCommandNotifiee* notifiee);

  const std::shared_ptr<CMediaItem>& mediaItem() const { return mMediaItem; }
  void setMediaItem(std::shared_ptr<CMediaItem> item) { mMediaItem = std::move(item); }
  std::int32_t folderType() const { return mFolderType; }
  void setFolderType(std::int32_t folderType) { mFolderType = folderType; }

  void execute() override;
  void onCancel() override;

  // The "findImage" message for `item` with `token`, parameters in the
  // service's order ("size" is the low 32 bits of the size, signed).
  static SOAPCommand requestMessage(const std::optional<std::string>& token, const CMediaItem& item,
                                    std::int32_t folderType);

 protected:
  void replyReceived(const SOAPCommand& reply) override;

 private:
  using CSCSoapCommand::CSCSoapCommand;
  void sendCommandToServer();

  std::int32_t mFolderType = 0;
  std::shared_ptr<CMediaItem> mMediaItem;
};
