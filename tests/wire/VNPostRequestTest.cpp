/*
 * Tests drive VNPostRequest against a local RecordingServer whose answer comes from the fixture's
 * replaceable script, on a RunLoop with a ManualClock, so the request's progress timer and timeout
 * fire only when a test ticks. RecordingDelegate turns each delegate message into a short string,
 * so a whole exchange can be compared as one list. A Gate lets the script hold the server's
 * answer, which keeps a request in its upload phase while the clock is advanced. The tests cover
 * piecewise reading, progress and timeout timing, cancelling, authentication challenges,
 * redirects, error domains, the answer size limit, and a delegate that drops the request inside a
 * callback.
 */
#include "VNPostRequest.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "Gate.h"
#include "LiveService.h"
#include "LoopDrain.h"
#include "RecordingServer.h"
#include "runloop/RunLoop.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Logs every delegate message as a short sentence.
class RecordingDelegate : public VNPostRequestDelegate {
 public:
  // One entry per delegate message, in the order they arrived.
  Events events;
  // The full text handed over by the most recent didReceiveData.
  std::string data;
  // Returned from answersAuthenticationChallenge; while false, a challenge closes the request
  // without any message (see the unanswered-challenge test).
  bool answersChallenges = false;
  // Runs after the challenge has been logged, so a test can answer it with useCredential from
  // inside the message.
  std::function<void(VNPostRequest&, std::int32_t)> onChallenge;
  // Lets a test cancel or drop the request from inside a progress message.
  std::function<void(VNPostRequest&)> onProgress;

  void didFailWithError(VNPostRequest&, const VNPostRequestError& error,
                        const VNUserInfo&) override {
    events.push_back("fail " + error.domain + " " + std::to_string(error.code));
  }
  void didRecieveAuthenticationChallenge(VNPostRequest& request, std::int32_t status,
                                         const VNUserInfo&) override {
    // The fail count is read when the message arrives: the first challenge shows 1, the second 2.
    events.push_back("challenge " + std::to_string(status) + " fails " +
                     std::to_string(request.prevAuthenticationFailCount()));
    if (onChallenge) onChallenge(request, status);
  }
  void progress(VNPostRequest& request, std::uint32_t bytes, std::uint32_t total,
                const VNUserInfo&) override {
    events.push_back("progress " + std::to_string(bytes) + "/" + std::to_string(total));
    if (onProgress) onProgress(request);
  }
  void didStart(VNPostRequest&, const VNUserInfo&) override { events.push_back("start"); }
  void didTimeout(VNPostRequest&, const VNUserInfo&) override { events.push_back("timeout"); }
  // `all` is everything received so far, so a 3000-byte answer read in two pieces logs "data 2048"
  // and then "data 3000".
  void didReceiveData(VNPostRequest&, const std::string& all) override {
    events.push_back("data " + std::to_string(all.size()));
    data = all;
  }
  void didFinishLoading(VNPostRequest& request, const VNUserInfo&) override {
    events.push_back("finish fails " + std::to_string(request.prevAuthenticationFailCount()));
  }
  bool answersAuthenticationChallenge() const override { return answersChallenges; }

  // True once the last message is an ending one: a finish, a failure or a timeout. "finish ..."
  // does not start with "fail", so the two stay apart.
  bool ended() const {
    return !events.empty() && (events.back().starts_with("finish") ||
                               events.back().starts_with("fail") || events.back() == "timeout");
  }
};

