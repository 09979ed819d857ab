/*
 * Keeps the photo catalogue behind iDb, and each method holds the database mutex for its whole
 * run. commit() looks up or creates the album, rejects duplicates and quota overruns, inserts the
 * row and only then calls placeFile; it commits the transaction only when the file is in place.
 * The other methods are single reads by account, album, checksum or key, plus a tab-separated
 * rendering of stored photos.
 */
#include "Photos.h"

#include "Text.h"

namespace vn::service {

int Photos::locate(std::int64_t accountId, std::string_view album, std::uint32_t crc,
                   std::int32_t size32) {
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "SELECT MAX(al.name = ?2) FROM photos p JOIN albums al ON al.id = p.album_id"
      " WHERE al.owner_id = ?1 AND p.crc = ?3 AND p.size32 = ?4");
  q.bind(1, accountId).bind(2, album).bind(3, std::int64_t{crc}).bind(4, std::int64_t{size32});
  // Takes the MAX over the matches of whether the album name equals the given one. It is NULL when
  // no photo of the account has this crc and size32 (answer 0), 1 when one is in that album
  // (answer 1), and 0 when all are in other albums (answer 2).
  if (!q.step() || q.isNull(0)) return 0;
  return q.integer(0) == 1 ? 1 : 2;
}

std::uint64_t Photos::usedBytes(std::int64_t accountId) {
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "SELECT COALESCE(SUM(p.size), 0) FROM photos p JOIN albums al ON al.id = p.album_id"
      " WHERE al.owner_id = ?1");
  q.bind(1, accountId);
  // COALESCE makes an account without photos sum to 0 rather than NULL.
  q.step();
  return static_cast<std::uint64_t>(q.integer(0));
}

CommitResult Photos::commit(std::int64_t accountId, std::string_view album, bool createAlbum,
                            const PhotoRecord& photo, std::uint64_t quota, std::string_view fileKey,
                            const std::function<bool()>& placeFile) {
  std::lock_guard lock(iDb->mutex());
  Transaction tx(*iDb);
  std::int64_t albumId = 0;
  {
    auto q = iDb->query("SELECT id FROM albums WHERE owner_id = ?1 AND name = ?2");
    q.bind(1, accountId).bind(2, album);
    if (q.step()) albumId = q.integer(0);
  }
  // A new album gets mobile set to 1; without createAlbum an unknown album name returns before
  // anything is committed.
  if (albumId == 0) {
    if (!createAlbum) return CommitResult::kNoSuchAlbum;
    auto q = iDb->query("INSERT INTO albums(owner_id, name, mobile) VALUES(?1, ?2, 1)");
    q.bind(1, accountId).bind(2, album);
    q.run();
    albumId = iDb->lastInsertId();
  }
  {
    // The duplicate check compares the full size within this album, whereas locate() and keyFor()
    // match on size32 across the whole account.
    auto q = iDb->query("SELECT 1 FROM photos WHERE album_id = ?1 AND crc = ?2 AND size = ?3");
    q.bind(1, albumId).bind(2, std::int64_t{photo.crc});
    q.bind(3, static_cast<std::int64_t>(photo.size));
    if (q.step()) return CommitResult::kAlreadyStored;
  }
  if (quota > 0) {
    auto q = iDb->query(
        "SELECT COALESCE(SUM(p.size), 0) FROM photos p JOIN albums al ON al.id = p.album_id"
        " WHERE al.owner_id = ?1");
    q.bind(1, accountId);
    q.step();
    auto used = static_cast<std::uint64_t>(q.integer(0));
    // The test is ordered so the unsigned subtraction cannot wrap. With quota 100 and used 90, a
    // 20-byte photo gives 20 > 10 and is refused; a quota of 0 skips the check.
    if (used > quota || photo.size > quota - used) return CommitResult::kQuotaExceeded;
  }
  {
    auto q = iDb->query(
        "INSERT INTO photos(album_id, caption, client_file_name, client_path, machine, date_text,"
        " crc, size, size32, file_key) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    q.bind(1, albumId).bind(2, photo.caption).bind(3, photo.clientFileName);
    q.bind(4, photo.clientPath).bind(5, photo.machine).bind(6, photo.dateText);
    q.bind(7, std::int64_t{photo.crc}).bind(8, static_cast<std::int64_t>(photo.size));
    q.bind(9, std::int64_t{size32(photo.size)}).bind(10, fileKey);
    q.run();
  }
  // The file is placed only after the row is inserted, inside the transaction; when placing fails
  // the function returns before tx.commit(), so the row is not committed.
  if (!placeFile()) return CommitResult::kFileFailed;
  tx.commit();
  return CommitResult::kStored;
}

std::optional<std::string> Photos::keyFor(std::int64_t accountId, std::uint32_t crc,
                                          std::int32_t size32) {
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "SELECT p.file_key FROM photos p JOIN albums al ON al.id = p.album_id"
      " WHERE al.owner_id = ?1 AND p.crc = ?2 AND p.size32 = ?3 ORDER BY p.id LIMIT 1");
  q.bind(1, accountId).bind(2, std::int64_t{crc}).bind(3, std::int64_t{size32});
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

bool Photos::exists(std::string_view fileKey) {
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query("SELECT 1 FROM photos WHERE file_key = ?1");
  q.bind(1, fileKey);
  return q.step();
}

std::int64_t Photos::countInAlbum(std::int64_t accountId, std::string_view album) {
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "SELECT COUNT(*) FROM photos p JOIN albums al ON al.id = p.album_id"
      " WHERE al.owner_id = ?1 AND al.name = ?2");
  q.bind(1, accountId).bind(2, album);
  q.step();
  return q.integer(0);
}

std::vector<StoredPhoto> Photos::storedIn(std::int64_t accountId) {
  std::vector<StoredPhoto> out;
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "SELECT al.name, p.client_file_name, p.size, p.crc, p.file_key FROM photos p"
      " JOIN albums al ON al.id = p.album_id WHERE al.owner_id = ?1 ORDER BY al.name, p.id");
  q.bind(1, accountId);
  while (q.step()) {
    out.push_back({q.text(0), q.text(1), static_cast<std::uint64_t>(q.integer(2)),
                   static_cast<std::uint32_t>(q.integer(3)), q.text(4)});
  }
  return out;
}

std::string Photos::table(const std::vector<StoredPhoto>& photos) {
  std::string out;
  for (const auto& p : photos) {
    out += escapeField(p.album) + '\t' + escapeField(p.fileName) + '\t' + std::to_string(p.size) +
           '\t' + std::to_string(p.crc) + '\t' + p.key + '\n';
  }
  return out;
}

}  // namespace vn::service
