#pragma once
// Date and time texts on ICU: the short and medium styles of a locale, and
// fixed patterns.
//
// Every function is static, never throws, and returns UTF-8 text, or none when
// ICU cannot build the formatter (for example an unusable pattern). Times are
// shown in the local time zone (ICU's default: TZ, else /etc/localtime) unless
// a zone id such as "Europe/Berlin" or "UTC" is given; an unknown zone id
// shows GMT.
// Note that ICU's own patterns may hold non-ASCII characters (for example a
// narrow no-break space before "PM" in English).
// Thread: any; each call builds its own formatter.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vn {

class DateFormat {
 public:
  using Clock = std::chrono::system_clock;

  enum class Style {
    kNone,    // leave this part (date or time) out
    kShort,   // "2/13/09" and "11:31 PM" in en_US
    kMedium,  // "Feb 13, 2009" and "11:31:30 PM" in en_US
  };

  // The pattern of formatPattern() unless another is given: local date and
  // time to the second.
  static constexpr std::string_view kFixedPattern = "yyyy-MM-dd HH:mm:ss";

  // The user's locale for dates: the first non-empty of LC_ALL, LC_TIME and
  // LANG, as an ICU locale id ("de_DE.UTF-8@euro" -> "de_DE"; "C" and
  // "POSIX" -> "en_US_POSIX"). Empty when none is set, which the formatting
  // functions take as ICU's default locale.
  static std::string userLocaleId();

  // `when` in the given date and time styles of the user's locale.
  static std::optional<std::string> formatForUser(Clock::time_point when, Style dateStyle,
                                                  Style timeStyle,
                                                  std::string_view timeZoneId = {});

  // `when` in the given styles of ICU's default locale.
  static std::optional<std::string> formatDefault(Clock::time_point when, Style dateStyle,
                                                  Style timeStyle,
                                                  std::string_view timeZoneId = {});

  // `when` in the given styles of the locale `localeId` ("en_US", "de-DE";
  // empty: ICU's default locale).
  static std::optional<std::string> format(Clock::time_point when, Style dateStyle, Style timeStyle,
                                           std::string_view localeId,
                                           std::string_view timeZoneId = {});

  // `when` written with an ICU date pattern (letters as in "yyyy-MM-dd"),
  // with the digits and names of the "en_US_POSIX" locale so the text is the
  // same for every user.
  static std::optional<std::string> formatPattern(Clock::time_point when,
                                                  std::string_view pattern = kFixedPattern,
                                                  std::string_view timeZoneId = {});
};

}  // namespace vn
