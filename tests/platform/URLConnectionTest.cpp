/*
 * Drives URLConnection end to end against a local RecordingServer whose answers come from
 * echoPath, pumping a RunLoop until the delegate reports an end or a time limit passes.
 * RecordingDelegate turns each callback into a short text, so a test can check the whole order of
 * events in one comparison. Its hooks let a test cancel or destroy the connection from inside a
 * callback. The fixture's start helper creates the connection, schedules it on the fixture's loop
 * and only then starts it. The last test covers sendSynchronousRequest against a similar server,
 * called without any RunLoop of its own.
 */
#include "url/URLConnection.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingServer.h"
#include "runloop/RunLoop.h"
#include "url/SynchronousRequest.h"

namespace vn {
namespace {

using namespace std::chrono_literals;
using test::RecordedRequest;
using test::RecordingServer;
using test::ScriptedReply;
using Events = std::vector<std::string>;

// Logs every delegate call; optional hooks act inside a callback.
class RecordingDelegate : public URLConnectionDelegate {
 public:
  Events events;
  std::string body;
  std::optional<URLError> error;
  // Set by either terminal callback, fail or finish; the tests pump the loop until it turns true.
  bool done = false;
  std::function<void()> onResponse;
  std::function<void()> onData;

  void didReceiveResponse(URLConnection&, const URLResponse& response) override {
    events.push_back("response " + std::to_string(response.statusCode));
    if (onResponse) onResponse();
  }
  void didReceiveData(URLConnection&, std::string_view data) override {
    // Consecutive chunks share one "data" entry, so the expected event lists do not depend on how
    // the body was split into reads.
    if (events.empty() || events.back() != "data") events.push_back("data");
    body.append(data);
    if (onData) onData();
  }
  void willSendRequest(URLConnection&, const URLRequest& request,
                       const URLResponse& redirect) override {
    events.push_back("redirect " + std::to_string(redirect.statusCode) + " " + request.method +
                     " " + request.url.substr(request.url.rfind('/')));
  }
  void didFailWithError(URLConnection&, const URLError& e) override {
    events.push_back("fail");
    error = e;
    done = true;
  }
  void didFinishLoading(URLConnection&) override {
    events.push_back("finish");
    done = true;
  }
};

// /moved redirects with 302 and /kept with 307, both to /target; any other path gets 200 with its
// path and the request body echoed, e.g. POST /target with "payload" gives "path=/target
// body=payload".
ScriptedReply echoPath(const RecordedRequest& request) {
  if (request.path() == "/moved") return {302, "", {{"Location", "/target"}}};
  if (request.path() == "/kept") return {307, "", {{"Location", "/target"}}};
  return {200, "path=" + request.path() + " body=" + request.body, {}};
}

class URLConnectionTest : public ::testing::Test {
 protected:
  RunLoop loop;
  RecordingServer server{echoPath};
  RecordingDelegate delegate;

