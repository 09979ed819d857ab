#pragma once
// The service client: it queues commands and works on one top-level command at
// a time; inside that command's chain only the deepest command runs.
//
//  - queueCommand() appends; an idle client starts the command at once.
//  - executeNextCommand() executes the deepest command of the running chain
//    unless it is running, or, when idle, starts the first queued command.
//  - finishedCommand() detaches the deepest command (the running command, or
//    its parent's sub-command). A command that is not the deepest is reported
//    to the error log and nothing changes. It starts nothing by itself.
//  - cancelAllCommand() cancels the running chain and drops the queue, without
//    notifying anyone; cancelRunningCommand() cancels the running chain and
//    starts the next queued command.
//
// Commands made by the factory operations belong to the client; callers may
// look at them but must not keep them beyond the client. Notifiees are not
// owned and must outlive the commands they are told about.
// Thread: the run loop's thread; commands start synchronously inside these calls.

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "CSCCommand.h"
#include "MSCCommandStack.h"

class CCreateAccountCommand;
class CCreateAccountCommand_step2;
class CDownloadFileCommand;
class CGetVirtualFolderCommand;
class CMediaItem;
class CUploadFileCommand;
class TAccountRegisterInfo;

// A width and height in points, as the host hands them over.
struct CSCSize {
  float width = 0;
  float height = 0;
};

class CSoapClient : public MSCCommandStack {
 public:
  // One process-wide client, created on first use and never destroyed. The
  // front end makes its own client instead.
  static CSoapClient& sharedSoapClient();

  CSoapClient() = default;
  virtual ~CSoapClient();
  CSoapClient(const CSoapClient&) = delete;
  CSoapClient& operator=(const CSoapClient&) = delete;

  // Keeps the credentials and replaces the shared sign-in by a new one without
  // a token that carries them. Nothing is sent: the sign-in runs when the first
  // command that needs a token does.
  void setParam(std::optional<std::string> email, std::optional<std::string> password,
                MSCCommandNotifiee* notifiee);

  // Queues an upload of `item`; the folder type and the size are not used.
  std::shared_ptr<CUploadFileCommand> uploadFile(std::shared_ptr<CMediaItem> item,
                                                 std::int32_t folderType, CSCSize size,
                                                 MSCCommandNotifiee* notifiee);
  // Queues a download of `item`'s full image into the file at `path`.
  std::shared_ptr<CDownloadFileCommand> downloadFile(std::shared_ptr<CMediaItem> item,
                                                     std::string path,
                                                     MSCCommandNotifiee* notifiee);

  void queueCommand(std::shared_ptr<CSCCommand> command) override;
  void finishedCommand(CSCCommand& command) override;
  void executeNextCommand() override;
  void cancelAllCommand() override;
  void cancelRunningCommand() override;

  const std::optional<std::string>& userEmail() const { return mUserEmail; }
  void setUserEmail(std::optional<std::string> email) { mUserEmail = std::move(email); }
  const std::optional<std::string>& userPassword() const { return mUserPassword; }
  void setUserPassword(std::optional<std::string> password) { mUserPassword = std::move(password); }
  const std::shared_ptr<CSCCommand>& runningCommand() const { return mRunningCommand; }
  void setRunningCommand(std::shared_ptr<CSCCommand> command) {
    mRunningCommand = std::move(command);
  }
  std::size_t queuedCommandCount() const { return mQueueCommandStack.size(); }

  // Queues a command that lists the albums of the account signed in with
  // setParam() (signing in first when no token is held) and returns it.
  std::shared_ptr<CGetVirtualFolderCommand> getVirtualFolders(MSCCommandNotifiee* notifiee);
  // Queue the two steps of creating an account with the data in `info` (and
  // for step 2 the chosen handle), and return the command. No sign-in needed.
  std::shared_ptr<CCreateAccountCommand> createNewAccount_step1(
      std::shared_ptr<TAccountRegisterInfo> info, MSCCommandNotifiee* notifiee);
  std::shared_ptr<CCreateAccountCommand_step2> createNewAccount_step2(
      std::shared_ptr<TAccountRegisterInfo> info, std::string owner, MSCCommandNotifiee* notifiee);

 private:
  void detachDeepest(CSCCommand& command);

  std::optional<std::string> mUserEmail;
  std::optional<std::string> mUserPassword;
  std::deque<std::shared_ptr<CSCCommand>> mQueueCommandStack;
  std::shared_ptr<CSCCommand> mRunningCommand;
};
