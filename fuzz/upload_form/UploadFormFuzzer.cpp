// The upload form as the plug-in builds it for one photo
// (CUploadFileCommand::formBody and headersFor), read back by the HTTP
// library's multipart parser the way the service reads an upload: the server
// processes the request and its handler reads the parts through a content
// reader with a part-header and a part-data callback. The request arrives in
// pieces of a size the input chooses, so part boundaries fall anywhere in a
// read; like the service's connections, a read gathers at least
// HttpConnection::kLeastRead bytes.
//
// Every text field and the file's bytes must come back as they were sent, in
// order, and the file part's filename as the plug-in writes it into the part
// header (with '"', CR and LF as %22, %0D and %0A). Only a form whose values
// or file hold the delimiter line itself (CR LF, "--", the boundary) cannot
// be read back by any parser; such an input is read, not compared.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "CMediaItem.h"
#include "CUploadFileCommand.h"
#include "HttpConnection.h"

namespace {

constexpr const char* kPath = "/vistuno-mobile/latest/ws/fh.upload.php";

struct Part {
  std::string name;
  std::string filename;
  std::string content;
  bool operator==(const Part&) const = default;
};

// A request served from memory in pieces of `piece` bytes, gathered as the
// service's connections gather them; what the server writes back is kept.
class MemoryStream final : public httplib::Stream {
 public:
  MemoryStream(const std::string& request, std::size_t piece)
      : mRequest(request), mPiece(std::max(piece, vn::service::HttpConnection::kLeastRead)) {}

  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, std::size_t size) override {
    const std::size_t n = std::min({size, mPiece, mRequest.size() - mOffset});
    std::copy_n(mRequest.data() + mOffset, n, ptr);
    mOffset += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    mReply.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 8080;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

  const std::string& reply() const { return mReply; }

 private:
  const std::string& mRequest;
  std::size_t mPiece;
  std::size_t mOffset = 0;
  std::string mReply;
};

// The server with the upload endpoint's way of reading a form: every part's
// header and bytes as they arrive.
class FormServer : public httplib::Server {
 public:
  FormServer() {
    Post(kPath, [this](const httplib::Request&, httplib::Response& res,
                       const httplib::ContentReader& reader) {
      mParts.clear();
      mRead = reader(
          [this](const httplib::MultipartFormData& part) {
            mParts.push_back({part.name, part.filename, {}});
            return true;
          },
          [this](const char* data, std::size_t length) {
            if (mParts.empty()) std::abort();  // bytes before any part header
            mParts.back().content.append(data, length);
            return true;
          });
      res.set_content("0", "text/plain");
    });
  }

  // Serves one request; false when the server could not read it.
  bool serve(MemoryStream& stream) {
    bool closed = false;
    mRead = false;
    return process_request(stream, true, closed, nullptr) && mRead;
  }
  const std::vector<Part>& parts() const { return mParts; }

 private:
  std::vector<Part> mParts;
  bool mRead = false;
};

// A file the media item points at, rewritten for every input.
const std::string& photoPath(const std::string& bytes) {
  static const int fd = memfd_create("upload-form-photo", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  return path;
}

std::optional<std::string> optionalText(FuzzedDataProvider& in, std::size_t maxLength) {
  if (in.ConsumeBool()) return std::nullopt;
  return in.ConsumeRandomLengthString(maxLength);
}

// Reports what came back against what was sent, then stops the run.
[[noreturn]] void mismatch(bool read, const std::vector<Part>& sent, const std::vector<Part>& got,
                           const std::string& reply) {
  auto show = [](const char* what, const std::vector<Part>& parts) {
    std::fprintf(stderr, "%s: %zu parts\n", what, parts.size());
    for (const auto& p : parts)
      std::fprintf(stderr, "  [%s] filename [%s] %zu bytes\n", p.name.c_str(), p.filename.c_str(),
                   p.content.size());
  };
  std::fprintf(stderr, "form read: %s\nreply: %.200s\n", read ? "yes" : "no", reply.c_str());
  show("sent", sent);
  show("read back", got);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto piece = in.ConsumeIntegralInRange<std::size_t>(1, 8192);
  const auto crc = in.ConsumeIntegral<std::uint32_t>();
  const auto photoSize = in.ConsumeIntegral<std::uint64_t>();
  const auto token = optionalText(in, 4096);
  const auto caption = optionalText(in, 4096);
  // A file name: at most 255 bytes, as every file system allows.
  const auto clientFileName = optionalText(in, 255);
  const auto folder = optionalText(in, 4096);
  const auto date = optionalText(in, 64);
  const std::string photo = in.ConsumeRemainingBytesAsString();

  const std::string& path = photoPath(photo);
  CMediaItem item;
  item.setOriginalFilename(path);
  item.setOriginalSize(photoSize);
  item.setCrc(crc);
  item.setCaption(caption);
  item.setClientFilename(clientFileName);
  item.setFoldername(folder);
  item.setDateString(date);

  const auto body = CUploadFileCommand::formBody(token, item);
  if (!body) std::abort();  // the file is there to read
  std::string request = "POST " + std::string(kPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : CUploadFileCommand::headersFor(body->size()))
    request += name + ": " + value + "\r\n";
  request += "\r\n" + *body;

  FormServer server;
  MemoryStream stream(request, piece);
  const bool read = server.serve(stream);

  const std::string fileName =
      clientFileName.value_or("").empty() ? path.substr(path.rfind('/') + 1) : *clientFileName;
  const std::string captionText = caption.value_or("");
  const std::vector<Part> sent = {
      {"Token", "", token.value_or("")},
      {"ClientPath", "", path.substr(0, path.rfind('/'))},
      {"Machine", "", "Mac"},
      {"Caption", "", captionText.substr(0, captionText.find('.'))},
      {"ClientFileName", "", fileName},
      {"FolderName", "", folder.value_or("")},
      {"ForceFolderName", "", "1"},
      {"CRC", "", std::to_string(crc)},
      {"Size", "",
       std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(photoSize)))},
      {"Date", "", date.value_or("")},
      {"File", CUploadFileCommand::dispositionText(fileName), photo},
  };
  const std::string delimiter = "\r\n--" + std::string(CUploadFileCommand::kBoundary);
  for (const auto& part : sent) {
    if (part.content.find(delimiter) != std::string::npos) return 0;
  }
  if (!read || server.parts() != sent || stream.reply().rfind("HTTP/1.1 200 ", 0) != 0)
    mismatch(read, sent, server.parts(), stream.reply());
  return 0;
}
