/*
 * Helpers behind the service tests: HTTP requests through libcurl, SOAP envelopes built and
 * replies scanned with plain string searches, multipart upload forms, a generated JPEG, and a
 * fixture that runs a demo VistunoService in the test's data directory and collects its log lines.
 * Every HTTP request goes through perform; httpGet and httpPost differ only in whether a body
 * pointer is passed. The fixture's soap, upload and control wrap httpPost with the service's
 * paths, and signIn and findImage pull one field out of the scanned reply, falling back to a fixed
 * string when it is absent. mLog is read and written only under mLogMutex.
 */
#include "ServiceTestSupport.h"

#include <curl/curl.h>
#include <expat.h>
#include <libdeflate.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "Eventually.h"
#include "SoapMethods.h"

namespace vn::service::test {
namespace {

// Held as a function-local static in perform, so libcurl is initialised once, at the first
// request, and cleaned up at program exit.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

struct BodySink {
  HttpResult* result;
  bool keep;
};

// libcurl may call this once per chunk; returning anything but size * count aborts the transfer.
// With countOnly the bytes are counted in bodyBytes but not kept.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (sink->keep) sink->result->body.append(data, size * count);
  sink->result->bodyBytes += size * count;
  return size * count;
}

// Called once per header line, including the status line and the closing blank line; those have no
// colon and are skipped.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    // HEADERDATA is the HttpResult itself, not a BodySink.
    static_cast<HttpResult*>(user)->headers.emplace(name, value);
  }
  return size * count;
}

// A null body makes a GET; a fresh curl handle is made and freed for each request.
HttpResult perform(const std::string& url, const std::string* body, const HttpOptions& o) {
  static CurlGlobal global;
  HttpResult result;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : o.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  // The sink lives on this stack frame, which outlasts the synchronous curl_easy_perform.
  BodySink sink{&result, !o.countOnly};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, o.timeoutMs);
  // Keeps libcurl from using signals for its timeouts, which matters when other threads run in the
  // process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    // POSTFIELDS does not copy the bytes, so body must live until perform returns; the explicit
    // size lets bodies contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  if (o.followRedirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // POSTREDIR keeps the POST method across 301, 302 and 303 instead of switching to GET.
    curl_easy_setopt(curl, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  }
  // authScheme is a CURLAUTH_* bitmask; 0 sends no credentials.
  if (o.authScheme != 0) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, o.authScheme);
    curl_easy_setopt(curl, CURLOPT_USERNAME, o.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, o.password.c_str());
  }
  auto start = std::chrono::steady_clock::now();
  result.curlCode = curl_easy_perform(curl);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // libcurl leaves the response code 0 when no response arrived, e.g. on a timeout.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace

// Names must be given lower-cased, as onHeader stores them; a missing header and an empty one both
// give an empty string.
std::string HttpResult::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

HttpResult httpGet(const std::string& url, const HttpOptions& options) {
  return perform(url, nullptr, options);
}

HttpResult httpPost(const std::string& url, const std::string& body, const HttpOptions& options) {
  return perform(url, &body, options);
}

// Only '&' in values is replaced, by "&amp;"; names and all other characters go into the XML as
// given.
std::string envelope(const std::string& method, const Params& params) {
  Params escaped;
  for (const auto& [name, value] : params) {
    std::string text;
    for (char c : value) text += c == '&' ? std::string("&amp;") : std::string(1, c);
    escaped.emplace_back(name, text);
  }
  return vn::test::soapRequest("<SOAP-ENV:" + method + ">" + vn::test::soapResults(escaped) +
                               "</SOAP-ENV:" + method + ">");
}

std::string soapAction(const std::string& service, const std::string& method) {
  // Starts with a space because soap appends it directly after "SOAPAction:".
  return " http://schemas.xmlsoap.org/soap/envelope/#" + service + "#" + method;
}

