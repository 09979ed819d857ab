#pragma once
// A reply body made piece by piece while it is sent, so that a body of any
// size costs the memory of one piece: fault replies of hundreds of megabytes,
// an album document with a great many folders, a stored photo.
//
// The body is `count` pieces made in order by piece(i, out), which appends
// piece i to `out`; its length is known before the first byte goes out and
// is sent as Content-Length. Pieces that do not add up to that length (a
// file that shrank while it was read, say) cut the connection where they
// stop agreeing, so a client never takes a wrong body for a whole one.
// Thread: the pieces are made on the worker thread that sends the reply,
// after the handler has returned: a piece function must own (capture by
// value) everything it reads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

namespace vn::service {

class StreamedBody {
 public:
  using Piece = std::function<void(std::uint64_t index, std::string& out)>;
  // The largest piece the factories below make.
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  // REQUIRES: the pieces add up to `length`.
  StreamedBody(std::uint64_t length, std::uint64_t count, Piece piece);

  // `head`, then `fillBytes` bytes of `pattern` repeated (cut where the
  // count ends), then `tail`. REQUIRES: pattern is not empty.
  static StreamedBody padded(std::string head, std::string pattern, std::uint64_t fillBytes,
                             std::string tail);
  // Pieces whose total length is not known beforehand: it is counted by
  // making every piece once without keeping it.
  static StreamedBody counted(std::uint64_t count, Piece piece);
  // The bytes of the file at `path`, read as they are sent; none when it
  // cannot be opened as a regular file.
  static std::optional<StreamedBody> file(const std::filesystem::path& path);

  std::uint64_t length() const { return mLength; }
  // The whole body at once (for tests and small bodies).
  std::string text() const;

  // Makes this the body of `res`.
  void attach(httplib::Response& res, const std::string& contentType) const;

 private:
  std::uint64_t mLength;
  std::uint64_t mCount;
  Piece mPiece;
};

}  // namespace vn::service
