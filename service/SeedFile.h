#pragma once
// Seed data: accounts, albums and shares created at start (--seed FILE), and
// the demo data (--demo).
//
// Format: one directive per line, fields separated by "|", white space around
// each field ignored; empty lines and lines starting with "#" are skipped.
//   account | HANDLE | EMAIL | PASSWORD [| QUOTA_BYTES]
//   album   | OWNER_HANDLE | ALBUM NAME [| mobile]
//   share   | OWNER_HANDLE | ALBUM NAME | WITH_HANDLE [| PERMISSIONS]
// Accounts come before their albums, albums before their shares. Applying a
// file again changes nothing that already exists (an existing account keeps
// its password), so the same seed can be given at every start.
// Thread: start-up only.

#include <filesystem>
#include <string>
#include <string_view>

#include "Accounts.h"

namespace vn::service {

class SeedFile {
 public:
  // The demo data: account "demo" (demo@vistuno.example, password "demo")
  // with the album "Demo Album", and account "friend" (friend@vistuno.example,
  // password "friend") who shares "Friend's Trips & Tours" with "demo".
  static constexpr std::string_view kDemo =
      "account | demo | demo@vistuno.example | demo\n"
      "album | demo | Demo Album\n"
      "account | friend | friend@vistuno.example | friend\n"
      "album | friend | Friend's Trips & Tours\n"
      "share | friend | Friend's Trips & Tours | demo | 1\n";

  // Applies seed text; answers "" or the first problem with its line number.
  static std::string apply(std::string_view text, Accounts& accounts);
  static std::string applyFile(const std::filesystem::path& file, Accounts& accounts);
};

}  // namespace vn::service
