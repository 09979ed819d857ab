#pragma once
// The photo catalogue: which photo (checksum, size, names, date) lies in which
// album, under which stored-file key.
//
// Thread: any; every operation takes the database mutex for its own length.
// *db must outlive the Photos. Store failures throw StoreError.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"

namespace vn::service {

struct PhotoRecord {
  std::string caption;
  std::string clientFileName;
  std::string clientPath;
  std::string machine;
  std::string dateText;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// A photo as the store holds it, for listings.
struct StoredPhoto {
  std::string album;
  std::string fileName;  // the client's file name
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::string key;  // the stored-file key
};

enum class CommitResult {
  kStored,         // catalogued; the file was placed
  kAlreadyStored,  // the album already holds a photo with this checksum and size
  kNoSuchAlbum,    // the album is missing and was not to be created
  kQuotaExceeded,  // the account's storage cannot take the photo
  kFileFailed,     // placing the file failed; nothing catalogued
};

class Photos {
 public:
  explicit Photos(Database* db) : iDb(db) {}

  // The low 32 bits of a size read as signed: how clients send sizes.
  static std::int32_t size32(std::uint64_t size) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
  }

  // 1 when a photo with this checksum and size lies in the account's album
  // `album`, 2 when it lies in another album of the account, 0 otherwise.
  int locate(std::int64_t accountId, std::string_view album, std::uint32_t crc,
             std::int32_t size32);

  // Bytes of all photos in the account's albums.
  std::uint64_t usedBytes(std::int64_t accountId);

  // Catalogues a photo in the account's album `album` (created first when
  // missing and `createAlbum`), checking duplicates and the quota (0: none)
  // in the same transaction. `placeFile` moves the received bytes into place
  // under `fileKey`; it runs inside the transaction, which is rolled back when
  // it answers false.
  CommitResult commit(std::int64_t accountId, std::string_view album, bool createAlbum,
                      const PhotoRecord& photo, std::uint64_t quota, std::string_view fileKey,
                      const std::function<bool()>& placeFile);

  // The stored-file key of the account's photo with this checksum and size
  // (the earliest stored, when there are several).
  std::optional<std::string> keyFor(std::int64_t accountId, std::uint32_t crc, std::int32_t size32);

  // True when a photo is catalogued under `fileKey`.
  bool exists(std::string_view fileKey);

  // Photos in the account's album `album`.
  std::int64_t countInAlbum(std::int64_t accountId, std::string_view album);

  // Every photo in the account's own albums, by album name (byte order) and
  // then in the order they were stored.
  std::vector<StoredPhoto> storedIn(std::int64_t accountId);
  // The same as a table: one line per photo,
  //   ALBUM TAB FILENAME TAB SIZE TAB CRC TAB KEY
  // with the names escaped (escapeField in Text.h) so that no name can break
  // a line or a field, SIZE in bytes and CRC as unsigned decimals.
  static std::string table(const std::vector<StoredPhoto>& photos);

 private:
  Database* iDb;
};

}  // namespace vn::service
