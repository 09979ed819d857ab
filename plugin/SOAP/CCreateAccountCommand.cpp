/*
 * Sends the first account-creation step and reads its answer. execute() acts only in state 0,
 * where it builds the "createAccount_Step1" message from the registration info and sends it.
 * Incoming bytes reach the SOAP base only once its receive buffer exists. replyReceived() stores
 * the return code. On 0 it also splits the suggested handles and tells the notifiee. It then sets
 * kStateAnswered and finishes.
 */
#include "CCreateAccountCommand.h"

#include <exception>
#include <stdexcept>

#include "ReportError.h"
#include "log/PlatformLog.h"

namespace {

constexpr const char* kClientSourcePath = "SOAP/VNSoapClient";
// Reported together with kClientSourcePath when a data chunk arrives before any receive buffer
// exists.
constexpr std::int32_t kDataWithoutBuffer = 2643;

}  // namespace

std::shared_ptr<CCreateAccountCommand> CCreateAccountCommand::create(MSCCommandStack* stack,
                                                                     MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CCreateAccountCommand>(
      new CCreateAccountCommand(stack, notifiee, kCommandCreateAccount));
}

void CCreateAccountCommand::execute() {
  // A logic_error from a missing registration info is only logged here. The command stays in state
  // 0, sets no error code and does not finish.
  try {
    if (mCommandState == 0) sendFirstCommandToServer();
  } catch (const std::exception&) {
    vn::PlatformLog::write("create account step 1 execute EXCEPTION!!!");
  }
}

void CCreateAccountCommand::onCancel() {
  // Runs the base cancel handling first, then resets the connection of the pending request.
  CSCCommand::onCancel();
  resetConnection();
}

SOAPCommand CCreateAccountCommand::requestMessage(const TAccountRegisterInfo& info) {
  SOAPCommand message;
  // The message starts empty, so its parameters are exactly the five below, in this order.
  message.reset();
  message.addText("Firstname", info.firstname());
  message.addText("Lastname", info.lastname());
  message.addText("Email", info.email());
  message.addText("Password", info.password());
  message.addText("CompanyHandle", info.company());
  message.setCommandName("createAccount_Step1");
  return message;
}

void CCreateAccountCommand::sendFirstCommandToServer() {
  // setAccountInfo() must have run before the command is queued.
  if (!mAccountRegisterInfo) throw std::logic_error("no account data to send");
  mRunning = true;
  sendSoapRequest(requestMessage(*mAccountRegisterInfo));
}

void CCreateAccountCommand::didReceiveData(vn::URLConnection& connection, std::string_view data) {
  // With no buffer, the chunk is reported and dropped rather than passed to the SOAP base.
  if (!mReceivedData) {
    CReportError::ReportError(kClientSourcePath, kDataWithoutBuffer, 0);
    return;
  }
  CSCSoapCommand::didReceiveData(connection, data);
}

void CCreateAccountCommand::replyReceived(const SOAPCommand& reply) {
  // A missing "returncode" yields 0, so a reply without one counts as success.
  iErrorCode = intValue(reply.getParameter("returncode"));
  if (iErrorCode == kErrorNone) {
    extractHandles(reply.getParameter("handles"), reply.getParameter("handlesdelimeter"));
    // Holds a reference so the object outlives a notifiee that cancels it, until commandFinished()
    // below has run.
    auto self = shared_from_this();  // the notifiee may cancel and release us
    if (iCommandNotifiee != nullptr) iCommandNotifiee->OnCommandStatus(*this);
  }
  // The state is set whatever the code was, so a later execute() does nothing.
  mCommandState = kStateAnswered;
  commandFinished();
}

void CCreateAccountCommand::extractHandles(const std::optional<std::string>& handles,
                                           const std::optional<std::string>& delimiter) {
  // The previous handles are always dropped, even when the reply holds none.
  mHandlesArray.clear();
  if (handles) {
    if (!delimiter || delimiter->empty()) {
      mHandlesArray.push_back(*handles);
    } else {
      // Example with "a;b" and ";": the first find is at 1, giving "a", and start becomes 2. The
      // next find is npos, and substr(2, npos - 2) takes the rest, "b". Then the loop stops.
      for (std::size_t start = 0;;) {
        const std::size_t end = handles->find(*delimiter, start);
        mHandlesArray.push_back(handles->substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + delimiter->size();
      }
    }
  }
  // When no piece was produced, userHandle() keeps its earlier value.
  if (!mHandlesArray.empty()) mUserHandle = mHandlesArray.front();
}
