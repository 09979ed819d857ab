/*
 * Checks whether the service already holds a media item's photo. State 0 either sends "findImage"
 * at once or first signs in and resumes in kStateWaitingForSignIn. The token comes from the shared
 * CAuthenticateCommand. replyReceived() keeps only the "already there" and "storage full" codes
 * before finishing.
 */
#include "CFindFileCommand.h"

#include "CAuthenticateCommand.h"

std::shared_ptr<CFindFileCommand> CFindFileCommand::create(MSCCommandStack* stack,
                                                           MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CFindFileCommand>(new CFindFileCommand(stack, notifiee, kCommandFindFile));
}

void CFindFileCommand::execute() {
  switch (mCommandState) {
    case 0:
      // When this returns false, the sign-in was started as a sub-command and execution resumes in
      // kStateWaitingForSignIn.
      if (tokenReadyOrSignIn(/*accountChecked=*/true)) {
        mRunning = true;
        sendCommandToServer();
      }
      break;
    case kStateWaitingForSignIn:
      // The token is not checked again: a failed sign-in sends what it holds.
      mRunning = true;
      sendCommandToServer();
      break;
    default:
      break;
  }
}

void CFindFileCommand::onCancel() {
  CSCCommand::onCancel();
  resetConnection();
}

SOAPCommand CFindFileCommand::requestMessage(const std::optional<std::string>& token,
                                             const CMediaItem& item, std::int32_t folderType) {
  const auto size32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(item.originalSize()));
  SOAPCommand message;
  message.reset();
  message.addText("token", token);
  message.addText("clientFileName", item.caption());
  message.addNumber("crc", static_cast<std::int32_t>(item.crc()));
  message.addNumber("size", size32);
  message.addText("date", item.dateString());
  message.addNumber("folderType", folderType);
  message.addText("folderName", item.foldername());
  message.setCommandName("findImage");
  return message;
}

void CFindFileCommand::sendCommandToServer() {
  // instance(..., false) keeps the shared token but resets the sign-in's error code and gives it
  // this command's stack and notifiee.
  auto signIn = CAuthenticateCommand::instance(iCommandStack, iCommandNotifiee, false);
  // A default item stands in when no media item was set.
  static const CMediaItem kNoItem;
  sendSoapRequest(requestMessage(signIn->token(), mMediaItem ? *mMediaItem : kNoItem, mFolderType));
}

void CFindFileCommand::replyReceived(const SOAPCommand& reply) {
  const std::int32_t code = intValue(reply.getParameter("returncode"));
  // Storage full is reported immediately through notifyReturn(). The notifiee hears it again
  // through commandFinished().
  if (code == kErrorStorageFull) {
    iErrorCode = kErrorStorageFull;
    notifyReturn();
  }
  // Any other code leaves iErrorCode untouched.
  if (code == kErrorAlreadyInFolder || code == kErrorAlreadyOnService) iErrorCode = code;
  commandFinished();
}
