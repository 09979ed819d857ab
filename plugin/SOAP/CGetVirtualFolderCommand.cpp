/*
 * Runs the album listing as a small state machine. execute() either sends the getVirtualFolders
 * request at once, or lets the shared sign-in run first and sends when it is resumed in state 4.
 * replyReceived() keeps the document URL and, when the return code is not negative, starts a
 * CGetInformationFileCommand fetch as its sub-command. The stack executes this command again in
 * state 9 after the fetch, and readDocument() parses the bytes held in memory and finishes. The
 * fetch is also kept in iGetInfomationFileCommand, so its content is still there after the stack
 * has unlinked the sub-command.
 */
#include "CGetVirtualFolderCommand.h"

#include <exception>

#include "CAuthenticateCommand.h"
#include "ReportError.h"
#include "log/PlatformLog.h"

namespace {

constexpr const char* kClientSourcePath = "SOAP/VNSoapClient";
constexpr std::int32_t kDataWithoutBuffer = 2174;

}  // namespace

std::shared_ptr<CGetVirtualFolderCommand> CGetVirtualFolderCommand::create(
    MSCCommandStack* stack, MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CGetVirtualFolderCommand>(
      new CGetVirtualFolderCommand(stack, notifiee, kCommandGetVirtualFolder));
}

CGetVirtualFolderCommand::~CGetVirtualFolderCommand() {
  if (iGetInfomationFileCommand) iGetInfomationFileCommand->onCancel();
}

void CGetVirtualFolderCommand::execute() {
  try {
    switch (mCommandState) {
      case 0:
        // With a valid token the state goes straight to 9, so both the reply and the later resume
        // are handled under state 9. Without one, tokenReadyOrSignIn has already set state 4 and
        // handed control to the sign-in.
        if (tokenReadyOrSignIn(/*accountChecked=*/false)) {
          mRunning = true;
          mCommandState = kStateListing;
          sendCommandToServer();
        }
        break;
      // Resumed after the sign-in has finished. The state stays 4 until replyReceived sets 9, and
      // sendCommandToServer sends nothing when the account check fails.
      case kStateWaitingForSignIn:
        mRunning = true;
        sendCommandToServer();
        break;
      // Reached only when mRunning is false again, that is after waitFor has handed control to the
      // fetch and the stack has resumed this command.
      case kStateListing:
        readDocument();
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    // An exception here is only logged: the command is not finished and its error code is left as
    // it was.
    vn::PlatformLog::write("CGetVirtualFolderCommand execute EXCEPTION!!!");
  }
}

// Also drops any connection in flight, so its delegate callbacks stop reaching this cancelled
// command.
void CGetVirtualFolderCommand::onCancel() {
  CSCCommand::onCancel();
  resetConnection();
}

SOAPCommand CGetVirtualFolderCommand::requestMessage(const std::optional<std::string>& token) {
  SOAPCommand message;
  message.reset();
  message.addText("token", token);
  message.setCommandName("getVirtualFolders");
  return message;
}

void CGetVirtualFolderCommand::sendCommandToServer() {
  auto signIn = CAuthenticateCommand::instance(iCommandStack, iCommandNotifiee, false);
  // After a refused sign-in nothing is sent: the front end cancels every
  // command before it signs in again.
  if (!signIn->checkUserAccount()) return;
  sendSoapRequest(requestMessage(signIn->token()));
}

void CGetVirtualFolderCommand::didReceiveData(vn::URLConnection& connection,
                                              std::string_view data) {
  // A missing buffer means sendSoapRequest started no exchange, or the connection was reset. The
  // data is reported and dropped here, rather than letting the base create a new buffer.
  if (!mReceivedData) {
    CReportError::ReportError(kClientSourcePath, kDataWithoutBuffer, 0);
    return;
  }
  CSCSoapCommand::didReceiveData(connection, data);
}

void CGetVirtualFolderCommand::replyReceived(const SOAPCommand& reply) {
  // intValue gives 0 for a missing value, so a reply without "returncode" takes the success path
  // and fetches whatever URL was read, possibly "".
  const std::int32_t code = intValue(reply.getParameter("returncode"));
  mVirtualFolderFileUrl = reply.getParameter("virtualfoldersfile").value_or("");
  if (code < 0) {
    iErrorCode = kErrorServiceRefused;
    commandFinished();
    return;
  }
  iErrorCode = kErrorNone;
  mCommandState = kStateListing;
  mLocalPath = "//virtualfolders.xml";
  downloadInformationFile();
}

void CGetVirtualFolderCommand::downloadInformationFile() {
  // A fetch left over from an earlier reply is cancelled and replaced, so at most one fetch is
  // held.
  if (iGetInfomationFileCommand) {
    iGetInfomationFileCommand->onCancel();
    iGetInfomationFileCommand.reset();
  }
  iGetInfomationFileCommand = CGetInformationFileCommand::create(iCommandStack, iCommandNotifiee);
  iGetInfomationFileCommand->setFileUrl(mVirtualFolderFileUrl);
  iGetInfomationFileCommand->setLocalFileName(std::nullopt);
  // The stack runs the fetch now, and executes this command again (state 9)
  // once the fetch has finished.
  waitFor(iGetInfomationFileCommand, kStateListing);
}

void CGetVirtualFolderCommand::readDocument() {
  mRunning = false;
  // Without a fetch there is nothing to parse; the command finishes with its error code unchanged.
  if (!iGetInfomationFileCommand) {
    commandFinished();
    return;
  }
  iErrorCode = iGetInfomationFileCommand->errorCode();
  mVirtualFolderInfo->parseXMLContent(iGetInfomationFileCommand->content());
  // Frees the document bytes once they are parsed. The fetch object itself stays until this
  // command goes.
  iGetInfomationFileCommand->setContent(std::nullopt);
  commandFinished();
}
