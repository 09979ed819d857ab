/*
 * Drives the image-URL command and the download command through a client against the loopback SOAP
 * fixture. Image bytes come from a second loopback server, which answers "JPEG:" plus the request
 * path for any path under /img/photo and 404 for anything else. Each test primes the SOAP answers,
 * queues a command and spins the run loop until the notifiee has logged the expected returns. It
 * then drains posted tasks before checking the log, what each server recorded and the files in a
 * scratch folder. The last test builds the getImageURL message directly, with no client or server.
 */
#include "CDownloadFileCommand.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "CAuthenticateCommand.h"
#include "CGetImageUrlCommand.h"
#include "LoopDrain.h"
#include "ServiceCommandTest.h"
#include "TestEnvironment.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

// 2147483647 is the largest signed 32-bit value, so the CRC sits at the edge of what a signed
// field holds. The size is 4294967303, which is past 32 bits.
std::shared_ptr<CMediaItem> storedPhoto() {
  auto item = CMediaItem::create();
  item->setCrc(2147483647u);
  item->setOriginalSize((1ull << 32) + 7);  // sent as its low 32 bits
  return item;
}

// Image-URL and download commands against the loopback SOAP endpoint, with
// the images served by a second loopback server.
class DownloadFileCommandTest : public ServiceCommandTest {
 protected:
  // Receives full images and thumbnails, so each test can read back what was written.
  ScratchFolder folder;
  ScopedEnvironment environment;
  // Serves images on its own port. The body echoes the request path, so a test can tell from the
  // file on disk which URL was fetched.
  RecordingServer images{[](const RecordedRequest& r) {
    if (r.path().starts_with("/img/photo")) return ScriptedReply{200, "JPEG:" + r.path(), {}};
    return ScriptedReply{404, "no such image", {}};
  }};

  void SetUp() override {
    client.setParam("ann@example.org", "secret", &notifiee);
    service.answer("authenticate", {{"return", "tok"}});
    environment.set("VISTUNO_ALBUM_HOST", "albums.example")
        .set("VISTUNO_ALBUM_ADDRESS", "127.0.0.1");
  }

  // The image URL as the service names it: on the album host, "&" escaped.
  std::string imageUrl(const std::string& path) const {
    // Built on the album host with the images server's port, so the URL reaches the loopback
    // server only through the host rewrite. Callers pass paths with "&amp;", as the service sends
    // them.
    return "http://albums.example:" + std::to_string(images.port()) + path;
  }

  void answerImageUrl(const std::string& code, const std::string& url) {
    service.answer("getImageURL", {{"returncode", code}, {"returntext", "t"}, {"imageurl", url}});
  }

  // Queues the command and waits until the notifiee has heard `returns` times.
  template <typename Command>
  void run(const std::shared_ptr<Command>& command, std::size_t returns) {
    client.queueCommand(command);
    // ASSERT_TRUE ends the helper if five seconds pass first. drainPostedTasks then runs tasks
    // posted after the last notification, so checks such as runningCommand() see the settled
    // state.
    ASSERT_TRUE(loop.runUntil([&] { return log.size() >= returns; }, 5s));
    drainPostedTasks(loop);
  }
};

