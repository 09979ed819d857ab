// Sign-in and the find-image check, run by the plug-in's own commands on a real
// run loop against the stand-in service.

#include <gtest/gtest.h>

#include <atomic>

#include "CAuthenticateCommand.h"
#include "CFindFileCommand.h"
#include "CSoapClient.h"
#include "CommandRecorder.h"
#include "LiveService.h"
#include "LoopDrain.h"
#include "RecordingServer.h"
#include "runloop/RunLoop.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own run loop, an event log fed by the notifiee, and a client. The signIn and
// find helpers queue a command, then spin the loop until enough reports have arrived or ten
// seconds have passed.
class SignInAndFindTest : public ::testing::Test {
 protected:
  RunLoop loop;
  Events log;
  RecordingNotifiee notifiee{&log};
  CSoapClient client;

  // Clearing the log and cancelling queued commands first keeps state from one case out of the
  // next. The command is returned so the test can read its token and account check.
  std::shared_ptr<CAuthenticateCommand> signIn(std::optional<std::string> user,
                                               std::optional<std::string> password) {
    log.clear();
    client.cancelAllCommand();
    client.setParam(std::move(user), std::move(password), &notifiee);
    // Tests reach the sign-in command again through instance, which is how a token gained here
    // carries over to later find checks.
    auto command = CAuthenticateCommand::instance(&client, &notifiee, false);
    client.queueCommand(command);
    loop.runUntil([&] { return !log.empty(); }, 10s);
    return command;
  }

  // Runs a find-image check of `bytes` as the album's photo; waits for `returns` reports.
  std::shared_ptr<CFindFileCommand> find(const std::string& bytes, const std::string& album,
                                         std::size_t returns) {
    // The item has no file path: the check sends only the caption, album, size, date and checksum.
    auto item = CMediaItem::create();
    item->setCaption("IMG_0001.JPG");
    item->setFoldername(album);
    item->setOriginalSize(bytes.size());
    item->setDateString("2026-12-12 10:00:00");
    item->setCrc(crcOf(bytes));
    auto command = CFindFileCommand::create(&client, &notifiee);
    command->setMediaItem(item);
    client.queueCommand(command);
    loop.runUntil([&] { return log.size() >= returns; }, 10s);
    return command;
  }

  // ComputeCRC2 takes a path, so the bytes go to a scratch file first. The folder lives only for
  // the length of this call.
  static std::uint32_t crcOf(const std::string& bytes) {
    ScratchFolder folder;
    return CMediaItem::ComputeCRC2(folder.write("photo", bytes).c_str());
  }
};

TEST_F(SignInAndFindTest, SignInIsAcceptedOrRefusedByTheService) {
  LiveService live;
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    bool account;
  };
  // Every case, a refused one included, reports "return 1 0" and a valid token. Whether the
  // account was accepted shows only in checkUserAccount.
  for (const Case& c : {Case{"handle", "demo", "demo", true},
                        Case{"e-mail in other case", "DEMO@Vistuno.Example", "demo", true},
                        Case{"wrong password", "demo", "nope", false},
                        Case{"unknown user", "nobody", "demo", false}}) {
    SCOPED_TRACE(c.name);
    auto command = signIn(c.user, c.password);
    EXPECT_EQ(log, (Events{"return 1 0"}));
    EXPECT_TRUE(command->isValidToken());
    // The token, or "(none)", is printed when the account check disagrees.
    EXPECT_EQ(command->checkUserAccount(), c.account) << command->token().value_or("(none)");
    EXPECT_EQ(client.runningCommand(), nullptr);
  }
}

TEST_F(SignInAndFindTest, SignInFailuresOfTheExchange) {
  {
    SCOPED_TRACE("service refuses every sign-in");
    // A refusal still completes the exchange with code 0; only the account check fails.
    LiveService live([](service::ServiceConfig& config) { config.faults = {"refuse_signin=1"}; });
    auto command = signIn("demo", "demo");
    EXPECT_EQ(log, (Events{"return 1 0"}));
    EXPECT_FALSE(command->checkUserAccount());
  }
  {
    SCOPED_TRACE("reply that is not SOAP: no token");
    LiveService live(
        [](service::ServiceConfig& config) { config.faults = {"malformed=authenticate"}; });
    auto command = signIn("demo", "demo");
    EXPECT_EQ(log, (Events{"return 1 0"}));
    EXPECT_EQ(command->token(), std::nullopt);
    EXPECT_FALSE(command->isValidToken());
  }
  {
    SCOPED_TRACE("missing password");
    LiveService live;
    auto command = signIn("demo", std::nullopt);
    // The log is compared only after every posted task has run, so no report can still be waiting
    // behind the -102.
    drainPostedTasks(loop);
    EXPECT_EQ(log, (Events{"return 1 -102"}));
  }
  {
    SCOPED_TRACE("connection refused");
    ScopedEnvironment environment;
    // closedPort gives a port where nothing listens, so the connection fails and sign-in reports
    // -1.
    environment.set("VISTUNO_SERVICE_HOST",
                    "127.0.0.1:" + std::to_string(RecordingServer::closedPort()));
    signIn("demo", "demo");
    EXPECT_EQ(log, (Events{"return 1 -1"}));
  }
}