// Keeps what lies between the Body tags, drops the outer element (first '>' to last '<'), then
// reads each child as its name up to the first space and its text up to the next '<'. For
// <r><return xsi:type="t">abc</return></r> the result is ("return", "abc").
Params scanReply(const std::string& text) {
  Params out;
  auto start = text.find("<SOAP-ENV:Body>");
  auto end = text.find("</SOAP-ENV:Body>");
  // 15 is the length of "<SOAP-ENV:Body>"; a missing tag gives no fields.
  if (start == std::string::npos || end == std::string::npos || end < start + 15) return out;
  std::string body = text.substr(start + 15, end - start - 15);
  auto firstGt = body.find('>');
  auto lastLt = body.rfind('<');
  if (firstGt == std::string::npos || lastLt == std::string::npos || lastLt < firstGt) return out;
  std::string inner = body.substr(firstGt + 1, lastLt - firstGt - 1);
  while (!inner.empty()) {
    auto lt = inner.find('<');
    if (lt == std::string::npos) break;
    auto nameStart = lt + 1;
    auto space = inner.find(' ');
    if (space == std::string::npos || space < nameStart) break;
    auto gt = inner.find('>');
    // A tag whose first space comes after its '>' has no attributes; it is skipped, not recorded.
    if (gt != std::string::npos && space > gt) {
      inner = inner.substr(gt + 1);
      continue;
    }
    std::string name = inner.substr(nameStart, space - nameStart);
    std::string rest = gt == std::string::npos ? std::string() : inner.substr(gt + 1);
    auto valueEnd = rest.find('<');
    if (valueEnd == std::string::npos) break;
    out.emplace_back(name, rest.substr(0, valueEnd));
    auto gt2 = rest.find('>');
    // Stops when nothing follows the closing tag.
    if (gt2 == std::string::npos || gt2 + 1 >= rest.size()) break;
    inner = rest.substr(gt2 + 1);
  }
  return out;
}

// The first field with the name wins; later duplicates are ignored.
std::optional<std::string> scanned(const Params& params, const std::string& name) {
  for (const auto& [n, v] : params) {
    if (n == name) return v;
  }
  return std::nullopt;
}

bool wellFormed(const std::string& text, std::string* error) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  bool ok =
      XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  if (!ok && error) *error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return ok;
}

std::uint32_t checksum(const std::string& bytes) {
  // The CRC-32 is masked to 31 bits so it fits a non-negative int32: 0xFFFFFFFF becomes
  // 0x7FFFFFFF.
  return libdeflate_crc32(0, bytes.data(), bytes.size()) & 0x7FFFFFFFu;
}

Multipart& Multipart::field(const std::string& name, const std::string& value) {
  mParts += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
            "\"\r\n\r\n" + value + "\r\n";
  return *this;
}

Multipart& Multipart::file(const std::string& filename, const std::string& bytes) {
  mParts += std::string("--") + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"" + filename +
            "\"\r\n\r\n" + bytes + "\r\n";
  return *this;
}

// The closing delimiter is the boundary with a trailing "--".
std::string Multipart::body() const {
  return mParts + "--" + kBoundary + "--\r\n";
}

std::string Multipart::contentType() {
  return std::string("Content-Type: multipart/form-data; boundary=") + kBoundary;
}

// Defaults first, then overrides replace or add values, then names in omit are dropped. Fields are
// written in the fixed order below, so an override under any other name never reaches the form.
// Caption is the name up to its first dot: "IMG_0001.jpg" gives "IMG_0001", a name without a dot
// is used whole.
Multipart UploadFields::build() const {
  std::map<std::string, std::string> values = {
      {"Token", token},
      {"ClientPath", "/Users/demo/Pictures"},
      {"Machine", "Mac"},
      {"Caption", clientFileName.substr(0, clientFileName.find('.'))},
      {"ClientFileName", clientFileName},
      {"FolderName", album},
      {"ForceFolderName", "1"},
      {"CRC", std::to_string(checksum(bytes))},
      {"Size", std::to_string(static_cast<std::int32_t>(bytes.size()))},
      {"Date", "2024-05-06 07:08:09"},
  };
  for (const auto& [name, value] : overrides) values[name] = value;
  auto omitted = [&](const std::string& name) {
    return std::find(omit.begin(), omit.end(), name) != omit.end();
  };
  Multipart form;
  for (const char* name : {"Token", "ClientPath", "Machine", "Caption", "ClientFileName",
                           "FolderName", "ForceFolderName", "CRC", "Size", "Date"}) {
    if (!omitted(name)) form.field(name, values[name]);
  }
  // The file part takes ClientFileName after overrides, so overriding it renames the upload too.
  if (!omitted("File")) form.file(values["ClientFileName"], bytes);
  return form;
}

