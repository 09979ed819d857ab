/*
 * Asks the service for an image address. State 0 either sends at once or signs in first and
 * resumes in kStateWaitingForSignIn. Before sending, it checks the shared sign-in's token and, if
 * it is unusable, finishes with the sign-in's outcome. replyReceived() stores "imageurl" and
 * reduces "returncode" to 0 or -101.
 */
#include "CGetImageUrlCommand.h"

#include <exception>

#include "CAuthenticateCommand.h"
#include "log/PlatformLog.h"

std::shared_ptr<CGetImageUrlCommand> CGetImageUrlCommand::create(MSCCommandStack* stack,
                                                                 MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CGetImageUrlCommand>(
      new CGetImageUrlCommand(stack, notifiee, kCommandGetImageUrl));
}

void CGetImageUrlCommand::execute() {
  // Runs the base execute() before the state is examined.
  CSCCommand::execute();
  try {
    switch (mCommandState) {
      case 0:
        if (tokenReadyOrSignIn(/*accountChecked=*/false)) {
          mRunning = true;
          // The state is set before sending, so a later execute() falls to the default.
          mCommandState = kStateSent;
          sendCommandToServer();
        }
        break;
      case kStateWaitingForSignIn:
        mRunning = true;
        sendCommandToServer();
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    vn::PlatformLog::write("CGetImageUrlCommand execute EXCEPTION!!!");
  }
}

void CGetImageUrlCommand::onCancel() {
  CSCCommand::onCancel();
  resetConnection();
}

SOAPCommand CGetImageUrlCommand::requestMessage(const std::optional<std::string>& token,
                                                const CMediaItem& item, std::int32_t width,
                                                std::int32_t height, bool greenMark) {
  SOAPCommand message;
  message.reset();
  message.addText("token", token);
  // The CRC goes out as unsigned decimal text, so 4294967295 stays "4294967295" rather than
  // becoming -1.
  message.addText("CRC", std::to_string(item.crc()));
  message.addNumber("Size",
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(item.originalSize())));
  message.addNumber("Width", width);
  message.addNumber("Height", height);
  message.addNumber("GreenMark", greenMark ? 1 : 0);
  message.setCommandName("getImageURL");
  return message;
}

void CGetImageUrlCommand::sendCommandToServer() {
  // The sign-in's outcome, read before instance() resets its error code.
  const auto last = CAuthenticateCommand::sharedInstance();
  // With no shared instance yet, the outcome counts as 0.
  const std::int32_t signInCode = last ? last->errorCode() : kErrorNone;
  auto signIn = CAuthenticateCommand::instance(iCommandStack, iCommandNotifiee, false);
  if (!signIn->checkUserAccount()) {
    // Without a usable token there is nothing to ask: end with the sign-in's
    // outcome rather than holding the client.
    iErrorCode = signInCode != kErrorNone ? signInCode : kErrorServiceRefused;
    commandFinished();
    return;
  }
  static const CMediaItem kNoItem;
  sendSoapRequest(requestMessage(signIn->token(), mMediaItem ? *mMediaItem : kNoItem, mWidth,
                                 mHeight, mIsGreenMark));
}

void CGetImageUrlCommand::replyReceived(const SOAPCommand& reply) {
  // The address is kept whatever the return code is. It is "" when the reply has none.
  mImageUrl = reply.getParameter("imageurl").value_or("");
  // Any negative code becomes -101. Zero, positive or missing codes become 0.
  iErrorCode = intValue(reply.getParameter("returncode")) < 0 ? kErrorServiceRefused : kErrorNone;
  commandFinished();
}
