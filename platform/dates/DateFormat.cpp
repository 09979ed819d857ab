/*
 * Builds a fresh ICU date formatter for each call and writes a time point with it. The styled
 * functions choose a locale (from the environment, ICU's default, or a given id) and hand a
 * date-time instance to run(); formatPattern does the same with a SimpleDateFormat fixed to
 * en_US_POSIX. run() sets the zone and converts the result to UTF-8, and any ICU failure becomes
 * an empty optional.
 */
#include "dates/DateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

namespace vn {
namespace {

icu::DateFormat::EStyle icuStyle(DateFormat::Style style) {
  switch (style) {
    case DateFormat::Style::kShort:
      return icu::DateFormat::kShort;
    case DateFormat::Style::kMedium:
      return icu::DateFormat::kMedium;
    case DateFormat::Style::kNone:
      break;
  }
  return icu::DateFormat::kNone;
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Applies the zone (none: keep the local default) and writes `when`.
std::optional<std::string> run(icu::DateFormat* formatter, DateFormat::Clock::time_point when,
                               std::string_view timeZoneId) {
  // createDateTimeInstance can return null, which becomes none here.
  if (formatter == nullptr) return std::nullopt;
  if (!timeZoneId.empty())
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(fromUtf8(timeZoneId)));
  // ICU's UDate counts milliseconds since the Unix epoch.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  icu::UnicodeString text;
  formatter->format(static_cast<UDate>(millis.count()), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string DateFormat::userLocaleId() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    std::string_view id(value);
    id = id.substr(0, id.find_first_of(".@"));  // drop the codeset and modifier
    // An id left empty by the cut, as from ".UTF-8", counts like C and POSIX. The first set
    // variable decides even when later ones differ.
    if (id.empty() || id == "C" || id == "POSIX") return "en_US_POSIX";
    return std::string(id);
  }
  return {};
}

std::optional<std::string> DateFormat::formatForUser(Clock::time_point when, Style dateStyle,
                                                     Style timeStyle, std::string_view timeZoneId) {
  return format(when, dateStyle, timeStyle, userLocaleId(), timeZoneId);
}

std::optional<std::string> DateFormat::formatDefault(Clock::time_point when, Style dateStyle,
                                                     Style timeStyle, std::string_view timeZoneId) {
  return format(when, dateStyle, timeStyle, {}, timeZoneId);
}

std::optional<std::string> DateFormat::format(Clock::time_point when, Style dateStyle,
                                              Style timeStyle, std::string_view localeId,
                                              std::string_view timeZoneId) {
  try {
    // With both parts left out the text is empty and no formatter is built.
    if (dateStyle == Style::kNone && timeStyle == Style::kNone) return std::string();
    icu::Locale locale =
        localeId.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeId).c_str());
    // An id ICU cannot parse gives a bogus locale, which returns none.
    if (locale.isBogus()) return std::nullopt;
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale));
    return run(formatter.get(), when, timeZoneId);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> DateFormat::formatPattern(Clock::time_point when,
                                                     std::string_view pattern,
                                                     std::string_view timeZoneId) {
  try {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(fromUtf8(pattern), icu::Locale("en_US_POSIX"), status);
    // An unusable pattern fails here and returns none.
    if (U_FAILURE(status)) return std::nullopt;
    return run(&formatter, when, timeZoneId);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vn
