// The upload form of CUploadFileCommand: the body and the header fields of
// one photo's post. Kept apart from the command so that it can be built and
// checked without the command machinery.

#include <new>

#include "CFileChunkReader.h"
#include "CUploadFileCommand.h"

namespace {

// A lone "/" is kept, so the root never becomes an empty path; "/a/b//" becomes "/a/b".
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// "/a/b/c.jpg" -> "c.jpg"; "/" stays "/".
std::string lastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const auto slash = path.rfind('/');
  // A path with no slash is already a file name and is returned whole, so "c.jpg" stays "c.jpg"
  // and "" stays "".
  if (path == "/" || slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

// "/a/b/c.jpg" -> "/a/b"; "/c.jpg" -> "/"; "c.jpg" -> "".
std::string deletingLastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const auto slash = path.rfind('/');
  if (path == "/") return "/";
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  // Slashes in front of the last component are trimmed as well: "/a//c.jpg" gives "/a".
  return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

// Each field becomes one part: "--" and the boundary, a Content-Disposition line with the escaped
// name, an empty line, the value unescaped, then CR LF.
void addField(std::string& head, std::string_view name, std::string_view value) {
  head += "--";
  head += CUploadFileCommand::kBoundary;
  head += "\r\nContent-Disposition: form-data; name=\"";
  head += CUploadFileCommand::dispositionText(name);
  head += "\"\r\n\r\n";
  head += value;
  head += "\r\n";
}

}  // namespace

// Only the three characters that could end the quoted parameter or the header line are escaped;
// everything else, percent signs included, passes through unchanged. For example, a"b becomes
// a%22b.
std::string CUploadFileCommand::dispositionText(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (char c : name) {
    if (c == '"')
      text += "%22";
    else if (c == '\r')
      text += "%0D";
    else if (c == '\n')
      text += "%0A";
    else
      text += c;
  }
  return text;
}

std::string CUploadFileCommand::formHead(const std::optional<std::string>& token,
                                         const CMediaItem& item) {
  const std::string path = item.originalFilename().value_or("");
  const std::string caption = item.caption().value_or("");
  std::string clientFileName = item.clientFilename().value_or("");
  // With no recorded client file name, the last component of the original path is used, so
  // "/a/b/c.jpg" gives "c.jpg". The same name is used for the File part.
  if (clientFileName.empty()) clientFileName = lastPathComponent(path);

  std::string head;
  addField(head, "Token", token.value_or(""));
  addField(head, "ClientPath", deletingLastPathComponent(path));
  addField(head, "Machine", "Mac");
  // With no dot, find() returns npos and substr() keeps the whole caption; "Beach.jpg" gives
  // "Beach".
  addField(head, "Caption", caption.substr(0, caption.find('.')));
  addField(head, "ClientFileName", clientFileName);
  addField(head, "FolderName", item.foldername().value_or(""));
  addField(head, "ForceFolderName", "1");
  addField(head, "CRC", std::to_string(item.crc()));
  // The size is cut to its low 32 bits and read as signed, so 3000000000 bytes is sent as
  // -1294967296.
  addField(
      head, "Size",
      std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(item.originalSize()))));
  addField(head, "Date", item.dateString().value_or(""));
  head += "--";
  head += kBoundary;
  // The file part's header has no Content-Type line, and the file bytes follow directly after its
  // empty line.
  head += "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"";
  head += dispositionText(clientFileName);
  head += "\"\r\n\r\n";
  return head;
}

std::string CUploadFileCommand::closingDelimiter() {
  return "\r\n--" + std::string(kBoundary) + "--\r\n";
}

std::optional<std::string> CUploadFileCommand::formBody(const std::optional<std::string>& token,
                                                        const CMediaItem& item) {
  const std::string path = item.originalFilename().value_or("");
  // The file is opened before any text is built, so an unreadable file yields no body without any
  // form text being built.
  CFileChunkReader reader(path.c_str());
  if (!reader.isOpen()) return std::nullopt;
  try {
    std::string body = formHead(token, item);
    // The file as it is now, whatever size the item recorded when the photo
    // was chosen.
    body.reserve(body.size() + reader.size() + closingDelimiter().size());
    // An empty chunk ends the loop both at end of file and on a read error. failed() tells the two
    // apart, so a truncated photo is never sent.
    for (auto chunk = reader.next(); !chunk.empty(); chunk = reader.next())
      body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (reader.failed()) return std::nullopt;
    body += closingDelimiter();
    return body;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a photo too large to hold cannot be sent either
  }
}

// std::map keeps its keys sorted, so Content-Length comes before Content-Type when the caller
// iterates them.
std::map<std::string, std::string> CUploadFileCommand::headersFor(std::uint64_t bodyLength) {
  return {{"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)},
          {"Content-Length", std::to_string(bodyLength)}};
}
