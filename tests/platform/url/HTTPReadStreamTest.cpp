/*
 * Tests HTTPReadStream, which sends an HTTPMessage and delivers the answer to a client through
 * events on a run loop, against a local RecordingServer whose replies come from answer or a
 * scripted lambda. Reader is the client: it reads in bounded chunks, logs events, and records each
 * read's size, so the tests can check that the stream gives out at most what is asked and signals
 * again for the rest. The fixture's open makes the calls in the order the stream requires: client
 * and redirect setting, scheduling, then open. Each test drives the loop with runUntil until the
 * reader is done.
 */
#include "url/HTTPReadStream.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LiveService.h"
#include "LoopDrain.h"
#include "RecordingServer.h"
#include "runloop/RunLoop.h"
#include "url/URLConnection.h"

namespace vn {
namespace {

using namespace std::chrono_literals;
using test::drainPostedTasks;
using test::RecordedRequest;
using test::RecordingServer;
using test::ScriptedReply;
using Events = std::vector<std::string>;

// All four event kinds, so Reader hears every signal.
constexpr unsigned kAllEvents = HTTPReadStream::kOpenCompleted |
                                HTTPReadStream::kHasBytesAvailable |
                                HTTPReadStream::kErrorOccurred | HTTPReadStream::kEndEncountered;

// Reads at most `chunk` bytes per signal and logs what it sees: "open",
// "header N" when the header is first seen, "bytes" per signal, "end",
// "error <domain> <code>".
class Reader : public HTTPReadStream::Client {
 public:
  explicit Reader(std::size_t chunk = 2048) : mChunk(chunk) {}

  Events events;
  std::string body;
  std::vector<std::size_t> reads;
  bool done = false;
  std::function<void(HTTPReadStream&)> onBytes;

  void streamEvent(HTTPReadStream& stream, HTTPReadStream::Event event) override {
    switch (event) {
      case HTTPReadStream::kOpenCompleted:
        events.push_back("open");
        break;
      case HTTPReadStream::kHasBytesAvailable: {
        noteHeader(stream);
        // Consecutive byte signals show as one "bytes" entry, while reads keeps one size per
        // signal.
        if (events.back() != "bytes") events.push_back("bytes");
        std::vector<std::uint8_t> buffer(mChunk);
        // A failed read returns a negative count; clamping it to zero keeps the size_t casts below
        // from becoming huge.
        const auto n = std::max<std::ptrdiff_t>(stream.read(buffer.data(), buffer.size()), 0);
        reads.push_back(static_cast<std::size_t>(n));
        body.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
        // Runs after the read, letting a test close or destroy the stream from inside its own
        // event.
        if (onBytes) onBytes(stream);
        break;
      }
      case HTTPReadStream::kEndEncountered:
        noteHeader(stream);
        events.push_back("end");
        done = true;
        break;
      case HTTPReadStream::kErrorOccurred:
        events.push_back("error " + stream.error()->domain + " " +
                         std::to_string(stream.error()->code));
        done = true;
        break;
    }
  }

 private:
  // Logs the header once, at the first bytes or at the end, whichever comes first; an answer
  // without a body therefore logs its header at the end.
  void noteHeader(HTTPReadStream& stream) {
    if (mHeaderSeen) return;
    mHeaderSeen = true;
    const auto& header = stream.responseHeader();
    events.push_back(header ? "header " + std::to_string(header->statusCode) : "no header");
  }

  std::size_t mChunk;
  bool mHeaderSeen = false;
};

// Routes by path: /kept redirects with 307 to /target, /empty gives 204, /size/N gives N bytes of
// 'b', and any other path echoes its request line and body. For example, POST /echo with "hello"
// gives "POST /echo HTTP/1.1 hello".
ScriptedReply answer(const RecordedRequest& request) {
  const std::string path = request.path();
  if (path == "/kept") return {307, "moved", {{"Location", "/target"}}};
  if (path == "/empty") return {204, "", {}};
  if (path.starts_with("/size/")) return {200, std::string(std::stoul(path.substr(6)), 'b'), {}};
  return {200, request.requestLine + " " + request.body, {}};
}

class HTTPReadStreamTest : public ::testing::Test {
 protected:
  RunLoop loop;
  RecordingServer server{answer};
  Reader reader;

