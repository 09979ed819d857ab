#pragma once
// Helpers for the service tests: a libcurl client, SOAP envelopes written as
// the plug-in writes them, multipart upload bodies built byte by byte (so a
// test can leave out, repeat or break any part), the plug-in's forgiving
// reply scanner, and a fixture that runs the service in-process on a free
// loopback port with the demo data.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "SoapText.h"
#include "TestEnvironment.h"
#include "VistunoService.h"

namespace vn::service::test {

struct HttpResult {
  int curlCode = 0;  // CURLcode; 0 when the exchange completed
  long status = 0;
  std::string body;                                 // empty when the options said to count only
  std::uint64_t bodyBytes = 0;                      // how many body bytes arrived
  std::multimap<std::string, std::string> headers;  // names lower-cased
  double seconds = 0;

  std::string header(const std::string& name) const;
};

struct HttpOptions {
  std::vector<std::string> headers;  // "Name: value"
  unsigned long authScheme = 0;      // CURLAUTH_* with user/password
  std::string user;
  std::string password;
  bool followRedirects = false;
  long timeoutMs = 30000;
  bool countOnly = false;  // count the body's bytes without keeping them
};

HttpResult httpGet(const std::string& url, const HttpOptions& options = {});
HttpResult httpPost(const std::string& url, const std::string& body,
                    const HttpOptions& options = {});

using Params = vn::test::SoapParameters;

// The request envelope as the plug-in writes it (only "&" escaped).
std::string envelope(const std::string& method, const Params& params);
// The SOAPAction value the plug-in sends for a method of a service.
std::string soapAction(const std::string& service, const std::string& method);

// The plug-in's reply scanner: the flat parameters between "<SOAP-ENV:Body>"
// and "</SOAP-ENV:Body>" whose start tags carry an attribute, values verbatim.
Params scanReply(const std::string& text);
std::optional<std::string> scanned(const Params& params, const std::string& name);

// True when `text` is a well-formed XML document (expat, UTF-8).
bool wellFormed(const std::string& text, std::string* error = nullptr);

// CRC-32 with the top bit cleared, as clients compute it.
std::uint32_t checksum(const std::string& bytes);

// A multipart/form-data body built part by part.
class Multipart {
 public:
  static constexpr const char* kBoundary = "-----------------------df77cf248f24";
  Multipart& field(const std::string& name, const std::string& value);
  Multipart& file(const std::string& filename, const std::string& bytes);
  std::string body() const;
  static std::string contentType();

 private:
  std::string mParts;
};

// The ten fields and the file of a good upload of `bytes` into `album`.
struct UploadFields {
  UploadFields(std::string t, std::string a, std::string b)
      : token(std::move(t)), album(std::move(a)), bytes(std::move(b)) {}
  std::string token;
  std::string album;
  std::string bytes;
  std::string clientFileName = "IMG_0001.jpg";
  std::map<std::string, std::string> overrides;  // field name -> value
  std::vector<std::string> omit;                 // field names left out ("File" too)
  Multipart build() const;
};

// A small real JPEG of the given size (solid colour).
std::string makeJpeg(int width, int height);

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a service on the test's data folder (demo data on). Replaces a
  // running one (the data folder stays).
  void startService(ServiceConfig config = {});
  // A fresh scratch folder for this test, removed when the test ends.
  std::filesystem::path dataDir() const { return mDataDir.path(); }
  std::string url(const std::string& path) const { return mService->url() + path; }

  HttpResult soap(const std::string& method, const Params& params,
                  std::optional<std::string> action = std::nullopt);
  std::string signIn(const std::string& user = "demo", const std::string& password = "demo");
  HttpResult upload(const Multipart& form, const HttpOptions& options = {});
  HttpResult control(const std::string& query);
  // findImage's returncode for these bytes in `album`.
  std::string findImage(const std::string& token, const std::string& bytes,
                        const std::string& album);
  // Files under photos/ and incoming/.
  std::size_t storedFiles() const;
  std::size_t incomingFiles() const;
  std::vector<std::string> logLines() const;
  // Waits (up to 5 s) for a log line matching `line`.
  bool waitForLog(const std::regex& line) const;

 private:
  vn::test::ScratchFolder mDataDir;
  mutable std::mutex mLogMutex;
  std::vector<std::string> mLog;

 protected:
  // Declared last so that it is destroyed first: the service's threads write
  // to mLog and into mDataDir until it stops.
  std::unique_ptr<VistunoService> mService;
};

}  // namespace vn::service::test