  // Schedules the connection on the fixture's loop before start and hands ownership to the caller,
  // who can then cancel or destroy it.
  std::unique_ptr<URLConnection> start(URLRequest request) {
    auto connection = URLConnection::create(request, &delegate);
    EXPECT_NE(connection, nullptr);
    connection->scheduleInRunLoop(loop);
    connection->start();
    return connection;
  }
};

TEST_F(URLConnectionTest, GetDeliversResponseDataAndFinish) {
  auto connection = start({server.url("/hello"), "GET", {}, ""});
  // Waits at most five seconds for fail or finish; ASSERT stops the test on a timeout instead of
  // comparing partial logs.
  ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
  EXPECT_EQ(delegate.events, (Events{"response 200", "data", "finish"}));
  EXPECT_EQ(delegate.body, "path=/hello body=");
}

TEST_F(URLConnectionTest, PostSendsBodyAndHeadersInTheGivenOrder) {
  // The body "<x>&</x>" is eight bytes, which is why the Content-Length header below says 8.
  URLRequest request{server.url("/soap?wsdl"), "POST", {}, "<x>&</x>"};
  request.addHeader("Content-Length", "8");
  request.addHeader("Content-Type", "text/xml; charset=UTF-8");
  request.addHeader("SOAPAction", " urn:a#b#c");
  auto connection = start(request);
  ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest seen = server.requests()[0];
  EXPECT_EQ(seen.requestLine, "POST /soap?wsdl HTTP/1.1");
  EXPECT_EQ(seen.body, "<x>&</x>");
  std::vector<std::string> ours;
  // Only the three headers set above are kept, in the order they arrived, so headers the client
  // adds on its own do not disturb the comparison of order and values.
  for (const auto& [name, value] : seen.headers)
    if (name == "Content-Length" || name == "Content-Type" || name == "SOAPAction")
      ours.push_back(name + ": " + value);
  // The value's leading space survives, giving two spaces after the colon, so header values must
  // go out exactly as given.
  EXPECT_EQ(ours, (Events{"Content-Length: 8", "Content-Type: text/xml; charset=UTF-8",
                          "SOAPAction:  urn:a#b#c"}));
  // An empty header() result here means the request carried no Expect header.
  EXPECT_EQ(seen.header("Expect"), "");
}

TEST_F(URLConnectionTest, RedirectsAreFollowedAndReported) {
  struct Case {
    const char* path;
    Events events;
    std::string body;
  };
  // The 302 case turns the POST into a GET and drops the body, so /target echoes an empty body;
  // the 307 case repeats the POST with "payload".
  const Case cases[] = {
      {"/moved",
       {"redirect 302 GET /target", "response 200", "data", "finish"},
       "path=/target body="},
      {"/kept",
       {"redirect 307 POST /target", "response 200", "data", "finish"},
       "path=/target body=payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh delegate per case keeps the first case's events out of the second; the previous
    // connection was already destroyed at the end of its iteration.
    delegate = RecordingDelegate{};
    auto connection = start({server.url(c.path), "POST", {}, "payload"});
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
    EXPECT_EQ(delegate.events, c.events);
    EXPECT_EQ(delegate.body, c.body);
  }
}

TEST_F(URLConnectionTest, RefusedConnectionFailsWithTheFailingURL) {
  // The URL keeps its query, so the check on failingURL shows that the whole text is reported, not
  // only the host and port.
  const std::string url =
      "http://127.0.0.1:" + std::to_string(RecordingServer::closedPort()) + "/x?wsdl";
  auto connection = start({url, "GET", {}, ""});
  ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
  EXPECT_EQ(delegate.events, (Events{"fail"}));
  ASSERT_TRUE(delegate.error);
  // Errors carry libcurl's own code under the curl domain, so CURLE_COULDNT_CONNECT can be
  // compared directly.
  EXPECT_EQ(delegate.error->domain, URLError::kCurlDomain);
  EXPECT_EQ(delegate.error->code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(delegate.error->failingURL, url);
  EXPECT_FALSE(delegate.error->localizedDescription().empty());
}

TEST_F(URLConnectionTest, CancelInsideACallbackSilencesTheConnection) {
  std::unique_ptr<URLConnection> connection;
  // The cancel runs inside didReceiveResponse; the expected log then holds nothing after that
  // response, neither data nor finish.
  delegate.onResponse = [&] { connection->cancel(); };
  connection = start({server.url("/a"), "GET", {}, ""});
  // A condition that never holds just pumps the loop for 300 ms, giving any late callback time to
  // show up.
  loop.runUntil([] { return false; }, 300ms);
  EXPECT_EQ(delegate.events, (Events{"response 200"}));
}

TEST_F(URLConnectionTest, DestroyingTheConnectionInsideACallbackIsSafe) {
  std::unique_ptr<URLConnection> connection;
  // Resetting the pointer destroys the connection while its own didReceiveData call is still on
  // the stack.
  delegate.onData = [&] { connection.reset(); };
  connection = start({server.url("/a"), "GET", {}, ""});
  loop.runUntil([&] { return connection == nullptr; }, 5s);
  // After the reset, another 100 ms of pumping catches any callback that would still reach the
  // delegate.
  loop.runUntil([] { return false; }, 100ms);
  EXPECT_EQ(delegate.events, (Events{"response 200", "data"}));
}

TEST_F(URLConnectionTest, ConnectionCancelledBeforeStartSendsNothing) {
  // Never scheduled on a loop and cancelled before start: the delegate must hear nothing and the
  // server must record no request.
  auto connection = URLConnection::create({server.url("/a"), "GET", {}, ""}, &delegate);
  connection->cancel();
  connection->start();
  loop.runUntil([] { return false; }, 100ms);
  EXPECT_TRUE(delegate.events.empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(URLConnectionTest, RequestWithoutURLCannotBeCreated) {
  // An empty URL makes create return null.
  EXPECT_EQ(URLConnection::create({"", "GET", {}, ""}, &delegate), nullptr);
}

TEST(SynchronousRequestTest, ReturnsStatusAndBodyOrTheError) {
  // Adds a 404 for /missing and otherwise answers as echoPath does.
  RecordingServer server{[](const RecordedRequest& r) -> ScriptedReply {
    if (r.path() == "/missing") return {404, "no such album", {}};
    return echoPath(r);
  }};
  // Redirects are followed here too: /moved ends with the 200 and body of /target.
  auto ok = sendSynchronousRequest({server.url("/moved"), "GET", {}, ""});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.response->statusCode, 200);
  EXPECT_EQ(ok.body, "path=/target body=");

  auto missing = sendSynchronousRequest({server.url("/missing"), "GET", {}, ""});
  // An HTTP error status still counts as ok(); only the status code tells of the 404.
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.response->statusCode, 404);

  // The last argument limits the body: "/big" echoes "path=/big body=", 15 bytes, which exceeds 4,
  // so the request is not ok.
  auto tooLarge = sendSynchronousRequest({server.url("/big"), "GET", {}, ""}, 4);
  EXPECT_FALSE(tooLarge.ok());

  auto refused = sendSynchronousRequest(
      {"http://127.0.0.1:" + std::to_string(RecordingServer::closedPort()) + "/", "GET", {}, ""});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error->code, CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace vn
