// The upload command against the stand-in service: what the exporter does
// with each photo, end to end, with the service's faults.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "CAuthenticateCommand.h"
#include "CDownloadFileCommand.h"
#include "CSoapClient.h"
#include "CUploadFileCommand.h"
#include "CommandRecorder.h"
#include "ImageFixtures.h"
#include "LiveService.h"
#include "LoopDrain.h"
#include "RecordingServer.h"
#include "SoapFixture.h"
#include "SoapText.h"
#include "TestEnvironment.h"
#include "runloop/RunLoop.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

// A real JPEG photo, 64 x 48 pixels.
std::string jpegPhoto() {
  const auto jpeg = encodeJpeg(quadrants(64, 48), 90, true);
  return {jpeg.begin(), jpeg.end()};
}

// The run loop follows a manual clock, so timeouts move only when tickFor advances it. Photo files
// and their thumbnail paths live in the scratch folder.
class UploadTest : public ::testing::Test {
 protected:
  ManualClock clock;
  RunLoop loop{&clock};
  ScratchFolder folder;
  Events log;
  RecordingNotifiee notifiee{&log};
  CSoapClient client;

  // Writes the bytes to a file and fills every field the upload sends. The thumbnail path is only
  // named here, not written.
  std::shared_ptr<CMediaItem> photo(const std::string& name, const std::string& bytes,
                                    const std::string& album = "Demo Album") {
    const auto path = folder.write(name, bytes);
    auto item = CMediaItem::create();
    item->setCaption(name);
    item->setClientFilename(name);
    item->setOriginalFilename(path.string());
    item->setFoldername(album);
    item->setOriginalSize(bytes.size());
    // The checksum is computed from the written file, the same bytes that get uploaded.
    item->setCrc(CMediaItem::ComputeCRC2(path.c_str()));
    item->setDateString("2026-12-12 10:00:00");
    item->setThumbnailFilename((folder / ("thumb-" + name)).string());
    return item;
  }

  // Starts the upload through the client, then runs the loop until `returns` reports have arrived.
  // If the wait fails, the log so far is printed.
  std::shared_ptr<CUploadFileCommand> upload(std::shared_ptr<CMediaItem> item,
                                             std::size_t returns) {
    auto command = client.uploadFile(std::move(item), 0, {}, &notifiee);
    EXPECT_TRUE(loop.runUntil([&] { return log.size() >= returns; }, 20s))
        << testing::PrintToString(log);
    return command;
  }

  // Each step moves the clock 500 ms and runs the loop for 1 ms of real time. Spans are rounded up
  // to whole steps: tickFor(1200ms) takes three steps and advances the clock 1500 ms.
  void tickFor(std::chrono::milliseconds span) {
    for (auto left = span; left > 0ms; left -= 500ms) {
      clock.advance(500ms);
      loop.runUntil([] { return false; }, 1ms);  // a real look at the sockets, too
    }
  }
};

TEST_F(UploadTest, APhotoGoesUpOnceAndComesBackIntact) {
  LiveService live;
  client.setParam("demo", "demo", &notifiee);
  const std::string bytes = jpegPhoto();
  auto item = photo("IMG_0001.JPG", bytes);
  upload(item, 3);
  // Reports in order: sign-in, find (not held, 0), then the upload itself.
  EXPECT_EQ(log, (Events{"return 1 0", "return 7 0", "return 2 0"}));

  // Asked again, the service holds it: no second post.
  log.clear();
  upload(item, 2);
  EXPECT_EQ(log, (Events{"return 7 1", "return 2 1"}));
  log.clear();
  // The same bytes sent to another album make the find check report 2, and the upload passes that
  // 2 on.
  upload(photo("IMG_0001.JPG", bytes, "Another Album"), 2);
  EXPECT_EQ(log, (Events{"return 7 2", "return 2 2"}));

  // The full image downloads byte for byte; the thumbnail is a JPEG.
  log.clear();
  client.downloadFile(item, (folder / "back.jpg").string(), &notifiee);
  ASSERT_TRUE(loop.runUntil([&] { return log.size() >= 2; }, 20s));
  // A download reports 4 and then 3, both 0.
  EXPECT_EQ(log, (Events{"return 4 0", "return 3 0"}));
  EXPECT_EQ(readFile(folder / "back.jpg"), bytes);

  log.clear();
  // A fresh upload command is made the running command, so that downloadThumbnail has a command
  // and item to report for. Its closing "return 2 0" clears the running command.
  auto thumbnailOwner = CUploadFileCommand::create(&client, &notifiee);
  thumbnailOwner->setMediaItem(item);
  client.setRunningCommand(thumbnailOwner);
  thumbnailOwner->downloadThumbnail();
  ASSERT_TRUE(loop.runUntil([&] { return log.size() >= 3; }, 20s));
  EXPECT_EQ(log, (Events{"return 4 0", "return 3 0", "return 2 0"}));
  const std::string thumbnail = readFile(*item->thumbnailFilename());
  // A JPEG begins with the bytes FF D8.
  EXPECT_TRUE(thumbnail.starts_with("\xff\xd8"));
  EXPECT_NE(thumbnail, bytes);
  EXPECT_EQ(client.runningCommand(), nullptr);
}

