#pragma once
// A plug-in bundle: one folder holding the loadable module and its resources.
//
//   <bundle>/info.json                      plain information values
//   <bundle>/<name>.so                      the loadable module
//   <bundle>/resources/<lang>/info.json     localized information values (optional)
//   <bundle>/resources/<lang>/<table>.json  localized texts; the default table is "strings"
//
// Every file is one JSON object whose members map a key to a string (comments
// allowed). <lang> is a language code as in the environment ("en", "de",
// "pt_BR"). A missing, unreadable or malformed file counts as empty and is
// reported once to the platform log; nothing here throws.
//
// The language of a lookup follows the environment at the time of the lookup
// (see preferredLanguages), so a change of LANGUAGE takes effect at once.
// Files are read on first use and kept.
// Thread: the run loop's thread (the file cache is not guarded).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn {

// The languages the user asks for, most wanted first: the entries of LANGUAGE
// (a colon-separated list), then LC_ALL, LC_MESSAGES and LANG, each reduced to
// its language ("de_DE.UTF-8@euro" gives "de_DE" and then "de"). "C" and
// "POSIX" stand for English. Unset and empty variables are skipped.
std::vector<std::string> preferredLanguages();

class Bundle {
 public:
  // The language used when none of the preferred ones is in the bundle.
  static constexpr std::string_view kDevelopmentLanguage = "en";
  static constexpr std::string_view kDefaultTable = "strings";

  // The bundle at `folder`. Never null: a folder that does not exist gives a
  // bundle without values, whose texts are their keys.
  static std::shared_ptr<Bundle> atPath(std::filesystem::path folder);

  // The file of the loaded module (shared object or executable) that contains
  // `address`, resolved to a canonical path; none when no module holds it.
  static std::optional<std::filesystem::path> modulePathContaining(const void* address);
  // The folder of that module when it is a bundle (holds an info.json); none
  // otherwise, for example for a program that linked the code statically.
  static std::optional<std::filesystem::path> bundleFolderOfModuleContaining(const void* address);

  const std::filesystem::path& path() const { return mPath; }

  // Plain information value, from <bundle>/info.json.
  std::optional<std::string> infoValue(std::string_view key) const;
  // Localized information value, for the language chosen now.
  std::optional<std::string> localizedInfoValue(std::string_view key) const;
  // The localized value when the localized information has the key, otherwise
  // the plain value; none when neither has it.
  std::optional<std::string> objectForInfoDictionaryKey(std::string_view key) const;

  // The text of `key` in `table` ("" for the default table) of the language
  // chosen now; when that language lacks the key, the development language's
  // text; when neither has it, `value` if it is not empty, else the key itself.
  std::string localizedString(std::string_view key, std::string_view value = "",
                              std::string_view table = "") const;

  // Language folders present under resources/, sorted.
  std::vector<std::string> localizations() const;
  // The first preferred language that the bundle has, else the development
  // language.
  std::string currentLanguage() const;

 private:
  using Table = std::map<std::string, std::string, std::less<>>;

  explicit Bundle(std::filesystem::path folder);
  const Table& table(const std::filesystem::path& file) const;

  std::filesystem::path mPath;
  mutable std::map<std::filesystem::path, Table> mTables;
  mutable std::optional<std::vector<std::string>> mLocalizations;
};

}  // namespace vn