  // The client and redirect setting are accepted only before open, as a later test shows. Without
  // a client argument, the fixture's reader is used.
  std::unique_ptr<HTTPReadStream> open(const HTTPMessage& message, bool autoredirect = false,
                                       Reader* client = nullptr) {
    auto stream = HTTPReadStream::create(message);
    EXPECT_TRUE(stream->setClient(client ? client : &reader, kAllEvents));
    EXPECT_TRUE(stream->setShouldAutoredirect(autoredirect));
    stream->scheduleInRunLoop(loop);
    EXPECT_TRUE(stream->open());
    return stream;
  }

  HTTPMessage post(const std::string& path, std::string body) {
    HTTPMessage message("POST", server.url(path));
    message.setHeaderFieldValue("Content-Type", "text/plain");
    // Content-Length is the body's size, so "hello" sends "5".
    message.setHeaderFieldValue("Content-Length", std::to_string(body.size()));
    message.setBody(std::move(body));
    return message;
  }
};

TEST_F(HTTPReadStreamTest, PostSendsOnlyItsFieldsAndReadsTheAnswerInPieces) {
  auto stream = open(post("/echo", "hello"));
  ASSERT_TRUE(loop.runUntil([&] { return reader.done; }, 5s));
  EXPECT_EQ(reader.events, (Events{"open", "header 200", "bytes", "end"}));
  EXPECT_EQ(reader.body, "POST /echo HTTP/1.1 hello");
  // Only the body's bytes are counted, 5 for "hello".
  EXPECT_EQ(stream->requestBytesWritten(), 5u);
  EXPECT_EQ(stream->status(), HTTPReadStream::Status::kAtEnd);
  ASSERT_EQ(server.requests().size(), 1u);
  std::vector<std::string> names;
  const RecordedRequest seen = server.requests()[0];
  for (const auto& [name, value] : seen.headers) names.push_back(name);
  // The names must be exactly these three, so nothing is sent beyond Host and the message's own
  // fields.
  EXPECT_EQ(names, (Events{"Host", "Content-Type", "Content-Length"}));
}

TEST_F(HTTPReadStreamTest, ReadsTakeAtMostWhatIsAskedAndTheStreamSignalsAgain) {
  struct Case {
    std::size_t bodyBytes;
    std::vector<std::size_t> reads;
  };
  // With 2048-byte reads, 3000 bytes come as 2048 and 952, 4096 as two full reads, and 10 as one.
  // Each read takes at most the buffer, and the stream signals again while bytes remain.
  for (const Case& c : {Case{3000, {2048, 952}}, Case{4096, {2048, 2048}}, Case{10, {10}}}) {
    SCOPED_TRACE(c.bodyBytes);
    Reader client;
    auto stream = open(HTTPMessage("GET", server.url("/size/" + std::to_string(c.bodyBytes))),
                       false, &client);
    ASSERT_TRUE(loop.runUntil([&] { return client.done; }, 5s));
    EXPECT_EQ(client.reads, c.reads);
    EXPECT_EQ(client.body, std::string(c.bodyBytes, 'b'));
    EXPECT_EQ(client.events.back(), "end");
  }
}

TEST_F(HTTPReadStreamTest, ALargeAnswerReadSlowlyArrivesWhole) {
  // Far more than the stream buffers: the transfer must pause and go on.
  const std::size_t bytes = 40 * HTTPReadStream::kBufferLimit + 123;
  auto stream = open(HTTPMessage("GET", server.url("/size/" + std::to_string(bytes))));
  ASSERT_TRUE(loop.runUntil([&] { return reader.done; }, 30s));
  EXPECT_EQ(reader.body.size(), bytes);
  EXPECT_EQ(reader.events.back(), "end");
}

TEST_F(HTTPReadStreamTest, AnswerWithoutBodyHasItsHeaderAtTheEnd) {
  auto stream = open(HTTPMessage("GET", server.url("/empty")));
  ASSERT_TRUE(loop.runUntil([&] { return reader.done; }, 5s));
  EXPECT_EQ(reader.events, (Events{"open", "header 204", "end"}));
}

TEST_F(HTTPReadStreamTest, RedirectionIsFollowedOnlyWhenAsked) {
  struct Case {
    bool autoredirect;
    Events events;
    std::string body;
  };
  for (const Case& c :
       {Case{false, {"open", "header 307", "bytes", "end"}, "moved"},
        Case{true, {"open", "header 200", "bytes", "end"}, "POST /target HTTP/1.1 payload"}}) {
    SCOPED_TRACE(c.autoredirect);
    Reader client;
    auto stream = open(post("/kept", "payload"), c.autoredirect, &client);
    ASSERT_TRUE(loop.runUntil([&] { return client.done; }, 5s));
    EXPECT_EQ(client.events, c.events);
    EXPECT_EQ(client.body, c.body);
  }
}

TEST_F(HTTPReadStreamTest, ErrorsCarryTheirDomain) {
  // Replies are either raw bytes written as they stand or a dropped connection.
  RecordingServer raw{[](const RecordedRequest& request) -> ScriptedReply {
    if (request.path() == "/chunked")
      return {.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nZZ\r\n"};
    if (request.path() == "/short")
      return {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten.."};
    if (request.path() == "/garbage") return {.raw = "SMTP ready\r\n\r\n"};
    // Any other path, /drop included, closes without an answer.
    return {.dropConnection = true};
  }};
  // closedPort gives a port with nothing listening, so connecting is refused.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(RecordingServer::closedPort()) + "/";
  struct Case {
    const char* name;
    std::string url;
    std::string_view domain;
    long code;
  };
  // The domain tells where a failure arose: faults in the answer fall in kHTTPDomain, a refused
  // connection in kStreamDomain, and name resolution in kNetServicesDomain. The code is the curl
  // error. /short announces 100 bytes but sends only ten.
  const Case cases[] = {
      {"broken chunked body", raw.url("/chunked"), StreamError::kHTTPDomain, CURLE_RECV_ERROR},
      {"body shorter than announced", raw.url("/short"), StreamError::kHTTPDomain,
       CURLE_PARTIAL_FILE},
      {"not HTTP at all", raw.url("/garbage"), StreamError::kHTTPDomain,
       CURLE_UNSUPPORTED_PROTOCOL},  // read as HTTP/0.9, which is refused
      {"closed without answer", raw.url("/drop"), StreamError::kHTTPDomain, CURLE_GOT_NOTHING},
      {"connection refused", refused, StreamError::kStreamDomain, CURLE_COULDNT_CONNECT},
      {"unknown host", "http://nohost.invalid/", StreamError::kNetServicesDomain,
       CURLE_COULDNT_RESOLVE_HOST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader client;
    auto stream = open(HTTPMessage("GET", c.url), false, &client);
    ASSERT_TRUE(loop.runUntil([&] { return client.done; }, 10s));
    EXPECT_EQ(client.events.back(),
              "error " + std::string(c.domain) + " " + std::to_string(c.code));
    EXPECT_EQ(stream->status(), HTTPReadStream::Status::kError);
    std::uint8_t byte;
    // After an error, status is kError and read returns -1.
    EXPECT_EQ(stream->read(&byte, 1), -1);
  }
}

TEST_F(HTTPReadStreamTest, ClosingInsideAnEventEndsEverything) {
  // Closing at the first byte signal means no end or error follows, the status becomes kClosed and
  // reads fail.
  reader.onBytes = [](HTTPReadStream& stream) { stream.close(); };
  auto stream = open(HTTPMessage("GET", server.url("/size/5000")));
  ASSERT_TRUE(loop.runUntil([&] { return reader.reads.size() == 1; }, 5s));
  // Runs any tasks still posted, to show that they deliver nothing further.
  drainPostedTasks(loop);
  EXPECT_EQ(reader.events, (Events{"open", "header 200", "bytes"}));
  EXPECT_EQ(stream->status(), HTTPReadStream::Status::kClosed);
  std::uint8_t byte;
  EXPECT_EQ(stream->read(&byte, 1), -1);

  // Destroyed from inside its own event, too.
  Reader other;
  std::unique_ptr<HTTPReadStream> doomed;
  // The stream is destroyed from inside its own callback; only one read is delivered, and the loop
  // must survive it.
  other.onBytes = [&](HTTPReadStream&) { doomed.reset(); };
  doomed = open(HTTPMessage("GET", server.url("/size/5000")), false, &other);
  ASSERT_TRUE(loop.runUntil([&] { return doomed == nullptr; }, 5s));
  drainPostedTasks(loop);
  EXPECT_EQ(other.reads.size(), 1u);
}

TEST_F(HTTPReadStreamTest, AStreamOpensOnceAndIsSetUpBeforeItOpens) {
  auto stream = open(post("/echo", "x"));
  // Once opened, a second open and any further setup are refused.
  EXPECT_FALSE(stream->open());
  EXPECT_FALSE(stream->setClient(&reader, kAllEvents));
  EXPECT_FALSE(stream->setShouldAutoredirect(true));
  ASSERT_TRUE(loop.runUntil([&] { return reader.done; }, 5s));
  // An empty URL, a host with a space, a scheme that is not http and a relative URL all fail to
  // open and leave the stream not open.
  for (const char* url : {"", "http://a host/", "ftp://example.org/", "/relative"}) {
    SCOPED_TRACE(url);
    auto bad = HTTPReadStream::create(HTTPMessage("GET", url));
    EXPECT_FALSE(bad->open());
    EXPECT_EQ(bad->status(), HTTPReadStream::Status::kNotOpen);
  }
}

TEST(HTTPReadStreamKeepAliveTest, PostsAndURLConnectionsReuseOneConnection) {
  RunLoop loop;
  // With keep-alive, ten rounds of a large streamed POST followed by a URLConnection POST make 20
  // requests over one accepted connection, so streams and URLConnection reuse the same connection.
  RecordingServer server{answer, {.keepAlive = true}};
  struct Delegate : URLConnectionDelegate {
    bool done = false;
    void didFinishLoading(URLConnection&) override { done = true; }
    void didFailWithError(URLConnection&, const URLError&) override { done = true; }
  };
  for (int i = 0; i < 10; ++i) {
    Reader reader;
    HTTPMessage message("POST", server.url("/up"));
    message.setBody(std::string(300 * 1000, 'p'));
    auto stream = HTTPReadStream::create(message);
    stream->setClient(&reader, kAllEvents);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(loop.runUntil([&] { return reader.done; }, 5s));
    EXPECT_EQ(reader.events.back(), "end");

    Delegate delegate;
    auto connection = URLConnection::create({server.url("/soap"), "POST", {}, "<x/>"}, &delegate);
    connection->start();
    ASSERT_TRUE(loop.runUntil([&] { return delegate.done; }, 5s));
  }
  EXPECT_EQ(server.requests().size(), 20u);
  EXPECT_EQ(server.acceptedConnections(), 1);
}

// The upload endpoint's challenge, answered with the credentials the stand-in
// service accepts: the answer to the second stream is no longer 401 (the body
// is no form, so the endpoint then says 400).
TEST(HTTPReadStreamAuthTest, ChallengeIsAnsweredWithTheStrongestSchemeOffered) {
  struct Case {
    const char* challenge;
    const char* password;
    long status;
  };
  // The right password must get past the challenge, so the second answer is 400; the wrong one
  // gets 401 again. The challenge is basic, digest or both.
  for (const Case& c :
       {Case{"basic", "vistuno", 400}, Case{"digest", "vistuno", 400}, Case{"both", "vistuno", 400},
        Case{"digest", "wrong", 401}, Case{"basic", "wrong", 401}}) {
    SCOPED_TRACE(std::string(c.challenge) + " " + c.password);
    RunLoop loop;
    // A fresh service per case, configured to send the case's challenge.
    test::LiveService live([&](service::ServiceConfig& config) {
      config.faults = {std::string("challenge=") + c.challenge};
    });
    HTTPMessage message("POST",
                        "http://" + live.hostAndPort() + "/vistuno-mobile/latest/ws/fh.upload.php");
    message.setHeaderFieldValue("Content-Type", "text/plain");
    message.setBody(std::string(100 * 1000, 'u'));

    Reader first;
    auto stream = HTTPReadStream::create(message);
    stream->setClient(&first, kAllEvents);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(loop.runUntil([&] { return first.done; }, 5s));
    // events[0] is "open", so events[1] is the header entry.
    ASSERT_EQ(first.events[1], "header 401");
    // Reads the 401's challenge and stores credentials on the message, so a stream made from it
    // answers the challenge.
    ASSERT_TRUE(
        message.addAuthentication(*stream->responseHeader(), {"vistuno", c.password}, false));

    Reader second;
    // A new stream is needed, since a stream opens only once.
    stream = HTTPReadStream::create(message);
    stream->setClient(&second, kAllEvents);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(loop.runUntil([&] { return second.done; }, 5s));
    EXPECT_EQ(second.events[1], "header " + std::to_string(c.status)) << second.body;
  }
}

}  // namespace
}  // namespace vn
