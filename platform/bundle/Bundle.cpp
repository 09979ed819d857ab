/*
 * Reads a plug-in bundle's JSON resource files and picks the language to read them in. Every
 * lookup goes through table(), which reads a file once, caches the result in mTables whether or
 * not it parsed, and returns a reference into that cache. The language is chosen on each call, by
 * matching preferredLanguages(), read from the environment each time, against the sorted
 * localization folders, which are listed only once.
 */
#include "bundle/Bundle.h"

#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "log/PlatformLog.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

// Resource files are small; anything larger is not one of ours.
constexpr std::uintmax_t kMaxResourceFileBytes = 1 << 20;

// "de_DE.UTF-8@euro" -> "de_DE"; "de-DE" -> "de_DE".
std::string languageOf(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  std::string language(locale);
  std::replace(language.begin(), language.end(), '-', '_');
  return language;
}

void addLocale(std::vector<std::string>& out, std::string_view locale) {
  const std::string language = languageOf(locale);
  if (language.empty()) return;
  auto add = [&out](std::string lang) {
    if (std::find(out.begin(), out.end(), lang) == out.end()) out.push_back(std::move(lang));
  };
  // The C and POSIX locales map to the development language, not to a folder named C.
  if (language == "C" || language == "POSIX") {
    add(std::string(Bundle::kDevelopmentLanguage));
    return;
  }
  add(language);
  const auto underscore = language.find('_');
  // Adds the bare language after the regional one, so "pt_BR" yields "pt_BR" then "pt"; a leading
  // underscore adds nothing, so no empty entry appears.
  if (underscore != std::string::npos && underscore > 0) add(language.substr(0, underscore));
}

// Only ASCII letters, digits, '_' and '-' pass, so an accepted name holds no path separator or dot
// and names one entry directly under its folder.
bool isPlainName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string_view list(value);
    // Only LANGUAGE is a list; the others hold one locale each. Empty entries, as in "de::fr", are
    // dropped by addLocale.
    if (std::string_view(name) != "LANGUAGE") {
      addLocale(languages, list);
      continue;
    }
    while (!list.empty()) {
      const auto colon = list.find(':');
      addLocale(languages, list.substr(0, colon));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return languages;
}

Bundle::Bundle(fs::path folder) : mPath(std::move(folder)) {}

std::shared_ptr<Bundle> Bundle::atPath(fs::path folder) {
  // Uses new because the constructor is private and std::make_shared could not reach it.
  return std::shared_ptr<Bundle>(new Bundle(std::move(folder)));
}

std::optional<fs::path> Bundle::modulePathContaining(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
    return std::nullopt;
  std::error_code ec;
  fs::path module = fs::canonical(info.dli_fname, ec);
  if (ec) {
    // The main program may be named relative to a directory we have left.
    module = fs::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
  }
  return module;
}

std::optional<fs::path> Bundle::bundleFolderOfModuleContaining(const void* address) {
  auto module = modulePathContaining(address);
  if (!module) return std::nullopt;
  fs::path folder = module->parent_path();
  std::error_code ec;
  if (!fs::is_regular_file(folder / "info.json", ec)) return std::nullopt;
  return folder;
}

const Bundle::Table& Bundle::table(const fs::path& file) const {
  auto found = mTables.find(file);
  if (found != mTables.end()) return found->second;
  // The empty entry is stored before reading, so every failure below leaves an empty table cached
  // and the file is neither read nor reported again. References into the std::map stay valid as
  // later files are added.
  Table& table = mTables[file];

  std::error_code ec;
  if (!fs::exists(file, ec)) return table;  // an absent file is simply empty
  // On error, file_size returns the largest value and the size check rejects the file; an error in
  // exists above counts as absent, with no log line.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxResourceFileBytes || ec) {
    PlatformLog::format("Bundle: {} is not a resource file; ignored", file.string());
    return table;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    PlatformLog::format("Bundle: cannot read {}; ignored", file.string());
    return table;
  }
  // With exceptions off, malformed text parses to a discarded value, which is not an object and is
  // rejected below.
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false,
                                    /*ignore_comments=*/true);
  if (!json.is_object()) {
    PlatformLog::format("Bundle: {} is not a JSON object; ignored", file.string());
    return table;
  }
  std::size_t skipped = 0;
  for (const auto& [key, value] : json.items()) {
    if (value.is_string())
      table.emplace(key, value.get<std::string>());
    else
      ++skipped;
  }
  if (skipped > 0)
    PlatformLog::format("Bundle: {}: {} value(s) that are not strings ignored", file.string(),
                        skipped);
  return table;
}

std::optional<std::string> Bundle::infoValue(std::string_view key) const {
  const Table& info = table(mPath / "info.json");
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Bundle::localizedInfoValue(std::string_view key) const {
  // The path depends on the language chosen at this call, so each language's file is cached under
  // its own key.
  const Table& info = table(mPath / "resources" / currentLanguage() / "info.json");
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  if (auto localized = localizedInfoValue(key)) return localized;
  return infoValue(key);
}

std::string Bundle::localizedString(std::string_view key, std::string_view value,
                                    std::string_view tableName) const {
  if (tableName.empty()) tableName = kDefaultTable;
  if (isPlainName(tableName)) {
    const std::string file = std::string(tableName) + ".json";
    const std::string language = currentLanguage();
    // The chosen language is tried first, then the development language; when both are "en" the
    // second lookup just hits the cache.
    for (const std::string_view lang : {std::string_view(language), kDevelopmentLanguage}) {
      const Table& strings = table(mPath / "resources" / fs::path(lang) / file);
      auto it = strings.find(key);
      if (it != strings.end()) return it->second;
    }
  }
  // Example: a missing key "Cancel" with value "" returns "Cancel"; a table name holding a slash
  // skips the files and lands here too.
  return std::string(value.empty() ? key : value);
}

std::vector<std::string> Bundle::localizations() const {
  // Listed once per bundle and sorted for the binary_search in currentLanguage(); folders added
  // later are not seen.
  if (mLocalizations) return *mLocalizations;
  std::vector<std::string> languages;
  std::error_code ec;
  for (fs::directory_iterator it(mPath / "resources", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    const std::string name = it->path().filename().string();
    if (it->is_directory(typeError) && isPlainName(name)) languages.push_back(name);
  }
  std::sort(languages.begin(), languages.end());
  mLocalizations = languages;
  return languages;
}

std::string Bundle::currentLanguage() const {
  const auto available = localizations();
  for (const auto& language : preferredLanguages()) {
    if (std::binary_search(available.begin(), available.end(), language)) return language;
  }
  return std::string(kDevelopmentLanguage);
}

}  // namespace vn
