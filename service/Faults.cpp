#include "Faults.h"

#include <array>
#include <sstream>

#include "Text.h"

namespace vn::service {
namespace {

constexpr std::array<std::string_view, 6> kMethods = {"authenticate",        "findImage",
                                                      "getImageURL",         "getVirtualFolders",
                                                      "createAccount_Step1", "createAccount_Step2"};

bool parseCount(std::string_view value, std::int64_t max, int& out) {
  auto n = parseInt64(value);
  if (!n || *n < 0 || *n > max) return false;
  out = static_cast<int>(*n);
  return true;
}

bool parseFlag(std::string_view value, bool& out) {
  if (value == "1" || value == "true" || value == "on") {
    out = true;
  } else if (value == "0" || value == "false" || value == "off") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// "" clears, "*" stands for every method, otherwise a comma-separated list of
// known method names.
bool parseMethods(std::string_view value, std::set<std::string>& out) {
  std::set<std::string> methods;
  while (!value.empty()) {
    auto comma = value.find(',');
    std::string_view item = trim(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    if (item.empty()) continue;
    bool known = item == "*";
    for (auto m : kMethods) known = known || item == m;
    if (!known) return false;
    methods.emplace(item);
  }
  out = std::move(methods);
  return true;
}

std::string joined(const std::set<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

bool listed(const std::set<std::string>& items, std::string_view method) {
  return items.count("*") > 0 || items.count(std::string(method)) > 0;
}

}  // namespace

std::string Faults::applyOne(State& s, std::uint64_t& quota, std::string_view key,
                             std::string_view value, bool& stallCountGiven) {
  bool ok = true;
  if (key == "refuse_signin") {
    ok = parseFlag(value, s.refuseSignIn);
  } else if (key == "delay_ms") {
    ok = parseCount(value, 600000, s.delayMs);
  } else if (key == "http500") {
    ok = parseMethods(value, s.http500);
  } else if (key == "malformed") {
    ok = parseMethods(value, s.malformed);
  } else if (key == "truncated") {
    ok = parseMethods(value, s.truncated);
  } else if (key == "fail_uploads") {
    ok = parseCount(value, 1000000, s.failUploads);
  } else if (key == "stall_seconds") {
    ok = parseCount(value, 3600, s.stallSeconds);
  } else if (key == "stall_uploads") {
    ok = parseCount(value, 1000000, s.stallUploads);
    stallCountGiven = true;
  } else if (key == "drop_uploads") {
    ok = parseCount(value, 1000000, s.dropUploads);
  } else if (key == "challenge") {
    if (value == "off") {
      s.challenge = Challenge::kOff;
    } else if (value == "basic") {
      s.challenge = Challenge::kBasic;
    } else if (value == "digest") {
      s.challenge = Challenge::kDigest;
    } else if (value == "both") {
      s.challenge = Challenge::kBoth;
    } else {
      ok = false;
    }
  } else if (key == "challenge_user" || key == "challenge_password") {
    // The user name travels in a quoted Digest field and before ":" in Basic.
    ok = !value.empty() && value.size() <= 256 && isValidUtf8(value) &&
         !hasControlCharacters(value) &&
         (key == "challenge_password" || value.find_first_of("\":") == std::string_view::npos);
    if (ok) (key == "challenge_user" ? s.challengeUser : s.challengePassword) = value;
  } else if (key == "redirect_uploads") {
    ok = parseFlag(value, s.redirectUploads);
  } else if (key == "quota") {
    auto n = parseUint64(value);
    ok = n.has_value();
    if (ok) quota = *n;
  } else {
    return "unknown fault setting: " + std::string(key);
  }
  return ok ? std::string() : "invalid value for " + std::string(key) + ": " + std::string(value);
}

std::string Faults::apply(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::lock_guard lock(mMutex);
  State next = mState;
  std::uint64_t quota = mQuota;
  bool stallCountGiven = false;
  for (const auto& [key, value] : settings) {
    std::string error = applyOne(next, quota, key, value, stallCountGiven);
    if (!error.empty()) return error;
  }
  bool stallGiven = false;
  for (const auto& setting : settings) stallGiven = stallGiven || setting.first == "stall_seconds";
  if (stallGiven && !stallCountGiven) next.stallUploads = next.stallSeconds > 0 ? 1 : 0;
  mState = std::move(next);
  mQuota = quota;
  return {};
}

std::string Faults::apply(std::string_view keyEqualsValue) {
  auto eq = keyEqualsValue.find('=');
  if (eq == std::string_view::npos) return "expected key=value: " + std::string(keyEqualsValue);
  return apply(
      {{std::string(keyEqualsValue.substr(0, eq)), std::string(keyEqualsValue.substr(eq + 1))}});
}

void Faults::reset() {
  std::lock_guard lock(mMutex);
  mState = State();
  mQuota = mStartQuota;
}

std::string Faults::describe() const {
  std::lock_guard lock(mMutex);
  const State& s = mState;
  static constexpr std::array<std::string_view, 4> kChallenges = {"off", "basic", "digest", "both"};
  std::ostringstream out;
  out << "refuse_signin=" << (s.refuseSignIn ? 1 : 0) << "\n"
      << "delay_ms=" << s.delayMs << "\n"
      << "http500=" << joined(s.http500) << "\n"
      << "malformed=" << joined(s.malformed) << "\n"
      << "truncated=" << joined(s.truncated) << "\n"
      << "fail_uploads=" << s.failUploads << "\n"
      << "stall_seconds=" << s.stallSeconds << "\n"
      << "stall_uploads=" << s.stallUploads << "\n"
      << "drop_uploads=" << s.dropUploads << "\n"
      << "challenge=" << kChallenges[static_cast<int>(s.challenge)] << "\n"
      << "challenge_user=" << s.challengeUser << "\n"
      << "redirect_uploads=" << (s.redirectUploads ? 1 : 0) << "\n"
      << "quota=" << mQuota << "\n";
  return out.str();
}

bool Faults::refuseSignIn() const {
  std::lock_guard lock(mMutex);
  return mState.refuseSignIn;
}

int Faults::delayMs() const {
  std::lock_guard lock(mMutex);
  return mState.delayMs;
}

bool Faults::http500For(std::string_view method) const {
  std::lock_guard lock(mMutex);
  return listed(mState.http500, method);
}

ReplyMangling Faults::manglingFor(std::string_view method) const {
  std::lock_guard lock(mMutex);
  if (listed(mState.malformed, method)) return ReplyMangling::kMalformed;
  if (listed(mState.truncated, method)) return ReplyMangling::kTruncated;
  return ReplyMangling::kNone;
}

Challenge Faults::challenge() const {
  std::lock_guard lock(mMutex);
  return mState.challenge;
}

std::pair<std::string, std::string> Faults::challengeCredentials() const {
  std::lock_guard lock(mMutex);
  return {mState.challengeUser, mState.challengePassword};
}

bool Faults::redirectUploads() const {
  std::lock_guard lock(mMutex);
  return mState.redirectUploads;
}

std::uint64_t Faults::quota() const {
  std::lock_guard lock(mMutex);
  return mQuota;
}

bool Faults::takeUploadFailure() {
  std::lock_guard lock(mMutex);
  if (mState.failUploads == 0) return false;
  --mState.failUploads;
  return true;
}

int Faults::takeStallSeconds() {
  std::lock_guard lock(mMutex);
  if (mState.stallUploads == 0 || mState.stallSeconds == 0) return 0;
  --mState.stallUploads;
  return mState.stallSeconds;
}

bool Faults::takeDrop() {
  std::lock_guard lock(mMutex);
  if (mState.dropUploads == 0) return false;
  --mState.dropUploads;
  return true;
}

bool Faults::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mMutex);
  return !mWake.wait_for(lock, duration, [this] { return mInterrupted; });
}

void Faults::interrupt() {
  {
    std::lock_guard lock(mMutex);
    mInterrupted = true;
  }
  mWake.notify_all();
}

}  // namespace vn::service
