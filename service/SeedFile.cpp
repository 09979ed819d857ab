/*
 * Applies seed text to Accounts line by line. apply cuts the text into lines, skips blank and
 * comment lines, and splits the rest on "|" into trimmed fields; applyLine then maps each
 * directive onto an ensure call of Accounts. The first problem stops the run and is reported with
 * its line number, and the lines before it have already been applied.
 */
#include "SeedFile.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "Text.h"

namespace vn::service {
namespace {

// Empty fields are kept: "a | | b" gives "a", "" and "b", so the field counts in applyLine see
// them.
std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    auto bar = line.find('|');
    fields.emplace_back(trim(line.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
  }
  return fields;
}

// Answers "" on success or a problem text; f is never empty, because split always yields at least
// one field.
std::string applyLine(const std::vector<std::string>& f, Accounts& accounts) {
  const std::string& kind = f[0];
  if (kind == "account") {
    if (f.size() < 4 || f.size() > 5)
      return "expected: account | handle | email | password [| quota]";
    std::optional<std::int64_t> quota;
    if (f.size() == 5) {
      quota = parseInt64(f[4]);
      if (!quota || *quota < 0) return "invalid quota: " + f[4];
    }
    accounts.ensureAccount(f[1], f[2], f[3], quota);
    return {};
  }
  if (kind == "album") {
    if (f.size() < 3 || f.size() > 4) return "expected: album | owner | name [| mobile]";
    auto owner = accounts.accountIdForHandle(f[1]);
    if (!owner) return "unknown account: " + f[1];
    // A fourth field marks the album as mobile; any word other than "mobile" there is refused.
    if (f.size() == 4 && f[3] != "mobile") return "expected \"mobile\" or nothing: " + f[3];
    accounts.ensureAlbum(*owner, f[2], f.size() == 4);
    return {};
  }
  if (kind == "share") {
    if (f.size() < 4 || f.size() > 5) {
      return "expected: share | owner | album | with [| permissions]";
    }
    auto owner = accounts.accountIdForHandle(f[1]);
    if (!owner) return "unknown account: " + f[1];
    auto album = accounts.albumId(*owner, f[2]);
    if (!album) return "unknown album: " + f[2];
    auto with = accounts.accountIdForHandle(f[3]);
    if (!with) return "unknown account: " + f[3];
    // Without a fifth field the share gets view permission; a given value must lie between 0 and
    // 0xFFFFFFFF.
    std::optional<std::int64_t> permissions = Accounts::kViewPermission;
    if (f.size() == 5) permissions = parseInt64(f[4]);
    if (!permissions || *permissions < 0 || *permissions > 0xFFFFFFFFLL) {
      return "invalid permissions: " + f[4];
    }
    accounts.ensureShare(*album, *with, *permissions);
    return {};
  }
  return "unknown directive: " + kind;
}

}  // namespace

std::string SeedFile::apply(std::string_view text, Accounts& accounts) {
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    // Counted before the skip, so the number matches the file's own lines, comments and blank
    // lines included.
    ++lineNumber;
    std::string_view content = trim(line);
    if (content.empty() || content[0] == '#') continue;
    std::string problem;
    if (!isValidUtf8(content)) {
      problem = "not UTF-8";
    } else {
      try {
        problem = applyLine(split(content), accounts);
      } catch (const StoreError& failure) {
        problem = failure.what();
      }
    }
    if (!problem.empty()) return "line " + std::to_string(lineNumber) + ": " + problem;
  }
  return {};
}

std::string SeedFile::applyFile(const std::filesystem::path& file, Accounts& accounts) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot read " + file.string();
  std::ostringstream text;
  text << in.rdbuf();
  std::string problem = apply(text.str(), accounts);
  return problem.empty() ? problem : file.string() + ": " + problem;
}

}  // namespace vn::service
