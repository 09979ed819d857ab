// A body made as it is sent reaches the client whole, or visibly broken when
// its pieces do not add up to the length it announced: never as a shorter
// body taken for a whole one.

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <httplib.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "ServiceTestSupport.h"
#include "StreamedBody.h"

namespace vn::service::test {
namespace {

// Each test serves one StreamedBody from a server on a free loopback port; the handler always
// reads whatever body `fetch` stored last, so `fetch` must set `mBody` before it requests.
class StreamedBodyTest : public testing::Test {
 protected:
  void SetUp() override {
    mServer.Get("/body", [this](const httplib::Request&, httplib::Response& res) {
      mBody->attach(res, "application/octet-stream");
    });
    mPort = mServer.bind_to_any_port("127.0.0.1");
    ASSERT_GT(mPort, 0);
    // `listen_after_bind` blocks, so it runs on its own thread. SetUp then yields until the server
    // reports running, so that the first request is not refused.
    mThread = std::thread([this] { mServer.listen_after_bind(); });
    while (!mServer.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    // `stop` makes `listen_after_bind` return, so it must come before the join, or the join would
    // wait forever.
    mServer.stop();
    mThread.join();
  }
  HttpResult fetch(StreamedBody body) {
    mBody = std::move(body);
    return httpGet("http://127.0.0.1:" + std::to_string(mPort) + "/body");
  }

  vn::test::ScratchFolder mScratch;
  httplib::Server mServer;
  std::thread mThread;
  int mPort = 0;
  std::optional<StreamedBody> mBody;
};

TEST_F(StreamedBodyTest, WholeBodiesArriveAsMade) {
  std::string fileBytes;
  // Byte i is i*7 mod 251, so the file is not one repeated byte; for example, i=40 gives 280 mod
  // 251 = 29.
  for (int i = 0; i < 200000; ++i) fileBytes += static_cast<char>(i * 7 % 251);
  const auto file = mScratch.write("photo", fileBytes);
  std::string fill;
  while (fill.size() < 150001) fill += "abc";
  // The expected filler is "abc" repeated, then cut to 150001 bytes. Since 150001 = 3*50000+1, it
  // ends in a lone "a", so the case checks that `padded` cuts its last copy of the filler.
  fill.resize(150001);

  struct Case {
    const char* name;
    StreamedBody body;
    std::string expected;
  };
  const Case cases[] = {
      {"padded", StreamedBody::padded("<head>", "abc", 150001, "<tail>"),
       "<head>" + fill + "<tail>"},
      {"counted",
       StreamedBody::counted(3,
                             [](std::uint64_t i, std::string& out) {
                               // The body asks for three pieces: i=0 appends "a", i=1 appends "bb"
                               // and i=2 appends "ccc", which gives "abbccc" of length 6.
                               out.append(i + 1, static_cast<char>('a' + i));
                             }),
       "abbccc"},
      {"a file", *StreamedBody::file(file), fileBytes},
      {"empty", StreamedBody::padded("", "x", 0, ""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.body.length(), c.expected.size());
    // The bodies are compared with EXPECT_TRUE rather than EXPECT_EQ, so that a failure does not
    // print bodies of up to 200000 bytes.
    EXPECT_TRUE(c.body.text() == c.expected);
    auto got = fetch(c.body);
    EXPECT_EQ(got.curlCode, CURLE_OK);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == c.expected);
  }
  // `file` yields nothing usable both for a path that does not exist and for a folder.
  EXPECT_FALSE(StreamedBody::file(mScratch / "missing")) << "no such file";
  EXPECT_FALSE(StreamedBody::file(mScratch.path())) << "a folder";
}

TEST_F(StreamedBodyTest, PiecesThatDisagreeWithTheLengthBreakTheReply) {
  const auto file = mScratch.write("shrinks", std::string(300000, 's'));
  // The length is taken while the file holds 300000 bytes; the file is then cut to 100000, so the
  // body announces more than the file can give.
  auto shrunk = *StreamedBody::file(file);
  std::filesystem::resize_file(file, 100000);

  struct Case {
    const char* name;
    StreamedBody body;
  };
  // Going by the case names, two ten-byte pieces fall short of an announced 100 bytes, and one
  // ten-byte piece overruns an announced 5.
  const Case cases[] = {
      {"a file that shrank after its length was taken", shrunk},
      {"pieces shorter than announced",
       StreamedBody(100, 2, [](std::uint64_t, std::string& out) { out += "ten bytes."; })},
      {"pieces longer than announced",
       StreamedBody(5, 1, [](std::uint64_t, std::string& out) { out += "ten bytes."; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = fetch(c.body);
    // A broken body must fail the transfer and arrive shorter than announced. For the overrun case
    // that means fewer than 5 bytes.
    EXPECT_NE(got.curlCode, CURLE_OK);
    EXPECT_LT(got.body.size(), c.body.length());
  }
  // A good body fetched after the broken ones shows that the server still answers.
  auto whole = fetch(StreamedBody::padded("", "x", 10, ""));
  EXPECT_EQ(whole.body, "xxxxxxxxxx") << "the server goes on serving";
}

}  // namespace
}  // namespace vn::service::test
