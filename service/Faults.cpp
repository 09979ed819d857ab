/*
 * Holds the run-time fault settings in one State, guarded by mMutex, which the service reads
 * through one accessor per fault. A static table of Keys maps each setting name to a State field
 * through a member pointer, so parsing, describe() and help() all work from the same list. apply()
 * parses into a copy and assigns it only when every setting parsed, which makes a request all or
 * nothing. Counted faults are used up one at a time by the take methods, and pause() waits on a
 * condition variable that interrupt() wakes.
 */
#include "Faults.h"

#include <algorithm>
#include <array>
#include <variant>

#include "SoapMethods.h"
#include "Text.h"

namespace vn::service {

// One fault setting: its key, the State field it sets, and how it reads.
struct Faults::Key {
  using Field = std::variant<bool State::*, int State::*, std::set<std::string> State::*,
                             Challenge State::*, std::string State::*, std::uint64_t State::*>;
  // The setting's name as given in the query and shown by describe().
  std::string_view name;
  // A pointer to the State member the key sets; which alternative is held picks the parser and
  // printer.
  Field field;
  std::string_view values;          // the values it takes, as --help shows them
  std::string_view effect;          // what it does, as --help shows it
  // For int fields this is the upper bound itself, and every int key in the table sets it. Only
  // the uint64 fields treat 0 as having no upper bound.
  std::int64_t max = 0;             // numbers: the largest value (0: any, for BYTES)
  // Used only by text fields. For example, challenge_user forbids '"' and ':'.
  std::string_view forbidden = {};  // texts: characters the value must not hold
  // Only challenge_password is secret, so describe() never prints the password.
  bool secret = false;              // left out of describe()

