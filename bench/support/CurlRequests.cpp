/*
 * Builds a curl config file as text. Each request starts with "next" after the first, then
 * "silent" and its URL, and ends by discarding the body and printing the status. run writes the
 * file, runs one curl process on it and counts the "200"s in curl's output against the number of
 * requests.
 */
#include "CurlRequests.h"

#include <fstream>
#include <utility>

#include "Program.h"

namespace vn::bench {

void CurlRequests::option(const std::string& name, const std::string& value) {
  mText += name + " = \"";
  for (char c : value) {
    // Quotes and backslashes are escaped because the value is written inside double quotes.
    if (c == '"' || c == '\\') mText += '\\';
    mText += c;
  }
  mText += "\"\n";
}

void CurlRequests::flag(const std::string& name) {
  mText += name + "\n";
}

void CurlRequests::beginRequest(const std::string& url) {
  // The post-increment adds "next" before every request except the first.
  if (mRequests++ > 0) flag("next");
  flag("silent");
  option("url", url);
}

void CurlRequests::endRequest() {
  if (!mKeepAlive) option("header", "Connection: close");
  option("output", "/dev/null");
  // Each request's status goes on a line of its own in curl's output, which run counts.
  option("write-out", "%{http_code}\\n");
}

void CurlRequests::addSoapCall(const URLRequest& request) {
  // Named by the count before beginRequest raises it, so the first SOAP call writes soap0.xml.
  const std::filesystem::path body = mFolder / ("soap" + std::to_string(mRequests) + ".xml");
  std::ofstream(body, std::ios::binary) << request.body;
  beginRequest(request.url);
  for (const auto& [name, value] : request.headers) option("header", name + ": " + value);
  std::string data = "@";  // (not "@" + ...: g++ 12 warns of a false overlap there)
  data += body.string();
  // With "@", curl sends the file's bytes as they are.
  option("data-binary", data);
  endRequest();
}

void CurlRequests::addUpload(const std::string& url, const std::optional<std::string>& token,
                             const CMediaItem& item) {
  const std::filesystem::path path = item.originalFilename().value_or("");
  const std::string caption = item.caption().value_or("");
  const std::string name = item.clientFilename().value_or(path.filename().string());
  // Caption keeps only the part before the first dot: "IMG_0001.jpg" gives "IMG_0001".
  const std::pair<const char*, std::string> fields[] = {
      {"Token", token.value_or("")},
      {"ClientPath", path.parent_path().string()},
      {"Machine", "Mac"},
      {"Caption", caption.substr(0, caption.find('.'))},
      {"ClientFileName", name},
      {"FolderName", item.foldername().value_or("")},
      {"ForceFolderName", "1"},
      {"CRC", std::to_string(item.crc())},
      {"Size", std::to_string(static_cast<std::int32_t>(item.originalSize()))},
      {"Date", item.dateString().value_or("")}};
  beginRequest(url);
  for (const auto& [field, value] : fields) option("form-string", std::string(field) + "=" + value);
  // The "@" makes curl attach the file's contents, and ";filename=" sets the name the part
  // carries.
  option("form", "File=@" + path.string() + ";filename=" + name);
  // An empty Expect header stops curl from waiting for a 100 Continue before sending the body.
  option("header", "Expect:");
  endRequest();
}

bool CurlRequests::run() const {
  const std::filesystem::path config = mFolder / "curl.config";
  std::ofstream(config) << mText;
  std::string out;
  if (runProgram({.args = {VN_CURL_PATH, "--config", config.string()}, .output = &out}) != 0)
    return false;
  int ok = 0;
  for (std::size_t at = out.find("200"); at != std::string::npos; at = out.find("200", at + 3))
    ++ok;
  // The "200"s must match the requests exactly; a curl that exits 0 with some other status still
  // fails.
  return ok == mRequests;
}

}  // namespace vn::bench
