#include "LiveService.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "Accounts.h"

namespace vn::test {

// The defaults are set first, so `configure` can override any of them; the log sink throws away
// every line. If the start fails, the constructor throws before any variable is set.
LiveService::LiveService(const std::function<void(service::ServiceConfig&)>& configure) {
  service::ServiceConfig config;
  config.dataDir = mData.path() / "service";
  config.demo = true;
  config.logSink = [](std::string_view) {};
  if (configure) configure(config);
  mService = std::make_unique<service::VistunoService>(config);
  std::string error;
  if (!mService->start(&error)) throw std::runtime_error("service did not start: " + error);
  // The service and the upload host both name the same port. The album address is only the
  // loopback address, with no port.
  mEnvironment.set("VISTUNO_SERVICE_HOST", hostAndPort());
  mEnvironment.set("VISTUNO_UPLOAD_HOST", hostAndPort());
  mEnvironment.set("VISTUNO_ALBUM_ADDRESS", "127.0.0.1");
}

std::string LiveService::hostAndPort() const {
  return "127.0.0.1:" + std::to_string(mService->port());
}

// When the accounts give no token, the result is "", so a failed sign-in shows up as an empty
// token string.
std::string LiveService::tokenFor(const std::string& user, const std::string& password) {
  return mService->accounts().signIn(user, password).value_or("");
}

namespace {
// The libcurl write callback. It returns size * count to tell libcurl that every byte was taken;
// any other count would end the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}
}  // namespace

std::pair<long, std::string> LiveService::upload(const std::string& token, const std::string& album,
                                                 const std::string& fileName,
                                                 const std::string& bytes) {
  // CRC-32 with the top bit cleared, the same value photoChecksum computes. It is sent as decimal
  // text in the CRC field.
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()) & 0x7fffffffu);
  CURL* easy = curl_easy_init();
  curl_mime* form = curl_mime_init(easy);
  auto field = [&](const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_data(part, value.data(), value.size());
  };
  field("Token", token);
  field("ClientPath", "/home/ann/Pictures");
  field("Machine", "test");
  field("Caption", fileName);
  field("ClientFileName", fileName);
  field("FolderName", album);
  field("ForceFolderName", "1");
  field("CRC", std::to_string(crc));
  field("Size", std::to_string(static_cast<std::int32_t>(bytes.size())));
  field("Date", "2026-12-12 10:00:00");
  // The only part with a file name and content type, so the form carries the photo as a file
  // upload.
  curl_mimepart* file = curl_mime_addpart(form);
  curl_mime_name(file, "File");
  curl_mime_filename(file, fileName.c_str());
  curl_mime_type(file, "image/jpeg");
  curl_mime_data(file, bytes.data(), bytes.size());

  std::string reply;
  const std::string url = "http://" + hostAndPort() + "/vistuno-mobile/latest/ws/fh.upload.php";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_MIMEPOST, form);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
  long status = 0;
  // `status` stays 0 when the transfer itself fails, for example when the connection is refused.
  // Callers then see 0 and no HTTP code.
  if (curl_easy_perform(easy) == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_mime_free(form);
  curl_easy_cleanup(easy);
  return {status, reply};
}

}  // namespace vn::test
