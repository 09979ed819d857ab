/*
 * Sends the second account-creation step and reads its answer. execute() acts only in state 0,
 * where it builds "createAccount_Step2" from the registration info and the chosen owner handle.
 * Data chunks pass to the SOAP base only when its buffer exists. replyReceived() stores the return
 * code, tells the notifiee on 0, sets kStateAnswered and finishes.
 */
#include "CCreateAccountCommand_step2.h"

#include <exception>
#include <stdexcept>

#include "ReportError.h"
#include "log/PlatformLog.h"

namespace {

constexpr const char* kClientSourcePath = "SOAP/VNSoapClient";
// Reported with kClientSourcePath when data arrives before a receive buffer exists.
constexpr std::int32_t kDataWithoutBuffer = 2971;

}  // namespace

std::shared_ptr<CCreateAccountCommand_step2> CCreateAccountCommand_step2::create(
    MSCCommandStack* stack, MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CCreateAccountCommand_step2>(
      new CCreateAccountCommand_step2(stack, notifiee, kCommandCreateAccountStep2));
}

void CCreateAccountCommand_step2::execute() {
  try {
    if (mCommandState == 0) sendSecondCommandToServer();
  } catch (const std::exception&) {
    vn::PlatformLog::write("create account step 2 execute EXCEPTION!!!");
  }
}

void CCreateAccountCommand_step2::onCancel() {
  CSCCommand::onCancel();
  resetConnection();
}

SOAPCommand CCreateAccountCommand_step2::requestMessage(const TAccountRegisterInfo& info,
                                                        const std::string& ownerHandle) {
  SOAPCommand message;
  message.reset();
  message.addText("Email", info.email());
  message.addText("OwnerHandle", ownerHandle);
  // The opt-in flag goes out as the text "1" or "0".
  message.addText("OptedIn", info.iOptedIn ? "1" : "0");
  message.setCommandName("createAccount_Step2");
  return message;
}

void CCreateAccountCommand_step2::sendSecondCommandToServer() {
  // setAccountInfo() is required. Without it the exception is only logged by execute(), and the
  // command neither finishes nor changes its error code.
  if (!iAccountRegisterInfo) throw std::logic_error("no account data to send");
  mRunning = true;
  sendSoapRequest(requestMessage(*iAccountRegisterInfo, iOwnerHandle));
}

void CCreateAccountCommand_step2::didReceiveData(vn::URLConnection& connection,
                                                 std::string_view data) {
  // The chunk is reported and dropped, not forwarded.
  if (!mReceivedData) {
    CReportError::ReportError(kClientSourcePath, kDataWithoutBuffer, 0);
    return;
  }
  CSCSoapCommand::didReceiveData(connection, data);
}

void CCreateAccountCommand_step2::replyReceived(const SOAPCommand& reply) {
  iErrorCode = intValue(reply.getParameter("returncode"));
  if (iErrorCode == kErrorNone) {
    // Keeps the object alive through a notifiee that may cancel and release it.
    auto self = shared_from_this();  // the notifiee may cancel and release us
    if (iCommandNotifiee != nullptr) iCommandNotifiee->OnCommandStatus(*this);
  }
  // Set on every reply, so a later execute() sends nothing.
  mCommandState = kStateAnswered;
  commandFinished();
}