std::string makeJpeg(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 200;
    // Green follows the pixel index modulo 251 so the image is not one flat colour; width 4,
    // height 2 needs 24 bytes.
    rgb[i + 1] = static_cast<unsigned char>(i / 3 % 251);
    rgb[i + 2] = 40;
  }
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Pitch 0 means rows are width * 3 bytes; libjpeg-turbo allocates out, which tjFree releases.
  tjCompress2(h, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::string jpeg(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

void ServiceTest::SetUp() {
  startService();
}

void ServiceTest::TearDown() {
  if (mService) mService->stop();
  mService.reset();
}

// Restarting stops the running service first. An empty dataDir falls back to the fixture's
// directory, and demo is always forced on.
void ServiceTest::startService(ServiceConfig config) {
  if (mService) mService->stop();
  mService.reset();
  if (config.dataDir.empty()) config.dataDir = mDataDir.path();
  config.demo = true;
  config.logSink = [this](std::string_view line) {
    std::lock_guard lock(mLogMutex);
    mLog.emplace_back(line);
  };
  mService = std::make_unique<VistunoService>(config);
  std::string error;
  // A failed ASSERT returns only from this helper; the calling test carries on.
  ASSERT_TRUE(mService->start(&error)) << error;
}

HttpResult ServiceTest::soap(const std::string& method, const Params& params,
                             std::optional<std::string> action) {
  // A method SoapMethods does not know is sent under service "X".
  std::string service(SoapMethods::serviceOf(method).value_or("X"));
  HttpOptions options;
  options.headers = {"Content-Type: text/xml; charset=UTF-8",
                     "SOAPAction:" + action.value_or(soapAction(service, method))};
  return httpPost(url("/vistuno-mobile/latest/ws/ws.vistuno-mobile.php?wsdl"),
                  envelope(method, params), options);
}

std::string ServiceTest::signIn(const std::string& user, const std::string& password) {
  auto reply = soap("authenticate", {{"email", user}, {"password", password}});
  // Empty when the sign-in is refused or the reply has no "return" field.
  return scanned(scanReply(reply.body), "return").value_or("");
}

HttpResult ServiceTest::upload(const Multipart& form, const HttpOptions& options) {
  HttpOptions o = options;
  o.headers.push_back(Multipart::contentType());
  return httpPost(url("/vistuno-mobile/latest/ws/fh.upload.php"), form.body(), o);
}

HttpResult ServiceTest::control(const std::string& query) {
  return httpPost(url("/control/faults?" + query), "");
}

std::string ServiceTest::findImage(const std::string& token, const std::string& bytes,
                                   const std::string& album) {
  auto reply = soap("findImage", {{"token", token},
                                  {"clientFileName", "IMG_0001.jpg"},
                                  {"crc", std::to_string(checksum(bytes))},
                                  {"size", std::to_string(static_cast<std::int32_t>(bytes.size()))},
                                  {"date", "2024-05-06 07:08:09"},
                                  {"folderType", "0"},
                                  {"folderName", album}});
  return scanned(scanReply(reply.body), "returncode").value_or("(none)");
}

std::size_t ServiceTest::storedFiles() const {
  std::size_t n = 0;
  // Counts regular files at any depth; the iterator throws if the photos directory does not exist.
  for (const auto& e : std::filesystem::recursive_directory_iterator(mDataDir / "photos")) {
    n += e.is_regular_file() ? 1 : 0;
  }
  return n;
}

std::size_t ServiceTest::incomingFiles() const {
  std::size_t n = 0;
  // Counts every entry, directories included, without descending.
  for (const auto& e : std::filesystem::directory_iterator(mDataDir / "incoming")) {
    (void)e;
    ++n;
  }
  return n;
}

std::vector<std::string> ServiceTest::logLines() const {
  std::lock_guard lock(mLogMutex);
  // Returns a copy taken under the lock, so callers can read it while the log keeps growing.
  return mLog;
}

}  // namespace vn::service::test

namespace vn::service::test {

bool ServiceTest::waitForLog(const std::regex& line) const {
  // Polls the log until some line matches the whole pattern, giving up after 5 seconds.
  return vn::test::eventually(
      [&] {
        for (const auto& l : logLines()) {
          if (std::regex_match(l, line)) return true;
        }
        return false;
      },
      std::chrono::seconds(5));
}

}  // namespace vn::service::test
