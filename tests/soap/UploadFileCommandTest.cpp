/*
 * Drives the upload command through CSoapClient::uploadFile: a find-image step against the
 * loopback SOAP fixture, then a multipart POST to a loopback upload server whose answer each test
 * scripts. The run loop reads a manual clock, so progress reports and the post's timeout move only
 * when a test ticks it, while bytes still flow in real time between ticks. A gate lets a scripted
 * answer block on the server's thread until the test opens it. The tests at the end check the
 * form's head, body and headers built without any server.
 */
#include "CUploadFileCommand.h"

#include <gtest/gtest.h>

#include <mutex>

#include "CAuthenticateCommand.h"
#include "CSoapClient.h"
#include "CommandRecorder.h"
#include "Gate.h"
#include "LoopDrain.h"
#include "RecordingServer.h"
#include "SoapFixture.h"
#include "TestEnvironment.h"
#include "runloop/RunLoop.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

// The multipart boundary the command is expected to use, compared byte for byte.
constexpr char kBoundary[] = "-----------------------df77cf248f24";
constexpr char kEndpoint[] = "/vistuno-mobile/latest/ws/fh.upload.php";

// The form as the service expects it, written out by hand.
std::string expectedForm(const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::string& fileName, const std::string& bytes) {
  // Each text field becomes a part with its own boundary line and disposition. The file part
  // follows with its filename, and the form closes with the boundary followed by "--".
  std::string form;
  for (const auto& [name, value] : fields)
    form += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
            "\"\r\n\r\n" + value + "\r\n";
  form += std::string("--") + kBoundary +
          "\r\nContent-Disposition: form-data; name=\"File\"; filename=\"" + fileName +
          "\"\r\n\r\n" + bytes + "\r\n--" + kBoundary + "--\r\n";
  return form;
}

// The upload command on a run loop whose clock the test moves, against a
// loopback SOAP endpoint (sign-in, findImage) and a loopback upload endpoint
// whose answer each test scripts.
class UploadFileCommandTest : public ::testing::Test {
 protected:
  ManualClock clock;
  // The loop takes its time from `clock`, which is declared first so that it outlives the loop.
  RunLoop loop{&clock};
  SoapFixture service;
  ScratchFolder folder;
  Gate gate;
  // The upload server calls its handler on another thread, so `script` is swapped and copied only
  // while this mutex is held.
  std::mutex scriptMutex;
  std::function<ScriptedReply(const RecordedRequest&)> script = [](const RecordedRequest&) {
    return ScriptedReply{200, "0", {}};
  };
  RecordingServer uploads{[this](const RecordedRequest& r) {
    std::function<ScriptedReply(const RecordedRequest&)> answer;
    {
      std::lock_guard lock(scriptMutex);
      // Copied under the lock and called outside it, so a handler blocked on the gate does not
      // hold the mutex while the test swaps scripts.
      answer = script;
    }
    return answer(r);
  }};
  ScopedEnvironment environment;
  Events log;
  RecordingNotifiee notifiee{&log};
  CSoapClient client;

  void SetUp() override {
    environment.set("VISTUNO_UPLOAD_HOST", uploads.hostAndPort());
    service.answer("authenticate", {{"return", "tok"}});
    service.answer("findImage", {{"returncode", "0"}, {"returntext", "not found"}});
    client.setParam("ann@example.org", "secret", &notifiee);
    // A token is set directly, so uploads begin with findImage and the log opens with its return.
    CAuthenticateCommand::instance(&client, &notifiee, false)->setToken("tok");  // signed in
  }
  // Opens the gate before any member is destroyed. This releases any handler still waiting, so the
  // server can shut down.
  ~UploadFileCommandTest() override { gate.open(); }

  void answerUploads(std::function<ScriptedReply(const RecordedRequest&)> answer) {
    std::lock_guard lock(scriptMutex);
    script = std::move(answer);
  }
  void holdUploads(ScriptedReply reply = {200, "0", {}}) {
    answerUploads([this, reply](const RecordedRequest&) {
      // Blocks the server's thread until the test opens the gate, so the body has arrived but has
      // no answer yet.
      gate.wait();
      return reply;
    });
  }

