#pragma once
// The credential store as a private file, for systems without a Secret
// Service: "credentials.json" in the folder "VistunoExporter" under the user's
// data folder ($XDG_DATA_HOME, else ~/.local/share).
//
// Protection: the folder is made with mode 0700 and the file with 0600; a
// folder or file found with wider permissions is still used, set back to
// 0700 / 0600, and a line goes to the platform log. The file must be a regular
// file owned by this user: a symbolic link, a folder or anything else in its
// place is refused, for reading and writing alike.
//
// Durability: every change writes the whole file to a temporary file in the
// same folder, flushes it to disk and renames it over the old one, so a crash
// leaves either the old or the new file, never a mix. Changes take an
// exclusive lock on the folder, so two processes do not lose each other's
// items.
//
// A file that cannot be read as credentials (truncated, not JSON, unknown
// version, a bad field) makes every operation fail with kCorrupt and is never
// written over; the platform log names it so the user can remove it.
//
// Secrets in memory: every copy of a secret or of its hex digits that the
// store makes (the file's text, the parsed document, the items read, the
// text written) is overwritten before its memory is given back, also when an
// operation fails halfway (a file found unusable after some items were read).
// The JSON library's lexer keeps a scratch copy of the last tokens it read
// that the store cannot reach; it may hold hex digits of a secret.
//
// Format (one JSON object; values as UTF-8 text, the secret as hex digits
// because it may be any bytes):
//   {"format": "vistuno-credentials", "version": 1,
//    "items": [{"id": 1, "label": "...", "description": "...",
//               "service": "...", "account": "...", "secret": "68656c6c6f"}]}
// Items keep their order of creation; "id" tells them apart.
//
// Thread: the plug-in's thread.

#include <filesystem>
#include <functional>
#include <optional>

#include "keychain/CredentialStore.h"

namespace vn {

class FileCredentialStore : public CredentialStore {
 public:
  // The store kept in `file`. An empty path gives a store whose every
  // operation fails with kUnavailable.
  explicit FileCredentialStore(std::filesystem::path file);

  // <data folder>/VistunoExporter/credentials.json; none when the user has no
  // data folder ($XDG_DATA_HOME unset or relative, and no home folder).
  static std::optional<std::filesystem::path> defaultPath();

  const std::filesystem::path& path() const { return mFile; }

  std::string describe() const override;
  CredentialStatus createSearch(const CredentialIdentity& identity,
                                std::unique_ptr<Search>& search) override;
  CredentialStatus copyNext(Search& search, std::unique_ptr<Item>& item) override;
  CredentialStatus copyContent(Item& item, CredentialContent& content) override;
  CredentialStatus deleteItem(Item& item) override;
  CredentialStatus createItem(const CredentialIdentity& identity, std::string_view account,
                              std::string_view secret) override;

 private:
  class RecordList;  // the items of the file, wiped when the list goes
  class FileSearch;
  class FileItem;
  class FolderLock;

  // Makes sure the folder exists with mode 0700 (when `create`).
  CredentialStatus prepareFolder(bool create) const;
  // Reads every item; a missing file is an empty store.
  CredentialStatus load(RecordList& records) const;
  // Replaces the file atomically with `records`.
  CredentialStatus save(const RecordList& records) const;
  // One change to the file: locks the folder, reads every item, lets
  // `change` alter the list and, when it answers success, writes the list
  // back atomically. The first failure is the answer.
  CredentialStatus update(const std::function<CredentialStatus(RecordList&)>& change) const;

  std::filesystem::path mFile;
};

}  // namespace vn