TEST_F(DownloadFileCommandTest, ImageUrlIsAskedForTheFullImageOrTheThumbnail) {
  struct Case {
    bool thumbnail;
    const char* width;
    const char* greenMark;
  };
  // The full-image case asks with width, height and green mark all 0. The thumbnail case asks for
  // 32 by 32 with green mark 1.
  for (const Case& c : {Case{false, "0", "0"}, Case{true, "32", "1"}}) {
    SCOPED_TRACE(c.thumbnail);
    log.clear();
    client.setParam("ann@example.org", "secret", &notifiee);  // signs in again
    // The query carries "&amp;" and the width, so the fetched request line shows both the
    // unescaping and which case asked.
    answerImageUrl("0", imageUrl("/img/photo?k=1&amp;w=" + std::string(c.width)));
    auto item = storedPhoto();
    // Both a thumbnail path and a destination are set, so the file that appears shows which one
    // the thumbnail flag chose.
    item->setThumbnailFilename((folder / "thumb.jpg").string());
    auto download = CDownloadFileCommand::create(&client, &notifiee);
    download->setMediaItem(item);
    download->setIsThumbnail(c.thumbnail);
    download->setDestFileName((folder / "full.jpg").string());
    run(download, 3);
    EXPECT_EQ(log, (Events{"return 1 0", "return 4 0", "return 3 0"}));
    EXPECT_EQ(client.runningCommand(), nullptr);

    // The last request the SOAP fixture saw is the getImageURL call. Its Size is 7, the low 32
    // bits of 4294967303.
    const std::string body = service.requests().back().body;
    const std::string expected =
        "<SOAP-ENV:getImageURL><token xsi:type=\"xsd:string\">tok</token>"
        "<CRC xsi:type=\"xsd:string\">2147483647</CRC><Size xsi:type=\"xsd:string\">7</Size>"
        "<Width xsi:type=\"xsd:string\">" +
        std::string(c.width) + "</Width><Height xsi:type=\"xsd:string\">" + c.width +
        "</Height><GreenMark xsi:type=\"xsd:string\">" + c.greenMark +
        "</GreenMark></SOAP-ENV:getImageURL>";
    EXPECT_NE(body.find(expected), std::string::npos) << body;
    // Fetched from the album server's address, with a plain "&".
    const std::string path = "/img/photo?k=1&w=" + std::string(c.width);
    EXPECT_EQ(images.requests().back().requestLine, "GET " + path + " HTTP/1.1");
    // The thumbnail case writes to the item's thumbnail file name and the full case writes to the
    // destination. Each file holds the echoed path.
    EXPECT_EQ(readFile(folder / (c.thumbnail ? "thumb.jpg" : "full.jpg")), "JPEG:" + path);
    EXPECT_TRUE(download->wroteDestination());
  }
}

TEST_F(DownloadFileCommandTest, ReturnCodeAndImageUrlOfTheReply) {
  struct Case {
    const char* name;
    SoapFixture::Parameters reply;
    std::int32_t error;
    std::string url;
  };
  // A return code of -1 becomes error -101, yet the URL is still kept. A missing return code
  // counts as 0, and an empty reply yields an empty URL.
  const Case cases[] = {
      {"refused, URL kept", {{"returncode", "-1"}, {"imageurl", "http://x/y"}}, -101, "http://x/y"},
      {"zero", {{"returncode", "0"}, {"imageurl", "http://x/z"}}, 0, "http://x/z"},
      {"no return code", {{"imageurl", "http://x/w"}}, 0, "http://x/w"},
      {"nothing", {}, 0, ""},
  };
  // A token is already held, so no sign-in runs and each case expects a single return from the
  // image-URL command.
  CAuthenticateCommand::instance(&client, &notifiee, false)->setToken("tok");  // signed in
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    service.answer("getImageURL", c.reply);
    auto command = CGetImageUrlCommand::create(&client, &notifiee);
    command->setMediaItem(storedPhoto());
    run(command, 1);
    EXPECT_EQ(command->errorCode(), c.error);
    EXPECT_EQ(command->imageUrl(), c.url);
    EXPECT_EQ(client.runningCommand(), nullptr);
  }
}

TEST_F(DownloadFileCommandTest, ImageUrlIsRewrittenForTheAlbumServer) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // The album host is replaced by the address wherever it occurs, including the query, and the
  // port is kept. Other hosts stay as given. "&amp;" becomes "&" in every case, and an empty URL
  // stays empty.
  for (const Case& c :
       {Case{"http://albums.example:8080/p.php?a=1&amp;b=2&amp;c",
             "http://127.0.0.1:8080/p.php?a=1&b=2&c"},
        Case{"http://other.example/p.php?a=1&amp;b=2", "http://other.example/p.php?a=1&b=2"},
        Case{"http://albums.example/x?h=albums.example", "http://127.0.0.1/x?h=127.0.0.1"},
        Case{"", ""}}) {
    SCOPED_TRACE(c.given);
    auto command = CDownloadFileCommand::create(&client, &notifiee);
    command->setImageUrl(c.given);
    EXPECT_EQ(command->imageUrl(), c.stored);
  }
}