  std::shared_ptr<CMediaItem> photo(const std::string& name, const std::string& bytes) {
    auto item = CMediaItem::create();
    const auto path = folder.write(name, bytes);
    item->setOriginalFilename(path.string());
    item->setCaption(name);
    item->setClientFilename(name);
    item->setFoldername("Trip & Tour");
    item->setOriginalSize(bytes.size());
    // The CRC and size come from the file actually written, so the form's CRC and Size fields
    // match its bytes.
    item->setCrc(CMediaItem::ComputeCRC2(path.c_str()));
    item->setDateString("2026-12-12 10:00:00");
    return item;
  }

  std::shared_ptr<CUploadFileCommand> upload(std::shared_ptr<CMediaItem> item,
                                             std::size_t returns) {
    // Uses EXPECT_TRUE rather than ASSERT_TRUE, because a helper that returns a value cannot use
    // gtest's fatal assertions.
    auto command = client.uploadFile(std::move(item), 0, {640, 480}, &notifiee);
    EXPECT_TRUE(loop.runUntil([&] { return log.size() >= returns; }, 10s))
        << testing::PrintToString(log);
    return command;
  }

  // Ticks until the upload's first status, letting the bytes flow in real
  // time between ticks (the count comes from the transfer's own reports).
  bool tickUntilStatus() {
    // Runs at most 400 rounds, which is 200 s of manual time. Each round ticks 500 ms, checks for
    // a status event, then runs the loop for 5 ms of real time so the transfer can report the
    // bytes it has written.
    for (int i = 0; i < 400; ++i) {
      tickFor(500ms);
      if (!log.empty() && log.back().starts_with("status")) return true;
      loop.runUntil([] { return false; }, 5ms);
    }
    return false;
  }

  void tickFor(std::chrono::milliseconds span) {
    // Steps in 500 ms ticks and runs the loop once after each. A span that is not a multiple of
    // 500 ms rounds up, so 700 ms gives two ticks and 29500 ms gives 59.
    for (auto left = span; left > 0ms; left -= 500ms) {
      clock.advance(500ms);
      loop.runOnce(0ms);
    }
  }
};

