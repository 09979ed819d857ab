/*
 * Implements bodies as a length, a piece count and a piece function, with three factories: padded
 * serves repeated pattern bytes from one shared precomputed run, counted measures its pieces once
 * up front, and file reads a descriptor with pread on demand. attach hands the body to httplib as
 * a content provider with the announced length. Each provider call makes the next piece, and the
 * reply is ended early when the pieces run out, overshoot the length, or the last piece is empty.
 */
#include "StreamedBody.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace vn::service {
namespace {

// Ceiling division: 0 bytes give 0 pieces, 65536 give 1, and 65537 give 2.
std::uint64_t piecesFor(std::uint64_t bytes) {
  return (bytes + StreamedBody::kPieceBytes - 1) / StreamedBody::kPieceBytes;
}

// An open file shared by the pieces that read it; closed with the last one.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  const int fd;
};

}  // namespace

StreamedBody::StreamedBody(std::uint64_t length, std::uint64_t count, Piece piece)
    : mLength(length), mCount(count), mPiece(std::move(piece)) {}

StreamedBody StreamedBody::padded(std::string head, std::string pattern, std::uint64_t fillBytes,
                                  std::string tail) {
  // One piece's worth of the pattern, plus a pattern's length so a piece can
  // start anywhere in it.
  auto run = std::make_shared<std::string>();
  while (run->size() < kPieceBytes + pattern.size()) *run += pattern;
  const std::uint64_t fillPieces = piecesFor(fillBytes);
  const std::uint64_t length = head.size() + fillBytes + tail.size();
  // Piece 0 is the head, pieces 1..fillPieces are the fill, and the last is the tail; with no fill
  // there are two pieces.
  return StreamedBody(length, fillPieces + 2,
                      [head = std::move(head), tail = std::move(tail), run, fillPieces, fillBytes,
                       patternBytes = pattern.size()](std::uint64_t index, std::string& out) {
                        if (index == 0) {
                          out += head;
                        } else if (index > fillPieces) {
                          out += tail;
                        } else {
                          // With fillBytes 100000 there are 2 fill pieces: piece 1 copies 65536
                          // bytes from offset 0, and piece 2 copies the remaining 34464.
                          const std::uint64_t offset = (index - 1) * kPieceBytes;
                          const auto bytes = static_cast<std::size_t>(
                              std::min<std::uint64_t>(kPieceBytes, fillBytes - offset));
                          out.append(*run, offset % patternBytes, bytes);
                        }
                      });
}

// Every piece is made here once and again when sent, so the piece function must give the same
// bytes each time it is called.
StreamedBody StreamedBody::counted(std::uint64_t count, Piece piece) {
  std::uint64_t length = 0;
  std::string scratch;
  for (std::uint64_t i = 0; i < count; ++i) {
    scratch.clear();
    piece(i, scratch);
    length += scratch.size();
  }
  return StreamedBody(length, count, std::move(piece));
}

std::optional<StreamedBody> StreamedBody::file(const std::filesystem::path& path) {
  // O_NOFOLLOW refuses a path whose last component is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // The descriptor is owned before fstat, so the early return below still closes it.
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The length is fixed at the size seen when the file was opened; bytes added later are never
  // read.
  return StreamedBody(size, piecesFor(size), [file, size](std::uint64_t index, std::string& out) {
    const std::uint64_t offset = index * kPieceBytes;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size - offset));
    const std::size_t start = out.size();
    out.resize(start + want);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n =
          ::pread(file->fd, out.data() + start + got, want - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file shrank or cannot be read: the piece comes up short
      got += static_cast<std::size_t>(n);
    }
    out.resize(start + got);
  });
}

std::string StreamedBody::text() const {
  std::string out;
  for (std::uint64_t i = 0; i < mCount; ++i) mPiece(i, out);
  return out;
}

void StreamedBody::attach(httplib::Response& res, const std::string& contentType) const {
  // Sending keeps its own copy of the body, so the provider can keep running after this object and
  // the handler are gone.
  struct Sending {
    explicit Sending(const StreamedBody& b) : body(b) {}
    StreamedBody body;
    std::uint64_t next = 0;
    std::uint64_t sent = 0;
    std::string piece;
  };
  auto state = std::make_shared<Sending>(*this);
  res.set_content_provider(static_cast<std::size_t>(mLength), contentType,
                           [state](std::size_t, std::size_t, httplib::DataSink& sink) {
                             Sending& s = *state;
                             // Returning false ends the reply where it is and the connection with
                             // it.
                             if (s.next >= s.body.mCount) return false;  // the pieces ran out early
                             s.piece.clear();
                             s.body.mPiece(s.next++, s.piece);
                             // A piece longer than the bytes still owed would break the announced
                             // Content-Length.
                             if (s.piece.size() > s.body.mLength - s.sent)
                               return false;  // longer than announced
                             // An empty last piece leaves nothing more to send, so the reply is
                             // ended here rather than the provider being called again.
                             if (s.piece.empty() && s.next >= s.body.mCount) return false;
                             s.sent += s.piece.size();
                             // A failed write returns false, which ends the reply.
                             return sink.write(s.piece.data(), s.piece.size());
                           });
}

}  // namespace vn::service
