/*
 * Drives URLConnection against a local RecordingServer whose replies come from echoPath, while a
 * RecordingDelegate turns each delegate callback into a line of text so tests can compare whole
 * event sequences. Each fixture test starts a connection through start(), which creates it,
 * schedules it on the fixture's RunLoop and starts it. loop.runUntil then pumps the loop until the
 * delegate reports done or the time limit passes. The server's recorded requests show what went on
 * the wire: headers, bodies, redirects and Content-Length. Later tests cover connection reuse,
 * refused connections, cancelling or destroying a connection inside a callback, and the blocking
 * sendSynchronousRequest.
 */
#include "url/URLConnection.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoopDrain.h"
#include "RecordingServer.h"
#include "runloop/RunLoop.h"
#include "url/SynchronousRequest.h"

namespace vn {
namespace {

using namespace std::chrono_literals;
using test::drainPostedTasks;
using test::RecordedRequest;
using test::RecordingServer;
using test::ScriptedReply;
using Events = std::vector<std::string>;

// Logs every delegate call; optional hooks act inside a callback.
class RecordingDelegate : public URLConnectionDelegate {
 public:
  // Ordered log that tests compare against Events lists; redirect entries hold the status, the new
  // method and the last path piece of the new URL.
  Events events;
  std::string body;
  std::optional<URLError> error;
  // Set by either terminal callback, failure or finish; runUntil polls it to know when to stop
  // pumping the loop.
  bool done = false;
  // Both hooks run after their event is logged, so a test can cancel or destroy the connection
  // mid-callback and still see that callback recorded.
  std::function<void()> onResponse;
  std::function<void()> onData;

