#pragma once
// Runs service commands for the command-line tool: one run loop, one client,
// and a notifiee that remembers what each command reported, so a subcommand
// can queue a command and wait for its result.
// Thread: the main thread; one session at a time.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CSoapClient.h"
#include "runloop/RunLoop.h"

namespace vn::client {

// Exit statuses of the subcommands that talk to the service.
inline constexpr int kExitRefused = 1;         // the service refused the sign-in
inline constexpr int kExitExchangeFailed = 2;  // unreachable, request not built, no answer

class ServiceSession : private MSCCommandNotifiee {
 public:
  // How long a subcommand waits for the service before giving up.
  static constexpr std::chrono::seconds kPatience{120};

  ServiceSession();
  ~ServiceSession();

  CSoapClient& client() { return mClient; }
  MSCCommandNotifiee* notifiee() { return this; }

  // Gives the client the credentials (a fresh sign-in without a token).
  void signInAs(const std::string& user, const std::string& password);

  // Runs the loop until `isDone` holds after a notification, or kPatience
  // passes. Returns false on time-out.
  bool runUntil(const std::function<bool()>& isDone);

  // The last command reported through OnCommandReturn, and its id and code then.
  struct Report {
    std::int32_t commandId;
    std::int32_t errorCode;
    bool stillRunning;
  };
  const std::optional<Report>& lastReturn() const { return mLastReturn; }
  // The sign-in's report, when there was one in this session.
  const std::optional<Report>& signInReturn() const { return mSignInReturn; }

  // True once the sign-in was reported and did not let the user in: the
  // exchange failed (-1, -102) or the service refused the account. A command
  // waiting for that sign-in will not get a usable token.
  bool signInFailed() const;
  // REQUIRES: signInFailed(). Writes why to `err` in one line and returns the
  // exit status: kExitExchangeFailed, or kExitRefused with the service's reason.
  int reportSignInFailure(std::ostream& err) const;

 private:
  void OnCommandReturn(CSCCommand& command) override;

  RunLoop mLoop;
  CSoapClient mClient;
  std::optional<Report> mLastReturn;
  std::optional<Report> mSignInReturn;
};

// The text for a command's error code, for messages on stderr.
std::string describeError(std::int32_t errorCode);

// Reads a password from the first line of `in` (without its line end).
std::optional<std::string> readPasswordLine(std::istream& in);

}  // namespace vn::client
