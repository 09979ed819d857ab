// Date texts: locale styles, the user's locale from the environment, and the
// fixed pattern in local time.

#include <gtest/gtest.h>

#include <ctime>

#include "TestEnvironment.h"
#include "dates/DateFormat.h"

using vn::DateFormat;
using Style = DateFormat::Style;
using vn::test::ScopedEnvironment;

namespace {

// 2009-02-13 23:31:30 UTC.
const DateFormat::Clock::time_point kWhen{std::chrono::seconds(1234567890)};
// ICU writes a narrow no-break space (U+202F) before the English day period.
#define NNBSP "\u202F"

TEST(DateFormatTest, StylesOfALocale) {
  struct Case {
    const char* locale;
    Style date;
    Style time;
    const char* zone;
    const char* expected;
  };
  // kWhen is 23:31:30 UTC on 13 February; Berlin in winter is one hour ahead, giving 00:31 on the
  // 14th, and Tokyo nine hours, giving 8:31. The locale "de-DE" with a hyphen must be accepted
  // like "de_DE".
  const Case cases[] = {
      {"en_US", Style::kShort, Style::kShort, "UTC", "2/13/09, 11:31" NNBSP "PM"},
      {"en_US", Style::kMedium, Style::kMedium, "UTC", "Feb 13, 2009, 11:31:30" NNBSP "PM"},
      {"en_US", Style::kShort, Style::kNone, "UTC", "2/13/09"},
      {"de_DE", Style::kShort, Style::kShort, "Europe/Berlin", "14.02.09, 00:31"},
      {"de-DE", Style::kMedium, Style::kMedium, "Europe/Berlin", "14.02.2009, 00:31:30"},
      {"ja_JP", Style::kShort, Style::kShort, "Asia/Tokyo", "2009/02/14 8:31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " in " + c.zone);
    EXPECT_EQ(DateFormat::format(kWhen, c.date, c.time, c.locale, c.zone), c.expected);
  }
}

TEST(DateFormatTest, UserLocaleComesFromTheEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lcTime;
    const char* lang;
    const char* expected;
  };
  // Precedence is LC_ALL, then LC_TIME, then LANG, and an empty value counts as unset; encoding
  // and modifier are cut, so "sv_SE.UTF-8@euro" gives "sv_SE". Both "C.UTF-8" and "POSIX" map to
  // en_US_POSIX, and nothing set gives an empty id.
  const Case cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
      {nullptr, "sv_SE.UTF-8@euro", "de_DE.UTF-8", "sv_SE"},
      {"fr_FR", "sv_SE", "de_DE", "fr_FR"},
      {"", "", "ja_JP", "ja_JP"},
      {nullptr, nullptr, "C.UTF-8", "en_US_POSIX"},
      {nullptr, "POSIX", nullptr, "en_US_POSIX"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "-") +
                 " LC_TIME=" + (c.lcTime ? c.lcTime : "-") + " LANG=" + (c.lang ? c.lang : "-"));
    ScopedEnvironment environment;
    auto set = [&](const char* name, const char* value) {
      // A null case value becomes std::nullopt, which the cases use for an unset variable.
      environment.set(name, value ? std::optional<std::string>(value) : std::nullopt);
    };
    set("LC_ALL", c.lcAll);
    set("LC_TIME", c.lcTime);
    set("LANG", c.lang);
    EXPECT_EQ(DateFormat::userLocaleId(), c.expected);
  }

  ScopedEnvironment environment;
  environment.set("LC_ALL", std::nullopt);
  environment.set("LC_TIME", "de_DE.UTF-8");
  // With LC_ALL unset, LC_TIME picks German, so the time is written the German way but in UTC:
  // 23:31 on the 13th.
  EXPECT_EQ(DateFormat::formatForUser(kWhen, Style::kShort, Style::kShort, "UTC"),
            "13.02.09, 23:31");
}

TEST(DateFormatTest, FixedPatternIsLocalTimeToTheSecond) {
  // Kolkata is UTC+5:30, so 23:31:30 UTC becomes 05:01:30 on the next day.
  EXPECT_EQ(DateFormat::formatPattern(kWhen, DateFormat::kFixedPattern, "Asia/Kolkata"),
            "2009-02-14 05:01:30");

  // Without a zone: the same local time the C library computes.
  std::time_t seconds = 1234567890;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
  // Without a zone the expected text comes from localtime_r and strftime with the same layout, so
  // the check holds in whatever zone the machine is set to.
  EXPECT_EQ(DateFormat::formatPattern(kWhen), expected);
}

}  // namespace