TEST_F(UploadFileCommandTest, TheFormGoesOutByteForByte) {
  // The content contains the boundary line itself, which shows the file is copied in without being
  // scanned or escaped.
  const std::string bytes = std::string("\xff\xd8\xff\xe0", 4) + std::string(5000, '\0') + "--" +
                            kBoundary + "\r\n";  // the file may hold anything
  auto item = photo("IMG_0001.JPG", bytes);
  auto command = upload(item, 2);
  EXPECT_EQ(log, (Events{"return 7 0", "return 2 0"}));
  EXPECT_EQ(client.runningCommand(), nullptr);
  ASSERT_EQ(uploads.requests().size(), 1u);
  const RecordedRequest seen = uploads.requests()[0];
  EXPECT_EQ(seen.requestLine, std::string("POST ") + kEndpoint + " HTTP/1.1");
  // ClientPath is the file's folder, Caption drops the extension, and Size is the file's byte
  // count.
  const std::string form = expectedForm({{"Token", "tok"},
                                         {"ClientPath", folder.path().string()},
                                         {"Machine", "Mac"},
                                         {"Caption", "IMG_0001"},
                                         {"ClientFileName", "IMG_0001.JPG"},
                                         {"FolderName", "Trip & Tour"},
                                         {"ForceFolderName", "1"},
                                         {"CRC", std::to_string(item->crc())},
                                         {"Size", std::to_string(bytes.size())},
                                         {"Date", "2026-12-12 10:00:00"}},
                                        "IMG_0001.JPG", bytes);
  EXPECT_EQ(seen.body, form);
  EXPECT_EQ(seen.header("Content-Type"), std::string("multipart/form-data; boundary=") + kBoundary);
  EXPECT_EQ(seen.header("Content-Length"), std::to_string(form.size()));
  // No Expect header is sent, and the header names are exactly Host, Content-Length and
  // Content-Type, in that order.
  EXPECT_EQ(seen.header("Expect"), "");
  std::vector<std::string> names;
  for (const auto& [name, value] : seen.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Content-Length", "Content-Type"}));
  // The closing delimiter is expected to be 43 bytes, the same tail expectedForm writes after the
  // file.
  EXPECT_EQ(CUploadFileCommand::closingDelimiter().size(), 43u);
}

TEST_F(UploadFileCommandTest, NamesAreCutAndEscapedAsTheFormNeeds) {
  struct Case {
    const char* name;
    std::optional<std::string> caption;
    std::optional<std::string> clientFileName;
    std::string fileOnDisk;
    std::string captionField;
    std::string clientFileNameField;
    std::string fileNameInHeader;
  };
  // The caption field keeps only the text before the first dot, so a leading dot leaves it empty.
  // A missing or empty client file name falls back to the file's name on disk. Only the filename
  // in the disposition header is escaped, with quote, CR and LF percent-encoded.
  const Case cases[] = {
      {"several dots", "a.b.c.jpg", "a.b.c.jpg", "x.jpg", "a", "a.b.c.jpg", "a.b.c.jpg"},
      {"leading dot", ".hidden.jpg", ".hidden.jpg", "x.jpg", "", ".hidden.jpg", ".hidden.jpg"},
      {"no dot", "Sunset", "Sunset", "x.jpg", "Sunset", "Sunset", "Sunset"},
      {"empty caption, no client name", "", std::nullopt, "disk.jpg", "", "disk.jpg", "disk.jpg"},
      {"empty client name", "c.jpg", "", "disk.jpg", "c", "disk.jpg", "disk.jpg"},
      {"quote and line break", "q.jpg", "a\"b\r\nc.jpg", "x.jpg", "q", "a\"b\r\nc.jpg",
       "a%22b%0D%0Ac.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Clears any command the client still holds before the next case starts its upload.
    client.cancelAllCommand();
    auto item = photo(c.fileOnDisk, "bytes");
    item->setCaption(c.caption);
    item->setClientFilename(c.clientFileName);
    upload(item, 2);
    const std::string body = uploads.requests().back().body;
    EXPECT_NE(body.find("name=\"Caption\"\r\n\r\n" + c.captionField + "\r\n"), std::string::npos);
    EXPECT_NE(body.find("name=\"ClientFileName\"\r\n\r\n" + c.clientFileNameField + "\r\n"),
              std::string::npos);
    EXPECT_NE(body.find("name=\"File\"; filename=\"" + c.fileNameInHeader + "\"\r\n\r\nbytes"),
              std::string::npos)
        << body;
  }
  EXPECT_EQ(CUploadFileCommand::dispositionText("\"\r\n"), "%22%0D%0A");
}

TEST_F(UploadFileCommandTest, APhotoTheServiceHoldsIsNotPosted) {
  for (const char* code : {"1", "2"}) {
    SCOPED_TRACE(code);
    log.clear();
    // When findImage answers 1 or 2, the upload ends with that same code and no POST reaches the
    // upload server.
    service.answer("findImage", {{"returncode", code}});
    auto command = upload(photo("IMG.JPG", "bytes"), 2);
    drainPostedTasks(loop);
    EXPECT_EQ(log, (Events{std::string("return 7 ") + code, std::string("return 2 ") + code}));
    EXPECT_EQ(client.runningCommand(), nullptr);
  }
  EXPECT_TRUE(uploads.requests().empty());
}

TEST_F(UploadFileCommandTest, ProgressStartsWithTheFirstBytesAndFollowsTheTicks) {
  holdUploads();
  // 70000 bytes are held unanswered at the gate, so progress can be watched while the post is
  // still open.
  auto command = client.uploadFile(photo("IMG.JPG", std::string(70000, 'p')), 0, {}, &notifiee);
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return gate.waiting() == 1; }, 10s));
  ASSERT_TRUE(tickUntilStatus());
  EXPECT_EQ(log, (Events{"return 7 0", "start 2 0", "status 2 0"}));
  // The first status already reports the whole body as written.
  EXPECT_FLOAT_EQ(command->uploading_status(), 1.0f);
  // Two more ticks, with nothing new written, add no status event.
  tickFor(1000ms);  // nothing new was written
  gate.open();
  // Opening the gate lets the answer through, which gives the fourth event, the upload's return.
  ASSERT_TRUE(loop.runUntil([&] { return log.size() == 4; }, 5s));
  EXPECT_EQ(log.back(), "return 2 0");
}

