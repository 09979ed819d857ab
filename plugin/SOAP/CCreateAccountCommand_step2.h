#pragma once
// The second step of creating an account ("createAccount_Step2"): sends the
// e-mail address of the registration, the handle the user chose (usually one
// of step 1's suggestions) and the opt-in choice. No sign-in is needed.
//
// Result (errorCode()): the service's "returncode" unchanged (0 when it is
// missing); -1 when the request failed (told directly; the command stays
// until the client is cancelled). On 0 the notifiee hears OnCommandStatus
// before OnCommandReturn.
// Thread: the run loop's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "CSCSoapCommand.h"
#include "TAccountRegisterInfo.h"

class CCreateAccountCommand_step2 : public CSCSoapCommand {
 public:
  static constexpr std::int32_t kStateAnswered = 13;

  static std::shared_ptr<CCreateAccountCommand_step2> create(MSCCommandStack* stack,
                                                             MSCCommandNotifiee* notifiee);

  // Set before the command is queued; read when it sends.
  void setAccountInfo(std::shared_ptr<TAccountRegisterInfo> info) {
    iAccountRegisterInfo = std::move(info);
  }
  // The handle sent as "OwnerHandle".
  const std::string& ownerHandle() const { return iOwnerHandle; }
  void setOwnerHandle(std::string handle) { iOwnerHandle = std::move(handle); }

  // In state 0 sends the request; in any other state nothing.
  void execute() override;
  void onCancel() override;

  // The "createAccount_Step2" message for `info` and `ownerHandle`.
  static SOAPCommand requestMessage(const TAccountRegisterInfo& info,
                                    const std::string& ownerHandle);

 protected:
  void replyReceived(const SOAPCommand& reply) override;
  void didReceiveData(vn::URLConnection& connection, std::string_view data) override;

 private:
  using CSCSoapCommand::CSCSoapCommand;
  void sendSecondCommandToServer();

  std::shared_ptr<TAccountRegisterInfo> iAccountRegisterInfo;
  std::string iOwnerHandle;
};