  void didReceiveResponse(URLConnection&, const URLResponse& response) override {
    events.push_back("response " + std::to_string(response.statusCode));
    if (onResponse) onResponse();
  }
  void didReceiveData(URLConnection&, std::string_view data) override {
    // Consecutive data callbacks collapse into one "data" entry, so expected events do not depend
    // on how the body arrives in chunks.
    if (events.empty() || events.back() != "data") events.push_back("data");
    body.append(data);
    if (onData) onData();
  }
  void willSendRequest(URLConnection&, const URLRequest& request,
                       const URLResponse& redirect) override {
    // rfind('/') keeps only the final path piece, so a URL ending in /target logs "/target" and
    // the server's port never appears in expected events.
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

// "/moved" 302, "/kept" 307, "/NNN" that redirect status: all to "/target";
// "/loop" to itself; everything else 200 with what was asked.
ScriptedReply echoPath(const RecordedRequest& request) {
  const std::string path = request.path();
  if (path == "/moved") return {302, "", {{"Location", "/target"}}};
  if (path == "/kept") return {307, "", {{"Location", "/target"}}};
  if (path == "/loop") return {302, "round and round", {{"Location", "/loop"}}};
  // A redirect whose Location uses a file scheme; the client must report this 302 itself instead
  // of following it.
  if (path == "/elsewhere") return {302, "", {{"Location", "file:///etc/passwd"}}};
  // Each listed status redirects to /target with a non-empty body, so tests can check that only
  // the target's body reaches the delegate.
  for (const char* status : {"301", "302", "303", "307", "308"})
    if (path == std::string("/") + status)
      return {std::stoi(status), "this way", {{"Location", "/target"}}};
  // Echoing path and body shows which request reached the last hop; for example, GET /hello yields
  // "path=/hello body=".
  return {200, "path=" + path + " body=" + request.body, {}};
}

class URLConnectionTest : public ::testing::Test {
 protected:
  RunLoop loop;
  RecordingServer server{echoPath};
  RecordingDelegate delegate;

  // gtest's ASSERT macros only work in functions returning void, so a failed create is recorded
  // with EXPECT_NE. Scheduling comes before start so callbacks are delivered on this loop.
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
  // ASSERT makes a timeout end the test before partial events are compared.
  ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
  EXPECT_EQ(delegate.events, (Events{"response 200", "data", "finish"}));
  EXPECT_EQ(delegate.body, "path=/hello body=");
}

TEST_F(URLConnectionTest, PostSendsBodyAndHeadersInTheGivenOrder) {
  // The body is 8 bytes long, matching the Content-Length header added below.
  URLRequest request{server.url("/soap?wsdl"), "POST", {}, "<x>&</x>"};
  request.addHeader("Content-Length", "8");
  request.addHeader("Content-Type", "text/xml; charset=UTF-8");
  // The leading space in the value must survive: the expected wire line has two spaces after the
  // colon.
  request.addHeader("SOAPAction", " urn:a#b#c");
  auto connection = start(request);
  ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest seen = server.requests()[0];
  EXPECT_EQ(seen.requestLine, "POST /soap?wsdl HTTP/1.1");
  EXPECT_EQ(seen.body, "<x>&</x>");
  std::vector<std::string> ours;
  // Only the three headers set here are compared, in their order, so headers the client adds
  // itself do not affect the check.
  for (const auto& [name, value] : seen.headers)
    if (name == "Content-Length" || name == "Content-Type" || name == "SOAPAction")
      ours.push_back(name + ": " + value);
  EXPECT_EQ(ours, (Events{"Content-Length: 8", "Content-Type: text/xml; charset=UTF-8",
                          "SOAPAction:  urn:a#b#c"}));
  // No Expect header may be sent; header() yields an empty string for a missing field, which the
  // other empty comparisons here also rely on.
  EXPECT_EQ(seen.header("Expect"), "");
}

TEST_F(URLConnectionTest, RedirectsAreFollowedAndReported) {
  struct Case {
    const char* path;
    Events events;
    std::string body;
  };
  // Both cases start as a POST with body "payload": the 302 continues as a GET without the body,
  // while the 307 keeps both method and body.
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
    // A fresh delegate for each case keeps events and done from the previous case out of this one.
    delegate = RecordingDelegate{};
    auto connection = start({server.url(c.path), "POST", {}, "payload"});
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
    EXPECT_EQ(delegate.events, c.events);
    EXPECT_EQ(delegate.body, c.body);
  }
}

// A redirected request is what a browser sends next: a POST that turns into
// a GET leaves its body and the fields that describe it behind. The server
// honours Content-Length, so a stale one would make it wait for a body that
// never comes.
TEST_F(URLConnectionTest, RedirectedPostGoesOnAsTheStatusSays) {
  struct Case {
    const char* path;
    const char* method;
    const char* body;
  };
  const Case cases[] = {
      {"/301", "GET", ""},     {"/302", "GET", ""},     {"/303", "GET", ""},
      {"/307", "POST", "a=1"}, {"/308", "POST", "a=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    delegate = RecordingDelegate{};
    URLRequest request{server.url(c.path), "POST", {}, "a=1"};
    request.addHeader("Content-Length", "3");
    request.addHeader("Content-Type", "application/x-www-form-urlencoded");
    request.addHeader("SOAPAction", "kept");
    // The server's request list grows across iterations; counting from here isolates this case's
    // two requests, the redirecting one and the one to /target.
    const std::size_t before = server.requests().size();
    auto connection = start(request);
    // The short limit turns a server waiting for a body that never comes into a failure rather
    // than a long stall.
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 3s)) << "the client hangs";
    EXPECT_EQ(delegate.body, std::string("path=/target body=") + c.body);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 2);
    const RecordedRequest& next = requests.back();
    EXPECT_EQ(next.requestLine, std::string(c.method) + " /target HTTP/1.1");
    EXPECT_EQ(next.body, c.body);
    if (std::string(c.method) == "GET") {
      EXPECT_EQ(next.header("Content-Length"), "");
      EXPECT_EQ(next.header("Content-Type"), "");
    } else {
      EXPECT_EQ(next.header("Content-Length"), "3");
    }
    // SOAPAction does not describe the body, so it is carried to the next request in every case.
    EXPECT_EQ(next.header("SOAPAction"), "kept");
  }
}

TEST_F(URLConnectionTest, ContentLengthOnTheWireIsTheBodysLength) {
  URLRequest request{server.url("/echo"), "POST", {}, "12345"};
  request.addHeader("Content-Length", "999");  // would keep the server waiting
  request.addHeader("Content-Type", "text/plain");
  auto connection = start(request);
  ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 3s));
  ASSERT_EQ(server.requests().size(), 1u);
  // The wire carries 5, the length of "12345", not the 999 set on the request.
  EXPECT_EQ(server.requests()[0].header("Content-Length"), "5");
  EXPECT_EQ(delegate.body, "path=/echo body=12345");
}

TEST_F(URLConnectionTest, RedirectsThatLeadNowhereEndTheExchange) {
  {
    SCOPED_TRACE("a loop fails after the limit");
    auto connection = start({server.url("/loop"), "GET", {}, ""});
    // The limit is longer because the client follows /loop repeatedly before failing with
    // libcurl's CURLE_TOO_MANY_REDIRECTS.
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 10s));
    ASSERT_TRUE(delegate.error);
    EXPECT_EQ(delegate.error->code, CURLE_TOO_MANY_REDIRECTS);
  }
  {
    SCOPED_TRACE("a Location outside http is the answer itself");
    delegate = RecordingDelegate{};
    auto connection = start({server.url("/elsewhere"), "GET", {}, ""});
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
    // There is no redirect event: the 302 is delivered as the final response, and its empty body
    // produces no data event.
    EXPECT_EQ(delegate.events, (Events{"response 302", "finish"}));
  }
}

TEST(URLConnectionKeepAliveTest, ExchangesWithOneHostShareOneConnection) {
  RunLoop loop;
  // keepAlive lets the server keep the socket open between requests; acceptedConnections() then
  // counts how many sockets it accepted.
  RecordingServer server{echoPath, {.keepAlive = true}};
  for (int i = 0; i < 10; ++i) {
    RecordingDelegate delegate;
    // Odd i sends a POST and even i a GET, so reuse is checked across both methods; this test has
    // no fixture and makes no scheduleInRunLoop call.
    auto connection = URLConnection::create(
        {server.url("/" + std::to_string(i)), i % 2 ? "POST" : "GET", {}, "x"}, &delegate);
    connection->start();
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
    EXPECT_EQ(delegate.events.back(), "finish");
  }
  EXPECT_EQ(server.requests().size(), 10u);
  // All ten exchanges must have gone over a single accepted connection.
  EXPECT_EQ(server.acceptedConnections(), 1);
}