// A port that takes connections into its backlog and never reads: a client
// writes what the socket buffers hold, then stalls.
class StalledPort {
 public:
  // Binding to port 0 on loopback lets the system pick a free port, which getsockname then reads
  // back.
  StalledPort() {
    mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(mFd, 4);
    socklen_t len = sizeof addr;
    ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
  }
  ~StalledPort() { ::close(mFd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/up"; }

 private:
  int mFd = -1;
  int mPort = 0;
};

// Sent with every post; the server-side checks look for this Content-Type.
const std::map<std::string, std::string> kFormHeaders = {{"Content-Type", "text/plain"}};

class VNPostRequestTest : public ::testing::Test {
 protected:
  // Time moves only when tick advances this clock, so the request's timers fire exactly at chosen
  // points.
  ManualClock clock;
  RunLoop loop{&clock};
  RecordingDelegate delegate;
  Gate gate;
  // Default answer: 200 with "got N", where N is the size of the body received.
  std::function<ScriptedReply(const RecordedRequest&)> script = [](const RecordedRequest& r) {
    return ScriptedReply{200, "got " + std::to_string(r.body.size()), {}};
  };
  // The server calls through this->script, so a test can replace the script after the server has
  // started.
  RecordingServer server{[this](const RecordedRequest& r) { return script(r); }};
  // A 30-second timeout; the tests show it counted from the last progress seen, or from the post
  // when no progress comes.
  std::shared_ptr<VNPostRequest> request = VNPostRequest::requestWithDelegate(&delegate, 30.0);

  // Held answers go before the server ends.
  ~VNPostRequestTest() override { gate.open(); }

  // One progress tick of the request's clock.
  void tick() {
    // runOnce with zero wait runs whatever the advanced clock made due and then returns.
    clock.advance(500ms);
    loop.runOnce(0ms);
  }
  void tickFor(std::chrono::milliseconds span) {
    // Rounds up to whole 500 ms ticks: 29000 ms is 58 ticks, 29500 ms is 59.
    for (auto left = span; left > 0ms; left -= 500ms) tick();
  }
  // Ticks until the first progress message, letting the bytes flow in real
  // time between ticks (the count comes from the transfer's own reports).
  bool tickUntilProgress() {
    // At most 400 ticks, each followed by a 5 ms real wait (a predicate that is never true just
    // runs the loop for that long), so about two seconds of real time.
    for (int i = 0; i < 400; ++i) {
      tick();
      if (!delegate.events.empty() && delegate.events.back().starts_with("progress")) return true;
      loop.runUntil([] { return false; }, 5ms);
    }
    return false;
  }
  bool runToTheEnd() {
    // False when no ending message came within 10 s of real time.
    return loop.runUntil([&] { return delegate.ended(); }, 10s);
  }
  void holdAnswers() {
    // The server blocks in the gate until the fixture's destructor opens it, so the body is fully
    // received but no answer ever comes, and the request stays in its upload phase.
    script = [this](const RecordedRequest&) {
      gate.wait();
      return ScriptedReply{200, "late", {}};
    };
  }
};

TEST_F(VNPostRequestTest, AnswerIsReadInPiecesAndHandedOverWhole) {
  script = [](const RecordedRequest&) { return ScriptedReply{200, std::string(3000, 'a'), {}}; };
  // No user info is passed; the messages get an empty one.
  ASSERT_TRUE(request->PostRequest(server.url("/up"), "payload", kFormHeaders, nullptr));
  // The request is open from a successful post until it finishes, and closed afterwards.
  EXPECT_FALSE(request->isClosed());
  ASSERT_TRUE(runToTheEnd());
  // At most 2048 bytes a read; the second message carries both pieces.
  EXPECT_EQ(delegate.events, (Events{"data 2048", "data 3000", "finish fails 0"}));
  EXPECT_EQ(delegate.data, std::string(3000, 'a'));
  EXPECT_TRUE(request->isClosed());
  const RecordedRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.requestLine, "POST /up HTTP/1.1");
  EXPECT_EQ(seen.body, "payload");
  // The server must see no Expect header; the body goes straight after the headers.
  EXPECT_EQ(seen.header("Expect"), "");
  EXPECT_EQ(seen.header("Content-Type"), "text/plain");

  // The same request posts again.
  delegate.events.clear();
  // A closed request accepts a new post on the same object.
  ASSERT_TRUE(request->PostRequest(server.url("/again"), "x", kFormHeaders, nullptr));
  ASSERT_TRUE(runToTheEnd());
  EXPECT_EQ(delegate.events.back(), "finish fails 0");
  EXPECT_EQ(server.requests().size(), 2u);
}

// Timeline: progress is seen at tick T. The next tick (T+0.5 s) and 58 more (T+29.5 s) bring
// nothing, and the tick at T+30 s times out.
TEST_F(VNPostRequestTest, ProgressIsReportedOnlyWhenItGrowsAndTheTimeoutCountsFromIt) {
  holdAnswers();
  ASSERT_TRUE(
      request->PostRequest(server.url("/up"), std::string(100, 'p'), kFormHeaders, nullptr));
  // While the first post is open, a second one is refused and never sent.
  EXPECT_FALSE(request->PostRequest(server.url("/up"), "other", kFormHeaders, nullptr));
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return gate.waiting() == 1; }, 5s));  // all written
  ASSERT_TRUE(tickUntilProgress());
  EXPECT_EQ(delegate.events, (Events{"start", "progress 100/100"}));
  tick();  // the same count: no message, no push
  tickFor(29000ms);
  EXPECT_EQ(delegate.events, (Events{"start", "progress 100/100"}));
  tick();  // 30 s after the tick that saw progress
  EXPECT_EQ(delegate.events, (Events{"start", "progress 100/100", "timeout"}));
  EXPECT_TRUE(request->isClosed());
}