// The endpoint's answer decides: a negative number (a refusal) is a failed
// post whatever the status; any other completed answer counts as uploaded.
TEST_F(UploadFileCommandTest, TheEndpointsAnswerDecides) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::int32_t error;
    bool finished;
  };
  // A 200 whose body starts with a negative number fails with -103, even after a leading space. So
  // do other statuses, a dropped connection and a broken chunked body. A "-1" after other bytes
  // does not count as a refusal.
  const Case cases[] = {
      {"zero", {200, "0"}, 0, true},
      {"positive", {200, "12 stored"}, 0, true},
      {"no number", {200, "stored"}, 0, true},
      {"empty", {200, ""}, 0, true},
      {"any bytes", {200, std::string("\x00\xff\xfe-1", 5)}, 0, true},
      {"refused with 200", {200, "-2 invalid token"}, -103, false},
      {"storage full with 200", {200, " -16 storage full"}, -103, false},
      {"server error", {500, "-99 injected failure"}, -103, false},
      {"server error without number", {503, "busy"}, -103, false},
      {"closed without answer", {.dropConnection = true}, -103, false},
      {"broken chunked body",
       {.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n0\r\nXYZ\r\n"},
       -103,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    client.cancelAllCommand();
    answerUploads([&](const RecordedRequest&) { return c.reply; });
    auto command = upload(photo("IMG.JPG", "bytes"), 2);
    drainPostedTasks(loop);
    EXPECT_EQ(log, (Events{"return 7 0", "return 2 " + std::to_string(c.error)}));
    // A failed post stays the running command, which is why each iteration cancels first.
    EXPECT_EQ(client.runningCommand() == nullptr, c.finished);
  }
}

TEST_F(UploadFileCommandTest, AFileThatCannotBeReadIsNotPosted) {
  for (const char* what : {"missing", "a folder"}) {
    SCOPED_TRACE(what);
    log.clear();
    client.cancelAllCommand();
    auto item = photo("IMG.JPG", "bytes");
    // One case deletes the file and the other points the item at a directory. Both fail with -103
    // before any POST is made.
    if (std::string(what) == "missing")
      std::filesystem::remove(*item->originalFilename());
    else
      item->setOriginalFilename(folder.path().string());
    auto command = upload(item, 2);
    EXPECT_EQ(log, (Events{"return 7 0", "return 2 -103"}));
    EXPECT_EQ(client.runningCommand(), command);  // told at once, stays until cancelled
  }
  EXPECT_TRUE(uploads.requests().empty());
}

TEST_F(UploadFileCommandTest, APostThatCannotBeOpenedFails) {
  // A host name containing a space cannot be opened, so the post fails with -103.
  environment.set("VISTUNO_UPLOAD_HOST", "no such host:80");
  auto command = upload(photo("IMG.JPG", "bytes"), 2);
  EXPECT_EQ(log, (Events{"return 7 0", "return 2 -103"}));
}

// The timeout counts from the tick that saw the body written: 30 s later.
TEST_F(UploadFileCommandTest, AStalledPostTimesOut) {
  holdUploads();
  client.uploadFile(photo("IMG.JPG", "bytes"), 0, {}, &notifiee);
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return gate.waiting() == 1; }, 10s));
  ASSERT_TRUE(tickUntilStatus());
  // 29500 ms is 59 ticks with no new event. The next 500 ms tick reaches 30 s, and the post ends
  // with -198.
  tickFor(29500ms);
  EXPECT_EQ(log, (Events{"return 7 0", "start 2 0", "status 2 0"}));
  tickFor(500ms);
  EXPECT_EQ(log, (Events{"return 7 0", "start 2 0", "status 2 0", "return 2 -198"}));
}