  // Sets the field from `value`; false when the value is not one it takes.
  bool parse(State& state, std::string_view value) const;
  std::string print(const State& state) const;
};

namespace {

// The cap on every upload counter.
constexpr int kMaxCount = 1000000;
// Sizes of the huge replies: far past any 32-bit length, yet sent in minutes.
constexpr std::int64_t kMaxReplyBytes = std::int64_t{1} << 40;
// The cap on many_folders.
constexpr std::int64_t kMaxFolders = 10000000;
constexpr std::size_t kMaxTextBytes = 256;
// The position of each name must equal its Challenge value, since parse casts the index and print
// indexes by the value.
constexpr std::array<std::string_view, 4> kChallenges = {"off", "basic", "digest", "both"};

// Accepted spellings only; anything else, including "", fails and leaves `out` untouched.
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

// Negatives and values above `max` fail. Every max passed fits in an int, so the cast cannot
// overflow.
bool parseCount(std::string_view value, std::int64_t max, int& out) {
  auto n = parseInt64(value);
  if (!n || *n < 0 || *n > max) return false;
  out = static_cast<int>(*n);
  return true;
}

// "" clears, "*" stands for every method, otherwise a comma-separated list of
// the service's SOAP methods.
bool parseMethods(std::string_view value, std::set<std::string>& out) {
  // The set is built locally, so a bad method name leaves the old set in place.
  std::set<std::string> methods;
  while (!value.empty()) {
    auto comma = value.find(',');
    std::string_view item = trim(value.substr(0, comma));
    // With no comma left, the rest is the last item and the loop ends. For example, "a,,b" yields
    // {"a","b"}.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    if (item.empty()) continue;
    // "*" is stored literally; listed() treats it as matching every method.
    if (item != "*" && !SoapMethods::serviceOf(item)) return false;
    methods.emplace(item);
  }
  out = std::move(methods);
  return true;
}

bool parseChallenge(std::string_view value, Challenge& out) {
  for (std::size_t i = 0; i < kChallenges.size(); ++i) {
    if (value == kChallenges[i]) {
      out = static_cast<Challenge>(i);
      return true;
    }
  }
  return false;
}

// Credentials travel in HTTP headers: printable UTF-8 of a sensible length.
bool parseText(std::string_view value, std::string_view forbidden, std::string& out) {
  // An empty value fails, so a credential cannot be set to the empty string.
  if (value.empty() || value.size() > kMaxTextBytes || !isValidUtf8(value) ||
      hasControlCharacters(value) || value.find_first_of(forbidden) != std::string_view::npos) {
    return false;
  }
  out = value;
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

bool Faults::Key::parse(State& s, std::string_view value) const {
  // The alternatives are tried in turn. Five are tested here and the last line handles the sixth,
  // so std::get there always finds its type.
  if (auto f = std::get_if<bool State::*>(&field)) return parseFlag(value, s.**f);
  if (auto f = std::get_if<int State::*>(&field)) return parseCount(value, max, s.**f);
  if (auto f = std::get_if<std::set<std::string> State::*>(&field)) {
    return parseMethods(value, s.**f);
  }
  if (auto f = std::get_if<Challenge State::*>(&field)) return parseChallenge(value, s.**f);
  if (auto f = std::get_if<std::string State::*>(&field)) return parseText(value, forbidden, s.**f);
  auto n = parseUint64(value);
  // When max is 0, any uint64 value is taken. For huge_reply_bytes the bound is 2^40, which is
  // 1099511627776.
  if (!n || (max > 0 && *n > static_cast<std::uint64_t>(max))) return false;
  s.*std::get<std::uint64_t State::*>(field) = *n;
  return true;
}

std::string Faults::Key::print(const State& s) const {
  // Printed forms parse back: bools as "1"/"0" and challenges by their name in kChallenges.
  if (auto f = std::get_if<bool State::*>(&field)) return s.**f ? "1" : "0";
  if (auto f = std::get_if<int State::*>(&field)) return std::to_string(s.**f);
  if (auto f = std::get_if<std::set<std::string> State::*>(&field)) return joined(s.**f);
  if (auto f = std::get_if<Challenge State::*>(&field)) {
    return std::string(kChallenges[static_cast<std::size_t>(s.**f)]);
  }
  if (auto f = std::get_if<std::string State::*>(&field)) return s.**f;
  return std::to_string(s.*std::get<std::uint64_t State::*>(field));
}

// The table is a function-local static, built once on first use. Its entries are positional: name,
// field, values, effect, then optional max, forbidden and secret.
const std::vector<Faults::Key>& Faults::keys() {
  // In the order describe() and --help list them.
  static const std::vector<Key> table = {
      {"refuse_signin", &State::refuseSignIn, "0|1",
       "\"authenticate\" refuses every sign-in (\"ERROR: sign-in refused\")"},
      {"delay_ms", &State::delayMs, "N",
       "every reply (SOAP, upload, documents, images) waits N ms (0 to 600000)", 600000},
      {"http500", &State::http500, "M[,M..]|*",
       "these SOAP methods (*: all) answer with an HTTP 500 HTML page; empty clears"},
      {"malformed", &State::malformed, "M[,M..]|*",
       "these methods answer with a reply that is not well-formed and has no Body end tag"},
      {"truncated", &State::truncated, "M[,M..]|*",
       "these methods answer with the first half of their proper reply"},
      {"empty", &State::empty, "M[,M..]|*",
       "these methods answer with a well-formed reply that holds no results (\"authenticate\" "
       "without \"return\")"},
      {"fail_uploads", &State::failUploads, "N",
       "the next N uploads are read, dropped and answered with HTTP 500", kMaxCount},
      {"corrupt_uploads", &State::corruptUploads, "N",
       "one byte of each of the next N file parts is flipped as it arrives, so the "
       "upload is refused as a checksum mismatch",
       kMaxCount},
      {"stall_seconds", &State::stallSeconds, "S",
       "the next upload(s) stop reading the body for S seconds (0 to 3600)", 3600},
      {"stall_uploads", &State::stallUploads, "N",
       "how many uploads stall (1 when stall_seconds is given without it)", kMaxCount},
      {"drop_uploads", &State::dropUploads, "N",
       "the next N uploads lose their connection halfway through the body, with no reply",
       kMaxCount},
      {"challenge", &State::challenge, "off|basic|digest|both",
       "uploads without the credentials below get HTTP 401 with a Basic and/or Digest "
       "challenge (realm \"Vistuno Upload\")"},
      {"challenge_uploads", &State::challengeUploads, "N",
       "when not 0, only the next N uploads without the credentials are challenged; then the "
       "challenge goes off",
       kMaxCount},
      // The user name travels in a quoted Digest field and before ":" in Basic.
      {"challenge_user", &State::challengeUser, "U",
       "the user name the challenge accepts (default vistuno)", 0, "\":"},
      {"challenge_password",
       &State::challengePassword,
       "P",
       "the password the challenge accepts (default vistuno)",
       0,
       {},
       true},
      {"redirect_uploads", &State::redirectUploads, "0|1",
       "every upload is first answered with 307 to the same endpoint with \"redirected=1\" "
       "added to its query, and accepted there"},
      {"quota", &State::quota, "BYTES",
       "storage per account for accounts without their own quota (0: unlimited)"},
      {"huge_token", &State::hugeToken, "BYTES",
       "\"authenticate\" answers a sign-in with a token of BYTES hex digits that the service "
       "does not know (0: a proper token; up to 2^40), sent as it is made",
       kMaxReplyBytes},
      {"huge_reply", &State::hugeReply, "M[,M..]|*",
       "these methods answer with a reply of huge_reply_bytes bytes: their results and a "
       "\"padding\" result that fills it out, sent as it is made"},
      {"huge_reply_bytes", &State::hugeReplyBytes, "BYTES",
       "the size of those replies (default 100000000; up to 2^40)", kMaxReplyBytes},
      {"many_folders", &State::manyFolders, "N",
       "the album document adds N albums (\"Album 1\", ...) after the account's own "
       "(up to 10000000)",
       kMaxFolders},
      {"hostile_names", &State::hostileNames, "0|1",
       "the album document adds albums named with control characters, \"../\" and very long "
       "names; \"getImageURL\" answers with such a file name in its URL and its returntext"},
  };
  return table;
}

std::string Faults::apply(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::lock_guard lock(mMutex);
  // Parses into a copy so that an error part way through leaves mState unchanged.
  State next = mState;
  bool stallSecondsGiven = false;
  bool stallCountGiven = false;
  for (const auto& [name, value] : settings) {
    auto key = std::find_if(keys().begin(), keys().end(),
                            [&name = name](const Key& k) { return k.name == name; });
    // The first bad setting ends the call with its reason; the settings before it are discarded
    // with the copy.
    if (key == keys().end()) return "unknown fault setting: " + name;
    if (!key->parse(next, value)) return "invalid value for " + name + ": " + value;
    stallSecondsGiven = stallSecondsGiven || name == "stall_seconds";
    stallCountGiven = stallCountGiven || name == "stall_uploads";
  }
  // "stall_seconds=30" alone arms one stall and "stall_seconds=0" disarms it, while
  // "stall_seconds=30&stall_uploads=3" keeps the count of 3.
  if (stallSecondsGiven && !stallCountGiven) next.stallUploads = next.stallSeconds > 0 ? 1 : 0;
  mState = std::move(next);
  return {};
}

std::string Faults::apply(std::string_view keyEqualsValue) {
  auto eq = keyEqualsValue.find('=');
  // The split is at the first '=', so "a=b=c" sets key "a" to "b=c".
  if (eq == std::string_view::npos) return "expected key=value: " + std::string(keyEqualsValue);
  return apply(
      {{std::string(keyEqualsValue.substr(0, eq)), std::string(keyEqualsValue.substr(eq + 1))}});
}

void Faults::reset() {
  std::lock_guard lock(mMutex);
  mState = State();
  // Only the quota returns to its start value; mInterrupted is left as it was.
  mState.quota = mStartQuota;
}

std::string Faults::describe() const {
  std::lock_guard lock(mMutex);
  std::string out;
  for (const Key& key : keys()) {
    if (!key.secret) out += std::string(key.name) + "=" + key.print(mState) + "\n";
  }
  return out;
}

std::string Faults::help() {
  // "  key=VALUES  effect", the effect in a column of its own, wrapped at 100.
  constexpr std::size_t kColumn = 32;
  constexpr std::size_t kWidth = 100;
  std::string out;
  for (const Key& key : keys()) {
    std::string line = "  " + std::string(key.name) + "=" + std::string(key.values);
    // Pads the key part to the effect column. A key part longer than 30 characters keeps two
    // spaces instead. For example, "  delay_ms=N" (12 characters) is padded to 32.
    line.resize(std::max(line.size() + 2, kColumn), ' ');
    std::string_view effect = key.effect;
    while (!effect.empty()) {
      std::size_t room = kWidth - line.size();
      // Breaks at the last space within the room left on the line; with no such space (npos or 0),
      // the text is cut hard at the room.
      std::size_t cut = effect.size() <= room ? effect.size() : effect.rfind(' ', room);
      if (cut == std::string_view::npos || cut == 0) cut = std::min(effect.size(), room);
      out += line + std::string(effect.substr(0, cut)) + "\n";
      // Trimming drops the space at the break, so continuation lines start flush in the effect
      // column.
      effect = trim(effect.substr(cut));
      line.assign(kColumn, ' ');
    }
  }
  return out;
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

// When a method is listed under several faults, malformed wins over truncated, and truncated over
// empty.
ReplyMangling Faults::manglingFor(std::string_view method) const {
  std::lock_guard lock(mMutex);
  if (listed(mState.malformed, method)) return ReplyMangling::kMalformed;
  if (listed(mState.truncated, method)) return ReplyMangling::kTruncated;
  if (listed(mState.empty, method)) return ReplyMangling::kEmpty;
  return ReplyMangling::kNone;
}

Challenge Faults::challenge() const {
  std::lock_guard lock(mMutex);
  return mState.challenge;
}

void Faults::countChallenge() {
  std::lock_guard lock(mMutex);
  // A challengeUploads of 0 means the challenge never expires. Otherwise each call counts down,
  // and reaching 0 turns the challenge off: 2 becomes 1, then 0 and off.
  if (mState.challengeUploads > 0 && --mState.challengeUploads == 0)
    mState.challenge = Challenge::kOff;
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
  return mState.quota;
}

std::uint64_t Faults::hugeTokenBytes() const {
  std::lock_guard lock(mMutex);
  return mState.hugeToken;
}

std::optional<std::uint64_t> Faults::hugeReplyFor(std::string_view method) const {
  std::lock_guard lock(mMutex);
  if (!listed(mState.hugeReply, method)) return std::nullopt;
  return mState.hugeReplyBytes;
}

std::uint64_t Faults::manyFolders() const {
  std::lock_guard lock(mMutex);
  return mState.manyFolders;
}

bool Faults::hostileNames() const {
  std::lock_guard lock(mMutex);
  return mState.hostileNames;
}

// Takes one unit of the counter named by `count`: true and decremented when it was above 0, false
// when it was 0.
bool Faults::take(int State::*count) {
  std::lock_guard lock(mMutex);
  if (mState.*count == 0) return false;
  --(mState.*count);
  return true;
}

bool Faults::takeUploadFailure() {
  return take(&State::failUploads);
}

bool Faults::takeCorruption() {
  return take(&State::corruptUploads);
}

bool Faults::takeDrop() {
  return take(&State::dropUploads);
}

int Faults::takeStallSeconds() {
  std::lock_guard lock(mMutex);
  // Both a count and a duration are needed. Only the count is used up, so stallSeconds stays for
  // later stalls.
  if (mState.stallUploads == 0 || mState.stallSeconds == 0) return 0;
  --mState.stallUploads;
  return mState.stallSeconds;
}

bool Faults::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mMutex);
  // wait_for returns the predicate, so pause() answers true after the full duration and false when
  // interrupted. mInterrupted is never cleared, so after interrupt() every pause returns false at
  // once.
  return !mWake.wait_for(lock, duration, [this] { return mInterrupted; });
}

void Faults::interrupt() {
  {
    std::lock_guard lock(mMutex);
    mInterrupted = true;
  }
  // Notified after the lock is released, so woken waiters do not block on it straight away.
  mWake.notify_all();
}

}  // namespace vn::service
