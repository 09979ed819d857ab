#pragma once
// The requests the plug-in makes, written as one config file for the curl
// command-line tool (one block per request, separated by "next"), so that a
// benchmark can time one curl process making the same calls: the SOAP calls
// as the plug-in builds them, and the upload form with the fields the
// plug-in sends, posted by curl's own -F. Each request writes its HTTP status
// on a line of curl's output.
// Thread: any.

#include <filesystem>
#include <optional>
#include <string>

#include "CMediaItem.h"
#include "url/URLRequest.h"

namespace vn::bench {

class CurlRequests {
 public:
  // `folder` is where the config file and the SOAP bodies are written; it
  // must exist and live as long as this object.
  explicit CurlRequests(std::filesystem::path folder) : mFolder(std::move(folder)) {}

  // With `keepAlive` false every request asks for its connection to be closed
  // after it ("Connection: close"); otherwise curl keeps one connection.
  void setKeepAlive(bool keepAlive) { mKeepAlive = keepAlive; }

  // The SOAP call `request` (CSCSoapCommand::requestFor): its URL, header
  // fields and body.
  void addSoapCall(const URLRequest& request);
  // The upload of `item`'s file to the upload endpoint `url`, as a
  // multipart/form-data form of the same fields the plug-in sends.
  void addUpload(const std::string& url, const std::optional<std::string>& token,
                 const CMediaItem& item);

  int requestCount() const { return mRequests; }
  // Runs curl on the requests; true when every one was answered with 200.
  // REQUIRES: at least one request added.
  bool run() const;

 private:
  void beginRequest(const std::string& url);
  void endRequest();
  void option(const std::string& name, const std::string& value);
  void flag(const std::string& name);

  std::filesystem::path mFolder;
  bool mKeepAlive = true;
  std::string mText;
  int mRequests = 0;
};

}  // namespace vn::bench
