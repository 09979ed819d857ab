#pragma once
// The user's folders and the few file operations the plug-in needs of the
// platform: the Documents folder, the data folder, a private temporary folder,
// folder creation and removal, file attributes, and unique names.
//
// Every operation is a static function that never throws. A failure is
// reported as an empty result plus a std::error_code (its category is the
// domain, value() the code, message() the text); on success the error code is
// cleared. Paths are file-system paths (UTF-8 bytes on Linux).
// Thread: any; the functions keep no state. They read the environment, so a
// caller (for example a test) that changes HOME, XDG_* or TMPDIR sees the
// change on the next call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vn {

class UserDirectories {
 public:
  using Clock = std::chrono::system_clock;

  // The user's home folder: $HOME when it is set and absolute, otherwise the
  // home folder of the password database entry. Empty with `error` set when
  // neither is known. Not checked for existence.
  static std::filesystem::path homeDirectory(std::error_code& error);

  // The user's Documents folder, created (with parents) when it is missing.
  // Candidates, first usable one wins:
  //   1. XDG_DOCUMENTS_DIR from the environment;
  //   2. XDG_DOCUMENTS_DIR in $XDG_CONFIG_HOME/user-dirs.dirs
  //      (XDG_CONFIG_HOME defaults to ~/.config);
  //   3. ~/Documents;
  //   4. the home folder itself.
  // A value of 1 or 2 may start with "$HOME"; relative values are ignored.
  // A candidate is usable when it is a folder or can be created as one.
  // Returns an empty path with `error` set when none is usable.
  static std::filesystem::path documentsDirectory(std::error_code& error);

  // The user's data folder: $XDG_DATA_HOME when it is set and absolute,
  // otherwise ~/.local/share. Not created; use createFolder() for that.
  static std::filesystem::path dataDirectory(std::error_code& error);

  // A temporary folder that only this user can enter: "vistuno-<uid>" under
  // $TMPDIR (when set and absolute) or /tmp, with mode 0700. Created when
  // missing; an existing one is accepted only when it is a real folder (not a
  // symbolic link) owned by this user, and its mode is then set to 0700.
  static std::filesystem::path privateTemporaryDirectory(std::error_code& error);

  // Creates `folder` and any missing parents. True when the folder exists
  // afterwards (also when it existed before).
  static bool createFolder(const std::filesystem::path& folder, std::error_code& error);

  // Removes `folder` and everything below it. Symbolic links inside are
  // removed as links; their targets are left alone. A missing folder counts
  // as removed (true).
  static bool removeFolderTree(const std::filesystem::path& folder, std::error_code& error);

  struct FileAttributes {
    std::uint64_t size = 0;  // in bytes
    bool isDirectory = false;
    Clock::time_point modified;
    // The birth time, when the file system records one; none otherwise.
    std::optional<Clock::time_point> born;

    // The creation date as callers want it: the birth time, or the
    // modification time where the file system has no birth time.
    Clock::time_point creationDate() const { return born.value_or(modified); }
  };

  // Attributes of the file or folder at `path` (symbolic links followed).
  static std::optional<FileAttributes> fileAttributes(const std::filesystem::path& path,
                                                      std::error_code& error);

  // Size in bytes of the regular file at `path`; none (with `error` set) for
  // a missing file or a folder.
  static std::optional<std::uint64_t> fileSize(const std::filesystem::path& path,
                                               std::error_code& error);

  // Replaces `file` by one holding `bytes`, or leaves it as it was: the bytes
  // go to a new file in the same folder (permissions 0666 less the umask),
  // which is then renamed over `file`. False, with `error` set and no file
  // left behind, when anything fails.
  static bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                  std::error_code& error);

  // A fresh random (version 4) UUID as 36 upper-case characters,
  // "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX", for unique file names.
  static std::string uuidName();
};

}  // namespace vn