TEST_F(URLConnectionTest, RefusedConnectionFailsWithTheFailingURL) {
  // The URL uses closedPort(), where nothing accepts connections, so libcurl fails with
  // CURLE_COULDNT_CONNECT.
  const std::string url =
      "http://127.0.0.1:" + std::to_string(RecordingServer::closedPort()) + "/x?wsdl";
  auto connection = start({url, "GET", {}, ""});
  ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
  // A failure produces only "fail": no response, data or finish events.
  EXPECT_EQ(delegate.events, (Events{"fail"}));
  ASSERT_TRUE(delegate.error);
  EXPECT_EQ(delegate.error->domain, URLError::kCurlDomain);
  EXPECT_EQ(delegate.error->code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(delegate.error->failingURL, url);
  EXPECT_FALSE(delegate.error->localizedDescription().empty());
}

TEST_F(URLConnectionTest, CancelInsideACallbackSilencesTheConnection) {
  std::unique_ptr<URLConnection> connection;
  // Cancels from inside the response callback; the data and finish that would follow must never
  // arrive.
  delegate.onResponse = [&] { connection->cancel(); };
  connection = start({server.url("/a"), "GET", {}, ""});
  // The wait is for the first event, because after cancel done is never set.
  ASSERT_TRUE(loop.runUntil([&] { return !delegate.events.empty(); }, 5s));
  drainPostedTasks(loop);  // the cancelled handle has left libcurl
  EXPECT_EQ(delegate.events, (Events{"response 200"}));
}

TEST_F(URLConnectionTest, DestroyingTheConnectionInsideACallbackIsSafe) {
  std::unique_ptr<URLConnection> connection;
  // Destroys the connection from inside its own data callback; no later callback may run.
  delegate.onData = [&] { connection.reset(); };
  connection = start({server.url("/a"), "GET", {}, ""});
  // done never becomes true here, so the wait ends when the pointer has been cleared.
  ASSERT_TRUE(loop.runUntil([&] { return connection == nullptr; }, 5s));
  drainPostedTasks(loop);
  EXPECT_EQ(delegate.events, (Events{"response 200", "data"}));
}

// The connection is never scheduled, and cancel before start must keep start from sending
// anything.
TEST_F(URLConnectionTest, ConnectionCancelledBeforeStartSendsNothing) {
  auto connection = URLConnection::create({server.url("/a"), "GET", {}, ""}, &delegate);
  connection->cancel();
  connection->start();
  drainPostedTasks(loop);
  EXPECT_TRUE(delegate.events.empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(URLConnectionTest, RequestWithoutURLCannotBeCreated) {
  // An empty URL makes create return nullptr, so callers must check the result.
  EXPECT_EQ(URLConnection::create({"", "GET", {}, ""}, &delegate), nullptr);
}

TEST(SynchronousRequestTest, ReturnsStatusAndBodyOrTheError) {
  // Wraps echoPath to add a 404 reply; /moved and /303 still come from echoPath.
  RecordingServer server{[](const RecordedRequest& r) -> ScriptedReply {
    if (r.path() == "/missing") return {404, "no such album", {}};
    return echoPath(r);
  }};
  // Follows /moved to /target and returns the final 200 with its body.
  auto ok = sendSynchronousRequest({server.url("/moved"), "GET", {}, ""});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.response->statusCode, 200);
  EXPECT_EQ(ok.body, "path=/target body=");

  auto missing = sendSynchronousRequest({server.url("/missing"), "GET", {}, ""});
  // A 404 is still ok(): ok() tells whether an exchange completed, not whether the status was a
  // success.
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing.response->statusCode, 404);

  // The limit of 4 is below the echo body's 15 bytes ("path=/big body="), and the result is not
  // ok.
  auto tooLarge = sendSynchronousRequest({server.url("/big"), "GET", {}, ""}, 4);
  EXPECT_FALSE(tooLarge.ok());

  URLRequest post{server.url("/303"), "POST", {}, "a=1"};
  post.addHeader("Content-Length", "3");
  auto redirected = sendSynchronousRequest(post);
  ASSERT_TRUE(redirected.ok());
  EXPECT_EQ(redirected.body, "path=/target body=");
  // The 303 turns the POST into a GET without body or Content-Length, as it does for
  // URLConnection.
  EXPECT_EQ(server.requests().back().requestLine, "GET /target HTTP/1.1");
  EXPECT_EQ(server.requests().back().header("Content-Length"), "");

  auto refused = sendSynchronousRequest(
      {"http://127.0.0.1:" + std::to_string(RecordingServer::closedPort()) + "/", "GET", {}, ""});
  ASSERT_FALSE(refused.ok());
  // On failure, error carries the libcurl code.
  EXPECT_EQ(refused.error->code, CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace vn