// Each case starts its own service with its faults and quota. The token is set directly, so no
// sign-in report appears. The first letter of the case name fills the photo bytes, which keeps the
// photos apart across cases.
TEST_F(UploadTest, TheServiceFaultsEndTheAttemptWithItsCode) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::uint64_t quota;
    Events heard;
  };
  const Case cases[] = {
      {"stored after a redirection", {"redirect_uploads=1"}, 0, {"return 7 0", "return 2 0"}},
      {"server error", {"fail_uploads=1"}, 0, {"return 7 0", "return 2 -103"}},
      // A kept-alive connection that dies before any answer is tried once
      // more on a new one (and the service would store that post): both go.
      {"connection dropped halfway", {"drop_uploads=2"}, 0, {"return 7 0", "return 2 -103"}},
      {"storage full: not posted", {}, 1000, {"return 7 -16", "return 7 -16"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveService live([&](service::ServiceConfig& config) {
      config.faults = c.faults;
      config.quotaBytes = c.quota;
    });
    log.clear();
    client.setParam("demo", "demo", &notifiee);
    CAuthenticateCommand::instance(&client, &notifiee, false)
        ->setToken(live.tokenFor("demo", "demo"));
    // The 300 kB photo is larger than the 1000-byte quota in the storage-full case.
    upload(photo("IMG.JPG", photoBytes(300 * 1000, c.name[0])), c.heard.size());
    drainPostedTasks(loop);
    EXPECT_EQ(log, c.heard);
    // Cancelling between cases keeps a command left from one case from running into the next.
    client.cancelAllCommand();
  }
}

TEST_F(UploadTest, ARefusedTokenIsAFailedPost) {
  LiveService live;
  client.setParam("demo", "demo", &notifiee);
  CAuthenticateCommand::instance(&client, &notifiee, false)->setToken("not-a-token");
  upload(photo("IMG.JPG", photoBytes(5000, 't')), 2);
  // The find check still reports 0, but the post that carries the bad token fails with -103.
  EXPECT_EQ(log, (Events{"return 7 0", "return 2 -103"}));  // 403 "-2 invalid token"
}

TEST_F(UploadTest, AStalledOrChallengedUploadTimesOut) {
  for (const char* fault : {"stall_seconds=60", "challenge=digest"}) {
    SCOPED_TRACE(fault);
    LiveService live([&](service::ServiceConfig& config) { config.faults = {fault}; });
    log.clear();
    client.setParam("demo", "demo", &notifiee);
    // The token is set directly, so the upload starts without a sign-in.
    CAuthenticateCommand::instance(&client, &notifiee, false)
        ->setToken(live.tokenFor("demo", "demo"));
    // Larger than the socket buffers hold, so a stalled server stops the upload.
    client.uploadFile(photo("IMG.JPG", photoBytes(32 << 20, fault[0])), 0, {}, &notifiee);
    // Ticks while bytes flow; the timeout comes 30 s after the last growth.
    for (int i = 0; i < 4000 && (log.empty() || log.back() != "return 2 -198"); ++i) tickFor(500ms);
    // The loop stops as soon as -198 is the last report, or after 4000 ticks, about 2000 s of
    // clock time.
    EXPECT_EQ(log.back(), "return 2 -198");
    // The find check before the post still reports 0.
    EXPECT_EQ(log.front(), "return 7 0");
    client.cancelAllCommand();
  }
}

// The form as a multipart parser reads it (the HTTP library the service
// parses uploads with): every field and the file, names as escaped.
TEST_F(UploadTest, TheFormReadsBackThroughAMultipartParser) {
  // Records what the multipart parser saw for each part: the file name given in its header and the
  // bytes of its body.
  struct Part {
    std::string filename;
    std::string content;
  };
  std::mutex mutex;
  std::map<std::string, Part> parts;
  httplib::Server server;
  // The header callback names the part that follows, and the data callback appends body bytes to
  // that part. The handler runs on the server's thread, hence the lock.
  server.Post(
      "/vistuno-mobile/latest/ws/fh.upload.php",
      [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string current;
        reader(
            [&](const httplib::MultipartFormData& part) {
              std::lock_guard lock(mutex);
              current = part.name;
              parts[current].filename = part.filename;
              return true;
            },
            [&](const char* data, std::size_t length) {
              std::lock_guard lock(mutex);
              parts[current].content.append(data, length);
              return true;
            });
        res.set_header("Connection", "close");  // lets the server stop at once
        res.set_content("0", "text/plain");
      });
  // The system picks a free port, which the upload host variable then names.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // SoapFixture answers sign-in with the token "tok" and findImage with 0, while the post itself
  // goes to the local multipart server.
  SoapFixture soap;
  soap.answer("authenticate", {{"return", "tok"}});
  soap.answer("findImage", {{"returncode", "0"}});
  ScopedEnvironment environment;
  environment.set("VISTUNO_UPLOAD_HOST", "127.0.0.1:" + std::to_string(port));

  client.setParam("ann", "pw", &notifiee);
  const std::string bytes = photoBytes(200 * 1000, 'm');
  // The album name holds an ampersand and quotes, the caption holds extra dots, and the client
  // file name holds a quote and a newline. These test how each field is escaped.
  auto item = photo("IMG_0042.JPG", bytes, "Trip & \"Tour\"");
  item->setCaption("IMG_0042.final.JPG");
  item->setClientFilename("odd\"name\n.jpg");
  upload(item, 3);
  // The server is stopped and its thread joined before parts is read.
  server.stop();
  serving.join();

  EXPECT_EQ(log, (Events{"return 1 0", "return 7 0", "return 2 0"}));
  std::map<std::string, std::string> fields;
  for (const auto& [name, part] : parts)
    if (name != "File") fields[name] = part.content;
  // The Caption field is the caption cut at its first dot. ClientPath is the folder holding the
  // photo. ClientFileName keeps the quote and newline as they are, while the file part's own name
  // carries them as %22 and %0A.
  EXPECT_EQ(fields, (std::map<std::string, std::string>{{"Token", "tok"},
                                                        {"ClientPath", folder.path().string()},
                                                        {"Machine", "Mac"},
                                                        {"Caption", "IMG_0042"},
                                                        {"ClientFileName", "odd\"name\n.jpg"},
                                                        {"FolderName", "Trip & \"Tour\""},
                                                        {"ForceFolderName", "1"},
                                                        {"CRC", std::to_string(item->crc())},
                                                        {"Size", std::to_string(bytes.size())},
                                                        {"Date", "2026-12-12 10:00:00"}}));
  ASSERT_TRUE(parts.contains("File"));
  EXPECT_EQ(parts["File"].filename, "odd%22name%0A.jpg");
  EXPECT_EQ(parts["File"].content, bytes);
}

// Sign-in, find-image and upload calls all go to one kept-alive connection.
TEST_F(UploadTest, TenUploadsInARowOpenOneConnection) {
  // Replies are chosen by request: an upload path gets "0", a body mentioning authenticate gets a
  // token, and anything else gets a findImage answer of 0.
  RecordingServer server{
      [](const RecordedRequest& r) -> ScriptedReply {
        if (r.path().ends_with("fh.upload.php")) return {200, "0"};
        if (r.body.find("authenticate") != std::string::npos)
          return {200, soapReply("authenticate", soapResults({{"return", "tok"}}))};
        return {200, soapReply("findImage", soapResults({{"returncode", "0"}}))};
      },
      {.keepAlive = true}};
  ScopedEnvironment environment;
  environment.set("VISTUNO_SERVICE_HOST", server.hostAndPort())
      .set("VISTUNO_UPLOAD_HOST", server.hostAndPort());
  client.setParam("ann", "pw", &notifiee);
  for (int i = 0; i < 10; ++i) {
    log.clear();
    // Only the first upload signs in, for three reports; the rest reuse the token and report
    // twice.
    upload(photo("IMG_" + std::to_string(i) + ".JPG", photoBytes(300 * 1000, char('0' + i))),
           i == 0 ? 3 : 2);
    EXPECT_EQ(log.back(), "return 2 0");
  }
  // One sign-in plus ten find checks and ten posts gives 21 requests.
  EXPECT_EQ(server.requests().size(), 21u);
  EXPECT_EQ(server.acceptedConnections(), 1);
}

}  // namespace
}  // namespace vn::test
