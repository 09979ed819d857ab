#pragma once
// The first step of creating an account ("createAccount_Step1"): sends the new
// user's first and last name, e-mail address, password and company handle,
// and receives the account handles the service suggests. No sign-in is
// needed.
//
// Result (errorCode()): the service's "returncode" unchanged (0 when it is
// missing); -1 when the request failed (told directly; the command stays
// until the client is cancelled). On 0 the notifiee hears OnCommandStatus,
// with handlesArray() and userHandle() already set, before OnCommandReturn.
// Thread: the run loop's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CSCSoapCommand.h"
#include "TAccountRegisterInfo.h"

class CCreateAccountCommand : public CSCSoapCommand {
 public:
  static constexpr std::int32_t kStateAnswered = 13;

  static std::shared_ptr<CCreateAccountCommand> create(MSCCommandStack* stack,
                                                       MSCCommandNotifiee* notifiee);

  // Set before the command is queued; read when it sends.
  void setAccountInfo(std::shared_ptr<TAccountRegisterInfo> info) {
    mAccountRegisterInfo = std::move(info);
  }
  // The first handle of the answer.
  const std::string& userHandle() const { return mUserHandle; }
  void setUserHandle(std::string handle) { mUserHandle = std::move(handle); }
  // Not used for splitting: the answer's own delimiter is.
  const std::string& handleDelimeter() const { return mHandleDelimeter; }
  void setHandleDelimeter(std::string delimiter) { mHandleDelimeter = std::move(delimiter); }
  // Every handle of the answer, in order.
  const std::vector<std::string>& handlesArray() const { return mHandlesArray; }
  void setHandlesArray(std::vector<std::string> handles) { mHandlesArray = std::move(handles); }

  // In state 0 sends the request; in any other state nothing.
  void execute() override;
  void onCancel() override;

  // Replaces handlesArray() by the pieces of `handles` between occurrences of
  // `delimiter`, empty pieces kept ("a,,b" gives "a", "", "b"; "" gives one
  // empty handle). An empty or missing delimiter takes the whole text as the
  // one handle; missing handles give none. The first piece becomes
  // userHandle(), which otherwise keeps its value.
  void extractHandles(const std::optional<std::string>& handles,
                      const std::optional<std::string>& delimiter);

  // The "createAccount_Step1" message for `info`.
  static SOAPCommand requestMessage(const TAccountRegisterInfo& info);

 protected:
  void replyReceived(const SOAPCommand& reply) override;
  void didReceiveData(vn::URLConnection& connection, std::string_view data) override;

 private:
  using CSCSoapCommand::CSCSoapCommand;
  void sendFirstCommandToServer();

  std::shared_ptr<TAccountRegisterInfo> mAccountRegisterInfo;
  std::string mUserHandle;
  std::string mHandleDelimeter;
  std::vector<std::string> mHandlesArray;
};