// The command does not answer a challenge: the post waits and times out.
TEST_F(UploadFileCommandTest, AChallengedPostTimesOut) {
  // Answers with a 401 challenge. The test then waits until the server has closed that connection.
  answerUploads([](const RecordedRequest&) {
    return ScriptedReply{401, "", {{"WWW-Authenticate", "Basic realm=\"u\""}}};
  });
  client.uploadFile(photo("IMG.JPG", "bytes"), 0, {}, &notifiee);
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return uploads.closedConnections() == 1; }, 10s));
  drainPostedTasks(loop);  // the challenge has been examined
  ASSERT_TRUE(tickUntilStatus());
  tickFor(29500ms);
  EXPECT_EQ(log, (Events{"return 7 0", "start 2 0", "status 2 0"}));
  tickFor(500ms);
  EXPECT_EQ(log, (Events{"return 7 0", "start 2 0", "status 2 0", "return 2 -198"}));
  // Only one request arrives, so the post was never retried.
  EXPECT_EQ(uploads.requests().size(), 1u);
}

TEST_F(UploadFileCommandTest, CancelDuringThePostTellsNobody) {
  holdUploads();
  client.uploadFile(photo("IMG.JPG", "bytes"), 0, {}, &notifiee);
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return gate.waiting() == 1; }, 10s));
  // Cancels while the server is still holding its answer at the gate.
  client.cancelAllCommand();
  gate.open();  // the answer comes to a closed connection
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return uploads.closedConnections() == 1; }, 10s));
  // 60 s of ticks, twice the timeout, still bring no event, so the cancelled post leaves no
  // timeout behind.
  tickFor(60s);
  drainPostedTasks(loop);
  EXPECT_EQ(log, (Events{"return 7 0"}));
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST(UploadFileForm, ContentLengthIsTheWholeLengthIn64Bits) {
  // 4294967339 is 2^32 + 43; the header carries the full value, not the 43 left in its low 32
  // bits.
  const auto headers = CUploadFileCommand::headersFor((1ull << 32) + 43);
  EXPECT_EQ(headers.at("Content-Length"), "4294967339");
  EXPECT_EQ(headers.at("Content-Type"), std::string("multipart/form-data; boundary=") + kBoundary);
  // A photo of 3 GiB sends its size as the low 32 bits read as signed.
  CMediaItem item;
  // 3221225472 bytes; read as signed, its low 32 bits are -1073741824.
  item.setOriginalSize(3ull << 30);
  EXPECT_NE(CUploadFileCommand::formHead("t", item).find("name=\"Size\"\r\n\r\n-1073741824\r\n"),
            std::string::npos);
}

// The body holds the file as it is when it is sent: a size recorded long
// before (the file was replaced since) neither sizes the body nor keeps the
// photo from going out.
TEST(UploadFileForm, BodyFollowsTheFileNotTheRecordedSize) {
  ScratchFolder dir;
  CMediaItem item;
  item.setOriginalFilename(dir.write("IMG.JPG", "new bytes").string());
  // 2^50 bytes is recorded, yet the body still carries only the nine bytes on disk.
  item.setOriginalSize(1ull << 50);
  const auto body = CUploadFileCommand::formBody("t", item);
  ASSERT_TRUE(body.has_value());
  EXPECT_TRUE(body->ends_with("\"\r\n\r\nnew bytes" + CUploadFileCommand::closingDelimiter()));
}

}  // namespace
}  // namespace vn::test
