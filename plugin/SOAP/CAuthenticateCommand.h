#pragma once
// Signs the user in with the SOAP method "authenticate" and keeps the token
// that every other service call sends along.
//
// There is one shared instance for the process. The client replaces it when it
// is given new credentials (instance(stack, notifiee, true)); every command
// that needs a token takes it with instance(stack, notifiee, false) and runs it
// as its sub-command when it holds no usable token. So a token is fetched once
// per set of credentials and reused.
//
// The verdict is read from the token: checkUserAccount() is false for an empty
// token or one containing "ERROR" (how the service refuses a sign-in); the
// error code stays 0 for any reply. Failures: -1 (connection) and -102 (the
// request could not be built, e.g. no password) are told to the notifiee
// directly and leave the command where it is until the client is cancelled.
// A cancel finishes the command with -9, which the notifiee does not hear of.
// Thread: the run loop's thread.

#include <memory>
#include <optional>
#include <string>

#include "CSCSoapCommand.h"

class CAuthenticateCommand : public CSCSoapCommand {
 public:
  // The shared instance: with `create` (or when there is none) a new one
  // without a token replaces it. Either way its error code is reset to 0, and
  // a non-null stack or notifiee becomes its own.
  static std::shared_ptr<CAuthenticateCommand> instance(MSCCommandStack* stack,
                                                        MSCCommandNotifiee* notifiee, bool create);
  // The shared instance (created when missing) with no stack, the notifiee
  // when one is given, and its error code reset. Part of the command
  // interface for callers without a stack; the plug-in itself always uses
  // the three-argument form.
  static std::shared_ptr<CAuthenticateCommand> instance(MSCCommandNotifiee* notifiee);
  // The shared instance as it is, or null when there is none. Unlike
  // instance(), looking changes nothing (no error-code reset, no new stack or
  // notifiee), so a caller can read how the last sign-in went.
  static std::shared_ptr<CAuthenticateCommand> sharedInstance();
  // A client that goes away calls this so that the shared instance keeps no
  // pointer to it.
  static void forgetStack(MSCCommandStack* stack);

  static std::shared_ptr<CAuthenticateCommand> create(MSCCommandStack* stack,
                                                      MSCCommandNotifiee* notifiee);

  void setCommandStack(MSCCommandStack* stack) override { iCommandStack = stack; }
  void setCommandNotifiee(MSCCommandNotifiee* notifiee) override { iCommandNotifiee = notifiee; }

  // The token has at least one character.
  bool isValidToken() const;
  // A valid token that does not contain "ERROR" (case-sensitive).
  bool checkUserAccount() const;

  void execute() override;
  void onCancel() override;
  void commandFinished() override;

  const std::optional<std::string>& userEmail() const { return mUserEmail; }
  void setUserEmail(std::optional<std::string> email) { mUserEmail = std::move(email); }
  const std::optional<std::string>& userPassword() const { return mUserPassword; }
  void setUserPassword(std::optional<std::string> password) { mUserPassword = std::move(password); }
  const std::optional<std::string>& token() const { return mToken; }
  void setToken(std::optional<std::string> token) { mToken = std::move(token); }

 protected:
  void replyReceived(const SOAPCommand& reply) override;

 private:
  using CSCSoapCommand::CSCSoapCommand;
  void sendCommandToServer();

  std::optional<std::string> mUserEmail;
  std::optional<std::string> mUserPassword;
  std::optional<std::string> mToken;
};