// With an empty body no start or progress is ever reported, so the 30 s count starts at the post:
// 59 ticks (29.5 s) pass silently, and the 60th times out.
TEST_F(VNPostRequestTest, AnEmptyBodyNeverStartsAndTimesOutFromTheOpen) {
  holdAnswers();
  ASSERT_TRUE(request->PostRequest(server.url("/up"), "", kFormHeaders, nullptr));
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return gate.waiting() == 1; }, 5s));
  tickFor(29500ms);
  EXPECT_TRUE(delegate.events.empty());
  tick();
  EXPECT_EQ(delegate.events, (Events{"timeout"}));

  // A timeout of 0 turns the timeout off: 240 ticks over 120 s bring nothing, and the request
  // stays open.
  auto patient = VNPostRequest::requestWithDelegate(&delegate, 0);  // no timeout
  delegate.events.clear();
  ASSERT_TRUE(patient->PostRequest(server.url("/up"), "", kFormHeaders, nullptr));
  tickFor(120s);
  EXPECT_TRUE(delegate.events.empty());
  EXPECT_FALSE(patient->isClosed());
}

// 32 MiB cannot fit into the socket buffers of a port that never reads, so the upload is still
// running when the first progress arrives and the delegate cancels.
TEST_F(VNPostRequestTest, CancelDuringTheUploadIsSilent) {
  StalledPort stalled;
  delegate.onProgress = [](VNPostRequest& r) { r.cancel(); };
  ASSERT_TRUE(
      request->PostRequest(stalled.url(), std::string(32 << 20, 'p'), kFormHeaders, nullptr));
  // Let bytes flow in real time and tick until the first progress is seen;
  // the delegate cancels right there.
  for (int i = 0; i < 200 && delegate.events.size() < 2; ++i) {
    loop.runUntil([] { return false; }, 5ms);
    tick();
  }
  // "start" and the one progress message, and nothing for the cancel itself.
  ASSERT_EQ(delegate.events.size(), 2u);
  EXPECT_EQ(delegate.events[0], "start");
  EXPECT_TRUE(request->isClosed());
  // Sixty seconds without a timeout or a posted message show that cancel also stops the timers.
  tickFor(60s);  // no tick, no timeout
  drainPostedTasks(loop);
  EXPECT_EQ(delegate.events.size(), 2u);
}

