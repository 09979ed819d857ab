#pragma once
// Switchable faults of the service, for tests of every failure path, and the
// server-wide storage quota.
//
// Settings are "key=value" pairs, given at start (--fault key=value, repeated)
// or at run time through the loopback-only control endpoint:
//
//   POST /control/faults?key=value&key=value   apply settings (all or none);
//                                              200 with the new state, or 400
//                                              with the reason
//   GET  /control/faults                       the current state, one
//                                              "key=value" per line
//   POST /control/reset                        every fault off, quota back to
//                                              its start value
//   POST /control/discard                      reads the body and drops it;
//                                              answers "0" (a baseline for
//                                              upload benchmarks)
// Requests from other than a loopback address get 403.
//
// Keys:
//   refuse_signin=0|1        "authenticate" refuses every sign-in
//   delay_ms=N               every reply (SOAP, upload, documents, images)
//                            waits N ms (0 to 600000) before it is sent
//   http500=M[,M...]         these SOAP methods ("*": all) answer with an
//                            HTTP 500 HTML page; "" clears
//   malformed=M[,M...]       these methods answer with a reply that is not
//                            well-formed and has no Body end tag
//   truncated=M[,M...]       these methods answer with the first half of
//                            their proper reply
//   fail_uploads=N           the next N uploads are read, dropped and
//                            answered with HTTP 500
//   stall_seconds=S          the next upload(s) stop reading the body for S
//                            seconds (0 to 3600) before going on
//   stall_uploads=N          how many uploads stall (default 1)
//   drop_uploads=N           the next N uploads lose their connection after
//                            part of the body has arrived, with no reply
//   challenge=off|basic|digest|both
//                            uploads without valid credentials get HTTP 401
//                            with a Basic and/or Digest challenge (realm
//                            "Vistuno Upload")
//   challenge_user=U, challenge_password=P
//                            the credentials the challenge accepts (default
//                            "vistuno" / "vistuno")
//   redirect_uploads=0|1     every upload is first answered with 307 to the
//                            same endpoint with "redirected=1" added to its
//                            query, and accepted there
//   quota=BYTES              per-account storage quota for accounts without
//                            their own (0: unlimited)
//
// Thread: any; every member is guarded by one mutex.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vn::service {

enum class ReplyMangling { kNone, kMalformed, kTruncated };
enum class Challenge { kOff, kBasic, kDigest, kBoth };

class Faults {
 public:
  explicit Faults(std::uint64_t startQuota = 0) : mStartQuota(startQuota), mQuota(startQuota) {}

  // Applies every setting, or none when one of them is invalid; answers ""
  // or the reason.
  std::string apply(const std::vector<std::pair<std::string, std::string>>& settings);
  // Parses "key=value" and applies it.
  std::string apply(std::string_view keyEqualsValue);
  void reset();
  std::string describe() const;

  bool refuseSignIn() const;
  int delayMs() const;
  bool http500For(std::string_view method) const;
  ReplyMangling manglingFor(std::string_view method) const;
  Challenge challenge() const;
  std::pair<std::string, std::string> challengeCredentials() const;
  bool redirectUploads() const;
  std::uint64_t quota() const;

  // Each of these consumes one armed upload fault when there is one.
  bool takeUploadFailure();
  int takeStallSeconds();  // 0: no stall
  bool takeDrop();

  // Waits for `duration` unless interrupt() comes first; false when interrupted.
  bool pause(std::chrono::milliseconds duration);
  // Ends every pause now and later (the server is stopping).
  void interrupt();

 private:
  struct State {
    bool refuseSignIn = false;
    int delayMs = 0;
    std::set<std::string> http500;
    std::set<std::string> malformed;
    std::set<std::string> truncated;
    int failUploads = 0;
    int stallSeconds = 0;
    int stallUploads = 0;
    int dropUploads = 0;
    Challenge challenge = Challenge::kOff;
    std::string challengeUser = "vistuno";
    std::string challengePassword = "vistuno";
    bool redirectUploads = false;
  };
  static std::string applyOne(State& state, std::uint64_t& quota, std::string_view key,
                              std::string_view value, bool& stallCountGiven);

  mutable std::mutex mMutex;
  std::condition_variable mWake;
  bool mInterrupted = false;
  State mState;
  const std::uint64_t mStartQuota;
  std::uint64_t mQuota;
};

}  // namespace vn::service
