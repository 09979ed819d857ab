// Clients that dribble, flood, pipeline, half-close or lie about their body:
// each gets a prompt answer or is cut at a bound, and everyone else is still
// served meanwhile. And a second service gets neither the port nor the data
// folder of a running one.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "RawClient.h"
#include "ServiceTestSupport.h"

namespace vn::service::test {
namespace {

using namespace std::chrono_literals;
using vn::test::writeFile;

constexpr const char* kUploadPath = "/vistuno-mobile/latest/ws/fh.upload.php";
constexpr const char* kSoapPath = "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php";

class HostileClientsTest : public ServiceTest {
 protected:
  int port() const { return mService->port(); }
  // A well-behaved client is answered at once.
  void expectOthersServed() {
    auto reply = httpGet(url("/control/faults"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_LT(reply.seconds, 1.0);
  }
  // The head of a POST carrying `body` of `contentType`.
  static std::string post(const std::string& path, const std::string& contentType,
                          std::size_t length) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  }
  static std::string multipartType() {
    return std::string("multipart/form-data; boundary=") + Multipart::kBoundary;
  }
};

TEST_F(HostileClientsTest, SlowRequestHeadsHoldNoWorkerAndAreCutAtTheirDeadline) {
  ServiceConfig config;
  config.requestHeadTimeout = 2s;
  startService(config);
  // More dribbling clients than the server could ever have workers.
  const std::size_t kSlow = 100;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<RawClient>> slow;
  for (std::size_t i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawClient>(port()));
    ASSERT_TRUE(slow.back()->send("GET /control/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  expectOthersServed();

  // Each keeps sending a byte whenever 100 ms pass without its answer.
  std::vector<std::optional<RawReply>> answers(kSlow);
  std::size_t waiting = kSlow;
  while (waiting > 0 && std::chrono::steady_clock::now() - start < 10s) {
    for (std::size_t i = 0; i < kSlow; ++i) {
      if (answers[i]) continue;
      if (slow[i]->readable(0ms)) {
        answers[i] = slow[i]->reply(1s);
        --waiting;
      } else {
        slow[i]->send("x");
      }
    }
    for (std::size_t i = 0; i < kSlow; ++i) {
      if (!answers[i]) {
        slow[i]->readable(100ms);
        break;
      }
    }
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(waiting, 0u);
  EXPECT_LT(elapsed, 5s) << "cut at the 2 s bound, not by a per-read timeout";
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 408);
    EXPECT_EQ(answer->body, "-3 request head not complete within 2 s\n");
  }
  EXPECT_TRUE(waitForLog(std::regex("note: 408 for 127\\.0\\.0\\.1:[0-9]+: request head .*")));
  expectOthersServed();
}

TEST_F(HostileClientsTest, RequestHeadsAreBoundedInFieldsAndBytes) {
  auto fields = [](std::size_t count, std::size_t valueBytes) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      out += "X-Field-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string fields;  // after the Host field
    int status;
  };
  const std::vector<Case> cases = {
      {"100 fields", fields(99, 10), 200},
      {"101 fields", fields(100, 10), 431},
      {"one field of 40 KiB", fields(1, 40 * 1024), 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port());
    client.send("GET /control/faults HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.fields + "\r\n");
    auto reply = client.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
  }

  // A head that never ends (9 million fields would be 100 MB) is answered
  // long before the flood is through, and memory never holds it.
  RawClient flood(port());
  flood.send("GET /control/faults HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  const std::string chunk = fields(4096, 2);
  std::size_t sent = 0;
  while (sent < 100'000'000 && !flood.readable(0ms) && flood.send(chunk)) sent += chunk.size();
  auto reply = flood.reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 431);
  EXPECT_EQ(reply->headers["connection"], "close");
  EXPECT_LT(sent, 16'000'000u);
  EXPECT_TRUE(flood.closedWithin(5s));
  expectOthersServed();
}

TEST_F(HostileClientsTest, ABodyDeclaredOverTheLimitIsRefusedBeforeItArrives) {
  struct Case {
    const char* name;
    std::string head;
    int status;
    std::string start;  // of the answer
  };
  const std::vector<Case> cases = {
      {"an upload of a terabyte", post(kUploadPath, multipartType(), 1'000'000'000'000), 413,
       "-3 body too large"},
      {"a SOAP envelope over its 1 MiB", post(kSoapPath, "text/xml", 2 << 20), 413, "<?xml"},
      {"a control request over its 64 KiB", post("/control/faults", "text/plain", 1 << 20), 413,
       "-3 body too large"},
      {"a length that is no number",
       "POST /control/discard HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12abc\r\n\r\n", 400,
       "-3 invalid Content-Length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port());
    client.send(c.head);  // and no body
    auto start = std::chrono::steady_clock::now();
    auto reply = client.reply(5s);
    ASSERT_TRUE(reply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body.rfind(c.start, 0), 0u) << reply->body;
    EXPECT_EQ(reply->headers["connection"], "close");
    EXPECT_TRUE(client.closedWithin(5s)) << "the unread body ends the connection";
    expectOthersServed();
  }
}

TEST_F(HostileClientsTest, PipelinedRequestsAreAnsweredInOrder) {
  RawClient client(port());
  client.send(
      "GET /control/faults HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "POST /control/faults?delay_ms=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n"
      "hello"
      "GET /nothing/here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /vistuno-mobile/latest/images/photo.php?key=k&w=wide HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /control/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::vector<int> statuses;
  for (const auto& reply : client.replies(5)) statuses.push_back(reply.status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 404, 400, 200}));
  EXPECT_TRUE(client.closedWithin(5s));
}

TEST_F(HostileClientsTest, AClientThatHalfClosesAfterItsRequestGetsItsReply) {
  const std::string token = signIn();
  const std::string bytes = makeJpeg(64, 48);
  const std::string form = UploadFields{token, "Half Closed", bytes}.build().body();
  const std::string envelopeText =
      envelope("authenticate", {{"email", "demo"}, {"password", "demo"}});
  struct Case {
    const char* name;
    std::string request;
    std::string start;  // of the answer
  };
  const std::vector<Case> cases = {
      {"upload", post(kUploadPath, multipartType(), form.size()) + form, "0"},
      {"sign-in", post(kSoapPath, "text/xml", envelopeText.size()) + envelopeText, "<?xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port());
    client.send(c.request);
    client.finishSending();
    auto reply = client.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body.rfind(c.start, 0), 0u) << reply->body;
    EXPECT_TRUE(client.closedWithin(5s));
  }
  EXPECT_EQ(findImage(token, bytes, "Half Closed"), "1");
}

// The HTTP library's multipart reader refuses a body whose first piece does
// not hold the whole opening boundary line; the connection gathers enough
// before it hands a body on, however it arrives.
TEST_F(HostileClientsTest, AnUploadWhoseBodyDribblesInIsStoredWhole) {
  const std::string token = signIn();
  const std::string bytes = "a photo sent a few bytes at a time";
  const std::string form = UploadFields{token, "Dribbled", bytes}.build().body();
  RawClient client(port());
  ASSERT_TRUE(client.send(post(kUploadPath, multipartType(), form.size())));
  // The first 160 bytes in pieces of 5, each given time to be read alone.
  std::size_t sent = 0;
  for (; sent < 160; sent += 5) {
    ASSERT_TRUE(client.send(form.substr(sent, 5)));
    ASSERT_FALSE(client.readable(5ms)) << "answered before the body was complete";
  }
  ASSERT_TRUE(client.send(form.substr(sent)));
  auto reply = client.reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(reply->body, "0");
  EXPECT_EQ(findImage(token, bytes, "Dribbled"), "1");
}

TEST_F(HostileClientsTest, TheFileOfAnUploadWithARefusedTokenIsNeverWritten) {
  const std::string bytes(24 << 20, 'p');  // far more than the socket buffers hold
  struct Case {
    const char* name;
    std::string token;
    bool written;  // an incoming file exists while the body arrives
    int status;
  };
  const std::vector<Case> cases = {
      {"valid token", signIn(), true, 200},
      {"refused token", "0123456789abcdef0123456789abcdef", false, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string form = UploadFields{c.token, "Big", bytes}.build().body();
    const std::string closing = std::string("\r\n--") + Multipart::kBoundary + "--\r\n";
    RawClient client(port());
    ASSERT_TRUE(client.send(post(kUploadPath, multipartType(), form.size()) +
                            form.substr(0, form.size() - closing.size())));
    // Most of the file has been read by now; only the socket buffers hold the rest.
    if (c.written) {
      auto deadline = std::chrono::steady_clock::now() + 5s;
      while (incomingFiles() == 0 && std::chrono::steady_clock::now() < deadline) {
        client.readable(10ms);
      }
    }
    EXPECT_EQ(incomingFiles() > 0, c.written);
    client.send(closing);
    auto reply = client.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << reply->body;
    EXPECT_EQ(incomingFiles(), 0u);
  }
}

TEST_F(HostileClientsTest, ASecondServiceGetsNeitherThePortNorTheDataFolder) {
  // An upload of the running service is under way.
  writeFile(dataDir() / "incoming" / "0123456789abcdef0123456789abcdef.part", "half a photo");
  struct Case {
    const char* name;
    ServiceConfig config;
    std::string error;
  };
  std::vector<Case> cases(2);
  cases[0].name = "same port";
  cases[0].config.port = port();
  cases[0].config.dataDir = dataDir() / "elsewhere";
  cases[0].error =
      "cannot listen on 127.0.0.1:" + std::to_string(port()) + ": Address already in use";
  cases[1].name = "same data folder";
  cases[1].config.dataDir = dataDir();
  cases[1].error =
      "the data folder " + dataDir().string() + " is in use by another vistuno-service";
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.config.logSink = [](std::string_view) {};
    VistunoService second(c.config);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(incomingFiles(), 1u) << "the running service's files are left alone";
    expectOthersServed();
  }
  // Once the first has gone, the folder is free again (and its leftovers go).
  startService();
  EXPECT_EQ(incomingFiles(), 0u);
  EXPECT_EQ(signIn().size(), 32u);
}

}  // namespace
}  // namespace vn::service::test
