/*
 * Checks the sign-in command against a recording SOAP service: how the "return" text becomes a
 * token and verdict, and what the notifiee hears for a missing password, a refused connection and
 * a cancel in flight. It also checks when `instance` hands back the same shared command. Each test
 * sets the credentials on the client with setParam before asking for the instance, and a change of
 * credentials yields a fresh instance that carries them.
 */
#include "CAuthenticateCommand.h"

#include <gtest/gtest.h>

#include "LoopDrain.h"

#include "ServiceCommandTest.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

class AuthenticateCommandTest : public ServiceCommandTest {
 protected:
  // Queues the shared sign-in as a top-level command and waits for a word.
  std::shared_ptr<CAuthenticateCommand> signIn(std::optional<std::string> email,
                                               std::optional<std::string> password) {
    client.setParam(std::move(email), std::move(password), &notifiee);
    auto command = CAuthenticateCommand::instance(&client, &notifiee, false);
    client.queueCommand(command);
    // The wait ends at the first logged event, or after 5 seconds.
    loop.runUntil([&] { return !log.empty(); }, 5s);
    return command;
  }
};

TEST_F(AuthenticateCommandTest, VerdictIsReadFromTheToken) {
  struct Case {
    const char* name;
    SoapFixture::Parameters reply;
    std::optional<std::string> token;
    bool valid;
    bool account;
  };
  // In these cases the token is kept only when "return" is present. It is valid only when
  // non-empty, and it names an account only when it does not contain upper-case "ERROR".
  const Case cases[] = {
      {"accepted", {{"return", "5f2b9c"}}, "5f2b9c", true, true},
      {"refused", {{"return", "ERROR: wrong password"}}, "ERROR: wrong password", true, false},
      {"ERROR inside", {{"return", "abcERRORdef"}}, "abcERRORdef", true, false},
      {"lower-case error passes", {{"return", "error-but-fine"}}, "error-but-fine", true, true},
      {"no return", {{"returncode", "1"}}, std::nullopt, false, false},
      {"empty return", {{"return", ""}}, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    service.answer("authenticate", c.reply);
    auto command = signIn("ann@example.org", "secret");
    // Every case, accepted or not, tells the notifiee "return 1 0" once.
    EXPECT_EQ(log, (Events{"return 1 0"}));
    EXPECT_EQ(command->token(), c.token);
    EXPECT_EQ(command->isValidToken(), c.valid);
    EXPECT_EQ(command->checkUserAccount(), c.account);
    EXPECT_EQ(client.runningCommand(), nullptr);
  }
  // The first request body must carry the e-mail and password as typed xsd:string elements.
  const auto body = service.requests().front().body;
  EXPECT_NE(body.find("<SOAP-ENV:authenticate><email xsi:type=\"xsd:string\">ann@example.org"
                      "</email><password xsi:type=\"xsd:string\">secret</password>"
                      "</SOAP-ENV:authenticate>"),
            std::string::npos);
}

TEST_F(AuthenticateCommandTest, MissingPasswordIsToldOnceAndNothingIsSent) {
  auto command = signIn("ann@example.org", std::nullopt);
  // Posted tasks are drained so that any late second event would show in the log.
  drainPostedTasks(loop);
  EXPECT_EQ(log, (Events{"return 1 -102"}));
  EXPECT_TRUE(service.calls().empty());
  EXPECT_EQ(client.runningCommand(), command);  // stays until cancelled
}

TEST_F(AuthenticateCommandTest, RefusedConnectionIsToldOnce) {
  ScopedEnvironment environment;
  environment.set("VISTUNO_SERVICE_HOST",
                  "127.0.0.1:" + std::to_string(RecordingServer::closedPort()));
  signIn("ann@example.org", "secret");
  drainPostedTasks(loop);
  EXPECT_EQ(log, (Events{"return 1 -1"}));
}

// The cancel comes right after queueing, before any reply, so the command finishes with the
// sign-in cancel code, has no token, frees the client and tells no one.
TEST_F(AuthenticateCommandTest, CancelInFlightFinishesWithMinus9AndTellsNoOne) {
  service.answer("authenticate", {{"return", "tok"}});
  client.setParam("ann@example.org", "secret", &notifiee);
  auto command = CAuthenticateCommand::instance(&client, &notifiee, false);
  client.queueCommand(command);
  client.cancelAllCommand();
  drainPostedTasks(loop);
  EXPECT_EQ(command->errorCode(), kErrorSignInCancelled);
  EXPECT_EQ(command->token(), std::nullopt);
  EXPECT_EQ(client.runningCommand(), nullptr);
  EXPECT_TRUE(log.empty());
}

TEST_F(AuthenticateCommandTest, SharedInstanceIsKeptUntilNewCredentialsReplaceIt) {
  Events otherLog;
  RecordingNotifiee other{&otherLog};
  client.setParam("ann@example.org", "secret", &notifiee);
  auto first = CAuthenticateCommand::instance(&client, &notifiee, false);
  first->setToken("tok");
  // The error set here is cleared when the same credentials ask for the instance again: the same
  // object comes back with errorCode 0.
  first->onError(-1);
  auto again = CAuthenticateCommand::instance(&client, &other, false);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->errorCode(), 0);
  again->onCancel();  // finishes (-9, not told) through the new notifiee: nothing heard
  EXPECT_TRUE(otherLog.empty());

  // New credentials replace the shared instance with one that has no token and carries the new
  // e-mail and password.
  client.setParam("bob@example.org", "pw", &notifiee);
  auto fresh = CAuthenticateCommand::instance(&client, &notifiee, false);
  EXPECT_NE(fresh, first);
  EXPECT_FALSE(fresh->isValidToken());
  EXPECT_EQ(fresh->userEmail(), "bob@example.org");
  EXPECT_EQ(fresh->userPassword(), "pw");
}

}  // namespace
}  // namespace vn::test
