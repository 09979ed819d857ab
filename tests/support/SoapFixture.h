#pragma once
// A loopback SOAP endpoint for command tests: it answers each method with the
// reply parameters the test sets, in the service's own reply style, and the
// service host of the deployment values points at it while the fixture lives.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "RecordingServer.h"
#include "TestEnvironment.h"

namespace vn::test {

class SoapFixture {
 public:
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  SoapFixture() {
    mEnvironment.set("VISTUNO_SERVICE_HOST", mServer.hostAndPort());
  }

  // What the next and every later call of `method` answers.
  void answer(const std::string& method, Parameters results) {
    std::lock_guard lock(mMutex);
    mReplies[method] = {200, envelope(method, results), {}};
  }
  void answerRaw(const std::string& method, ScriptedReply reply) {
    std::lock_guard lock(mMutex);
    mReplies[method] = std::move(reply);
  }

  // The methods called so far, in order.
  std::vector<std::string> calls() const {
    std::vector<std::string> methods;
    for (const auto& request : mServer.requests()) methods.push_back(methodOf(request.body));
    return methods;
  }
  std::vector<RecordedRequest> requests() const { return mServer.requests(); }

  static std::string envelope(const std::string& method, const Parameters& results) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body><ns1:" +
        method + "Response xmlns:ns1=\"urn:vistuno\">";
    for (const auto& [name, value] : results)
      text += "<" + name + " xsi:type=\"xsd:string\">" + value + "</" + name + ">";
    return text + "</ns1:" + method + "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  }

  static std::string methodOf(const std::string& body) {
    const auto start = body.find("<SOAP-ENV:Body><SOAP-ENV:");
    if (start == std::string::npos) return "";
    const auto nameStart = start + std::string("<SOAP-ENV:Body><SOAP-ENV:").size();
    return body.substr(nameStart, body.find('>', nameStart) - nameStart);
  }

 private:
  ScriptedReply replyFor(const RecordedRequest& request) {
    std::lock_guard lock(mMutex);
    auto it = mReplies.find(methodOf(request.body));
    if (it == mReplies.end()) return {500, "<html>no such method</html>", {}};
    return it->second;
  }

  std::mutex mMutex;
  std::map<std::string, ScriptedReply> mReplies;
  RecordingServer mServer{[this](const RecordedRequest& request) { return replyFor(request); }};
  ScopedEnvironment mEnvironment;
};

}  // namespace vn::test
