#pragma once
// Switchable faults of the service, for tests of every failure path, and the
// server-wide storage quota.
//
// Settings are "key=value" pairs, given at start (--fault key=value, repeated)
// or at run time through the loopback-only control endpoint
// (ControlEndpoint.h). Every key, the values it takes and what it does are
// listed once, in the key table in Faults.cpp: apply() parses by it,
// describe() prints by it and help() lists it for --help.
//
// The upload faults that count (fail_uploads, corrupt_uploads, stall_uploads,
// drop_uploads) are consumed one per upload by the take...() calls;
// challenge_uploads by countChallenge().
// Thread: any; every member is guarded by one mutex.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vn::service {

enum class ReplyMangling { kNone, kMalformed, kTruncated, kEmpty };
enum class Challenge { kOff, kBasic, kDigest, kBoth };

class Faults {
 public:
  explicit Faults(std::uint64_t startQuota = 0) : mStartQuota(startQuota) {
    mState.quota = startQuota;
  }

  // Applies every setting, or none when one of them is invalid; answers ""
  // or the reason ("unknown fault setting: K", "invalid value for K: V").
  std::string apply(const std::vector<std::pair<std::string, std::string>>& settings);
  // Parses "key=value" and applies it.
  std::string apply(std::string_view keyEqualsValue);
  // Every fault off, the quota back to its start value.
  void reset();
  // The current state, one "key=value" line per key (secrets left out).
  std::string describe() const;
  // The keys for --help: one line per key, "  key=VALUES  what it does".
  static std::string help();

  bool refuseSignIn() const;
  int delayMs() const;
  bool http500For(std::string_view method) const;
  ReplyMangling manglingFor(std::string_view method) const;
  Challenge challenge() const;
  // An upload was challenged: counts it against challenge_uploads.
  void countChallenge();
  std::pair<std::string, std::string> challengeCredentials() const;
  bool redirectUploads() const;
  std::uint64_t quota() const;
  // The size of the token a sign-in answers with (0: a proper token).
  std::uint64_t hugeTokenBytes() const;
  // The size of the reply to `method`, or none for a reply of its own size.
  std::optional<std::uint64_t> hugeReplyFor(std::string_view method) const;
  // How many made-up albums the album document adds.
  std::uint64_t manyFolders() const;
  bool hostileNames() const;

  // Each of these consumes one armed upload fault when there is one.
  bool takeUploadFailure();
  bool takeCorruption();   // the file part that starts now is to be corrupted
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
    std::set<std::string> empty;
    int failUploads = 0;
    int corruptUploads = 0;
    int stallSeconds = 0;
    int stallUploads = 0;
    int dropUploads = 0;
    Challenge challenge = Challenge::kOff;
    int challengeUploads = 0;  // 0: every upload while the challenge is on
    std::string challengeUser = "vistuno";
    std::string challengePassword = "vistuno";
    bool redirectUploads = false;
    std::uint64_t quota = 0;
    std::uint64_t hugeToken = 0;
    std::set<std::string> hugeReply;
    std::uint64_t hugeReplyBytes = 100000000;
    std::uint64_t manyFolders = 0;
    bool hostileNames = false;
  };
  struct Key;  // one row of the key table
  static const std::vector<Key>& keys();
  // Counts down an armed upload fault; false when none is left.
  bool take(int State::*count);

  mutable std::mutex mMutex;
  std::condition_variable mWake;
  bool mInterrupted = false;
  State mState;
  const std::uint64_t mStartQuota;
};

}  // namespace vn::service
