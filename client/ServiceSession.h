#pragma once
// Runs service commands for the command-line tool: one run loop, one client,
// and a notifiee that remembers what each command reported, so a subcommand
// can queue a command and wait for its result.
// Thread: the main thread; one session at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CSCSoapCommand.h"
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

  // Runs the loop until `isDone` holds after a notification, or until
  // kPatience passes without a notification, so that a long exchange that
  // goes on reporting progress is waited for. Returns false on time-out.
  bool runWhileActive(const std::function<bool()>& isDone);

  // Called with every OnCommandStart and OnCommandStatus.
  void setProgressHandler(std::function<void(CSCCommand&)> handler) {
    mProgress = std::move(handler);
  }

  // The last command reported through OnCommandReturn, and its id and code then.
  struct Report {
    std::int32_t commandId;
    std::int32_t errorCode;
    bool stillRunning;
    const CSCCommand* command;  // which command; compare only, it may be gone (and another
                                // may live there later: see forgetLastReturn)
  };
  const std::optional<Report>& lastReturn() const { return mLastReturn; }
  // Forgets the last report, before the next command is queued: a new
  // command may live where an earlier one did, so an old report must not be
  // taken for its own.
  void forgetLastReturn() { mLastReturn.reset(); }
  // The sign-in's report, when there was one in this session.
  const std::optional<Report>& signInReturn() const { return mSignInReturn; }

  // Runs the loop until the last report is the answer `isAnswer` looks for,
  // or the sign-in has failed (a command waiting for it gets no usable
  // token), or kPatience passes. None when the answer came; otherwise the
  // exit status to end with, its reason said on `err` in one line (no answer
  // in time, or reportSignInFailure).
  std::optional<int> awaitAnswer(const std::function<bool(const Report&)>& isAnswer,
                                 std::ostream& err);

  // True once the sign-in was reported and did not let the user in: the
  // exchange failed (-1, -102, an answer that is no SOAP reply or has a
  // status other than 2xx) or the service refused the account. A command
  // waiting for that sign-in will not get a usable token.
  bool signInFailed() const;
  // REQUIRES: signInFailed(). Writes why to `err` in one line and returns the
  // exit status: kExitExchangeFailed (the exchange failed: see
  // exchangeProblem), or kExitRefused with the service's reason.
  int reportSignInFailure(std::ostream& err) const;

  // Why the exchange of `command` failed, as one line for the user, or ""
  // when it went through: the service could not be reached (with the
  // address tried and the reason; the built-in host is named as such), it
  // answered with an HTTP status that is not 2xx, or its answer is not a
  // SOAP reply.
  static std::string exchangeProblem(const CSCSoapCommand& command);

 private:
  void OnCommandStart(CSCCommand& command) override;
  void OnCommandStatus(CSCCommand& command) override;
  void OnCommandReturn(CSCCommand& command) override;

  RunLoop mLoop;
  std::function<void(CSCCommand&)> mProgress;
  std::uint64_t mNotifications = 0;
  CSoapClient mClient;
  std::optional<Report> mLastReturn;
  std::optional<Report> mSignInReturn;
};

// The text for a command's error code, for messages on stderr.
std::string describeError(std::int32_t errorCode);

// Reads a password from the first line of `in` (without its line end).
std::optional<std::string> readPasswordLine(std::istream& in);

}  // namespace vn::client