// The first two answers are 401 with a Basic challenge. The delegate answers each one, the fail
// count shows 1 and then 2, and it is back to 0 when the third post succeeds.
TEST_F(VNPostRequestTest, ChallengesAreCountedAndAnsweredWithCredentials) {
  std::atomic<int> seen{0};
  script = [&](const RecordedRequest&) {
    if (++seen <= 2) return ScriptedReply{401, "who?", {{"WWW-Authenticate", "Basic realm=\"x\""}}};
    return ScriptedReply{200, "ok", {}};
  };
  delegate.answersChallenges = true;
  delegate.onChallenge = [](VNPostRequest& r, std::int32_t status) {
    // useCredential returns true while a challenge is open and waiting for an answer.
    EXPECT_TRUE(r.useCredential({"ann", "secret"}, status));
  };
  ASSERT_TRUE(request->PostRequest(server.url("/up"), "body", kFormHeaders, nullptr));
  ASSERT_TRUE(runToTheEnd());
  EXPECT_EQ(delegate.events,
            (Events{"challenge 401 fails 1", "challenge 401 fails 2", "data 2", "finish fails 0"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The first post is sent without credentials; only the retry after a challenge carries them,
  // with the body sent again.
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_EQ(requests[2].header("Authorization"), "Basic YW5uOnNlY3JldA==");
  EXPECT_EQ(requests[2].body, "body");
}

// Without an answer from the delegate, the challenge closes the request silently while still
// counting one failure.
TEST_F(VNPostRequestTest, AChallengeTheDelegateDoesNotAnswerClosesTheRequest) {
  script = [](const RecordedRequest&) {
    return ScriptedReply{401, "", {{"WWW-Authenticate", "Basic realm=\"x\""}}};
  };
  ASSERT_TRUE(request->PostRequest(server.url("/up"), "body", kFormHeaders, nullptr));
  ASSERT_TRUE(loop.runUntil([&] { return request->isClosed(); }, 5s));
  drainPostedTasks(loop);
  EXPECT_TRUE(delegate.events.empty());
  EXPECT_EQ(request->prevAuthenticationFailCount(), 1u);
  // No challenge is open any more, so a late answer is refused.
  EXPECT_FALSE(request->useCredential({"a", "b"}, 401));  // nothing open to answer
}

// A live service is set up with a challenge fault for each scheme and answered with the same
// credentials. A fresh loop and delegate are used per scheme.
TEST(VNPostRequestServiceTest, BasicAndDigestChallengesAreAnswered) {
  for (const char* scheme : {"basic", "digest"}) {
    SCOPED_TRACE(scheme);
    RunLoop loop;
    LiveService live([&](service::ServiceConfig& config) {
      config.faults = {std::string("challenge=") + scheme};
    });
    RecordingDelegate delegate;
    delegate.answersChallenges = true;
    delegate.onChallenge = [](VNPostRequest& r, std::int32_t status) {
      r.useCredential({"vistuno", "vistuno"}, status);
    };
    auto request = VNPostRequest::requestWithDelegate(&delegate, 30.0);
    ASSERT_TRUE(request->PostRequest(
        "http://" + live.hostAndPort() + "/vistuno-mobile/latest/ws/fh.upload.php",
        std::string(50000, 'x'), kFormHeaders, nullptr));
    // Past the challenge, the endpoint refuses a body that is no form.
    ASSERT_TRUE(loop.runUntil([&] { return delegate.ended(); }, 10s));
    // One challenge and then a 400, which arrives as a failure in the HTTP status domain with the
    // status as its code.
    EXPECT_EQ(delegate.events,
              (Events{"challenge 401 fails 1",
                      std::string("fail ") + kVNPostRequestHTTPStatusDomain + " 400"}));
  }
}

// A 307 keeps the method and the 4-byte body, while a 302 turns into a GET with no body. In both
// cases the server sees "/kept" posted twice before the target is requested.
TEST_F(VNPostRequestTest, RedirectionIsFollowedByPostingAgain) {
  struct Case {
    int status;
    Events requests;
  };
  for (const Case& c : {Case{307, {"POST /kept 4", "POST /kept 4", "POST /target 4"}},
                        Case{302, {"POST /kept 4", "POST /kept 4", "GET /target 0"}}}) {
    SCOPED_TRACE(c.status);
    // A new server per case; the fixture's request object is reused, and it is closed after each
    // finish.
    RecordingServer redirecting{[&](const RecordedRequest& r) {
      if (r.path() == "/kept") return ScriptedReply{c.status, "", {{"Location", "/target"}}};
      return ScriptedReply{200, "arrived", {}};
    }};
    delegate.events.clear();
    ASSERT_TRUE(request->PostRequest(redirecting.url("/kept"), "body", kFormHeaders, nullptr));
    ASSERT_TRUE(runToTheEnd());
    // Only the target's 7-byte "arrived" reaches the delegate; the redirect answers are not handed
    // over.
    EXPECT_EQ(delegate.events, (Events{"data 7", "finish fails 0"}));
    Events requests;
    for (const auto& r : redirecting.requests())
      requests.push_back(r.requestLine.substr(0, r.requestLine.find(" HTTP")) + " " +
                         std::to_string(r.body.size()));
    EXPECT_EQ(requests, c.requests);
  }
}

// A 500 answer is reported as a failure whose code is the status, but the request stays open and
// its timers keep running.
TEST_F(VNPostRequestTest, HttpErrorIsReportedAndTheRequestStaysOpen) {
  script = [](const RecordedRequest&) { return ScriptedReply{500, "-99 injected failure", {}}; };
  ASSERT_TRUE(request->PostRequest(server.url("/up"), "body", kFormHeaders, nullptr));
  ASSERT_TRUE(runToTheEnd());
  EXPECT_EQ(delegate.events,
            (Events{std::string("fail ") + kVNPostRequestHTTPStatusDomain + " 500"}));
  EXPECT_FALSE(request->isClosed());
  // 62 ticks: the start and "progress 4/4" come on the first tick, and the timeout 30 s after
  // that.
  tickFor(31s);  // the timers still run
  EXPECT_EQ(delegate.events, (Events{std::string("fail ") + kVNPostRequestHTTPStatusDomain + " 500",
                                     "start", "progress 4/4", "timeout"}));
}

// Shows which domain each failure gets: a refused connection is in the stream domain, a name that
// does not resolve in the net-service domain, and an unreadable chunked body (a chunk size that is
// not hexadecimal) in the HTTP status domain, each with the curl code as its number.
TEST_F(VNPostRequestTest, StreamErrorsCarryTheirDomain) {
  RecordingServer broken{[](const RecordedRequest&) {
    return ScriptedReply{.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n"};
  }};
  struct Case {
    const char* name;
    std::string url;
    std::string domain;
    long code;
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(RecordingServer::closedPort()) + "/",
       kVNPostRequestStreamErrorDomain, CURLE_COULDNT_CONNECT},
      {"unknown host", "http://nohost.invalid/", kVNPostRequestNetServiceErrorDomain,
       CURLE_COULDNT_RESOLVE_HOST},
      {"broken chunked body", broken.url("/"), kVNPostRequestHTTPStatusDomain, CURLE_RECV_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate.events.clear();
    // A failure can leave the request open, which would make the next post fail, so every case
    // cancels first.
    request->cancel();
    ASSERT_TRUE(request->PostRequest(c.url, "body", kFormHeaders, nullptr));
    ASSERT_TRUE(runToTheEnd());
    EXPECT_EQ(delegate.events, (Events{"fail " + c.domain + " " + std::to_string(c.code)}));
  }
}

// One byte over kMaxResponseBytes ends the request with EFBIG in the stream domain and closes it.
TEST_F(VNPostRequestTest, AnOverlongAnswerIsNotCollected) {
  script = [](const RecordedRequest&) {
    return ScriptedReply{200, std::string(VNPostRequest::kMaxResponseBytes + 1, 'z'), {}};
  };
  ASSERT_TRUE(request->PostRequest(server.url("/up"), "body", kFormHeaders, nullptr));
  ASSERT_TRUE(runToTheEnd());
  EXPECT_EQ(delegate.events.back(),
            std::string("fail ") + kVNPostRequestStreamErrorDomain + " " + std::to_string(EFBIG));
  EXPECT_TRUE(request->isClosed());
}

// The progress callback releases the fixture's only shared_ptr to the request. The test then
// checks that nothing follows: no timeout after 60 s and no posted message.
TEST_F(VNPostRequestTest, TheDelegateMayDropTheRequestInAnyMessage) {
  delegate.onProgress = [&](VNPostRequest&) { request.reset(); };
  holdAnswers();
  ASSERT_TRUE(request->PostRequest(server.url("/up"), "body", kFormHeaders, nullptr));
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return gate.waiting() == 1; }, 5s));
  ASSERT_TRUE(tickUntilProgress());
  EXPECT_EQ(request, nullptr);
  tickFor(60s);
  drainPostedTasks(loop);
  EXPECT_EQ(delegate.events, (Events{"start", "progress 4/4"}));
}

}  // namespace
}  // namespace vn::test