TEST_F(DownloadFileCommandTest, OnlyAnAnswerWithStatus200IsWrittenAndNeverHalfway) {
  // keep.jpg starts with known bytes, so a failed download can be seen to leave it untouched. "a
  // folder.jpg" is a directory, so writing a file at that path fails.
  writeFile(folder / "keep.jpg", "old bytes");
  std::filesystem::create_directory(folder / "a folder.jpg");
  struct Case {
    const char* name;
    std::string url;
    std::string destination;
    long status;
    bool wrote;
  };
  // downloadStatus holds the HTTP status, or 0 when no connection was made. Only the last case
  // both gets 200 and writes its file.
  const Case cases[] = {
      {"404 leaves the file", imageUrl("/missing"), "keep.jpg", 404, false},
      {"unreachable", "http://127.0.0.1:" + std::to_string(RecordingServer::closedPort()) + "/img",
       "keep.jpg", 0, false},
      {"cannot be written", imageUrl("/img/photo"), "a folder.jpg", 200, false},
      {"replaced", imageUrl("/img/photo"), "keep.jpg", 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    client.setParam("ann@example.org", "secret", &notifiee);
    answerImageUrl("0", c.url);
    auto download = CDownloadFileCommand::create(&client, &notifiee);
    download->setMediaItem(storedPhoto());
    download->setDestFileName((folder / c.destination).string());
    run(download, 3);
    // The notifiee hears the same three zero returns whatever the outcome; the outcome shows only
    // in downloadStatus and wroteDestination.
    EXPECT_EQ(log, (Events{"return 1 0", "return 4 0", "return 3 0"}));  // never a failure
    EXPECT_EQ(download->downloadStatus(), c.status);
    EXPECT_EQ(download->wroteDestination(), c.wrote);
    EXPECT_EQ(readFile(folder / "keep.jpg"), c.wrote ? "JPEG:/img/photo" : "old bytes");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a folder.jpg"));
    // No file ending in ".part" may remain in the folder after any case, including the unwritable
    // one.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
  }
}

// Where the image-URL step has no answer to give, both commands end and the
// client moves on, instead of holding the queue until it is cancelled.
TEST_F(DownloadFileCommandTest, WithoutAnImageUrlBothCommandsEnd) {
  struct Case {
    const char* name;
    SoapFixture::Parameters signIn;
    SoapFixture::Parameters imageUrl;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"sign-in refused: nothing asked",
       {{"return", "ERROR: no such user"}},
       {{"returncode", "0"}},
       {"authenticate"}},
      {"image URL refused",
       {{"return", "tok"}},
       {{"returncode", "-6"}},
       {"authenticate", "getImageURL", "getImageURL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    client.setParam("ann@example.org", "secret", &notifiee);  // a fresh sign-in
    service.answer("authenticate", c.signIn);
    service.answer("getImageURL", c.imageUrl);
    // Skips the calls recorded by earlier iterations, so each case compares only its own SOAP
    // calls.
    const std::size_t before = service.calls().size();
    auto download = CDownloadFileCommand::create(&client, &notifiee);
    download->setMediaItem(storedPhoto());
    download->setDestFileName((folder / "never.jpg").string());
    // Queued behind the download, so it starts only after the download has ended. Its "return 4
    // -101" is the fourth event the loop waits for.
    auto next = CGetImageUrlCommand::create(&client, &notifiee);  // queued behind
    client.queueCommand(download);
    client.queueCommand(next);
    // The second command runs (and ends) only because the first one ended.
    ASSERT_TRUE(loop.runUntil([&] { return log.size() == 4; }, 5s));
    EXPECT_EQ(log, (Events{"return 1 0", "return 4 -101", "return 3 -101", "return 4 -101"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "never.jpg"));
    const auto calls = service.calls();
    // With a token, getImageURL is asked twice: once for the download and once for the queued
    // command. With the sign-in refused, only authenticate is called.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()), c.calls);
    EXPECT_EQ(client.runningCommand(), nullptr);
  }
}

TEST(GetImageUrlRequest, CrcIsTextAndSizeIsItsLow32BitsSigned) {
  auto item = storedPhoto();
  // 3221225472 bytes; read as signed, its low 32 bits are 3221225472 - 4294967296 = -1073741824.
  item->setOriginalSize(3ull << 30);  // 3 GiB
  // The arguments 32, 32 and true come out as Width 32, Height 32 and GreenMark 1.
  const SOAPCommand message = CGetImageUrlCommand::requestMessage("tok", *item, 32, 32, true);
  std::vector<std::string> seen;
  // Records name, value and type number for each parameter, so the check covers their order and
  // the type each is sent with. Token and CRC share type 1, and the numeric fields use type 2.
  for (const auto& p : message.parameters())
    seen.push_back(*p->name() + "=" + *p->value() + ":" + std::to_string(p->paramType()));
  EXPECT_EQ(seen, (std::vector<std::string>{"token=tok:1", "CRC=2147483647:1", "Size=-1073741824:2",
                                            "Width=32:2", "Height=32:2", "GreenMark=1:2"}));
  EXPECT_EQ(message.commandName(), "getImageURL");
}

}  // namespace
}  // namespace vn::test