TEST_F(SignInAndFindTest, CancelWhileTheServiceIsStillAnswering) {
  std::atomic<int> answered{0};
  // The service holds each answer for one second. logSink counts every service log line that
  // mentions authenticate, which shows when the service has dealt with the sign-in.
  LiveService live([&](service::ServiceConfig& config) {
    config.faults = {"delay_ms=1000"};
    config.logSink = [&](std::string_view line) {
      if (line.find("authenticate") != std::string_view::npos) ++answered;
    };
  });
  client.setParam("demo", "demo", &notifiee);
  auto find = CFindFileCommand::create(&client, &notifiee);
  find->setMediaItem(CMediaItem::create());
  // A find with no token first needs a sign-in, so queuing it starts the authenticate exchange.
  client.queueCommand(find);
  // The predicate is never true, so the loop runs for the whole 200 ms.
  loop.runUntil([] { return false; }, 200ms);  // the sign-in is in flight
  // The sign-in command is taken here so its error code can be read after the cancel.
  auto signInCommand = CAuthenticateCommand::instance(&client, &notifiee, false);
  client.cancelAllCommand();
  // Once the service has sent its late answer, a connection still open would
  // deliver it on the next look at the sockets.
  ASSERT_TRUE(runUntilSeen(
      loop, [&] { return answered > 0; }, 10s));
  drainPostedTasks(loop);
  EXPECT_TRUE(log.empty());
  // The cancel leaves no report at all, only this error code on the sign-in command.
  EXPECT_EQ(signInCommand->errorCode(), kErrorSignInCancelled);
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(SignInAndFindTest, FindImageKnowsWhereAnUploadedPhotoIs) {
  LiveService live;
  const std::string photo(5000, 'p');
  const auto [status, reply] =
      live.upload(live.tokenFor("demo", "demo"), "Demo Album", "IMG_0001.JPG", photo);
  ASSERT_EQ(status, 200) << reply;

  ASSERT_TRUE(signIn("demo", "demo")->checkUserAccount());  // later checks reuse the token
  struct Case {
    const char* name;
    std::string bytes;
    const char* album;
    std::int32_t error;
  };
  const Case cases[] = {
      {"same album", photo, "Demo Album", 1},
      {"another album", photo, "Somewhere Else", 2},
      {"a photo it does not hold", std::string(5000, 'q'), "Demo Album", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // The token is already held, so only the find report is awaited.
    find(c.bytes, c.album, 1);
    EXPECT_EQ(log, (Events{"return 7 " + std::to_string(c.error)}));
  }
}

TEST_F(SignInAndFindTest, FullStorageIsToldTwice) {
  // A 1000-byte quota is below the 5000-byte photo. After the sign-in, the find check reports -16
  // two times.
  LiveService live([](service::ServiceConfig& config) { config.quotaBytes = 1000; });
  client.setParam("demo", "demo", &notifiee);
  find(std::string(5000, 'p'), "Demo Album", 3);
  EXPECT_EQ(log, (Events{"return 1 0", "return 7 -16", "return 7 -16"}));
}

TEST_F(SignInAndFindTest, UnknownTokenCountsAsNotThere) {
  LiveService live;
  client.setParam("demo", "demo", &notifiee);
  // Setting the token before the find means no sign-in runs, so the only report comes from the
  // find check.
  CAuthenticateCommand::instance(&client, &notifiee, false)->setToken("not-a-token");
  find("bytes", "Demo Album", 1);
  EXPECT_EQ(log, (Events{"return 7 0"}));  // the service's negative code ends as 0
}

}  // namespace
}  // namespace vn::test
