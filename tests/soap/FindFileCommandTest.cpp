/*
 * Exercises the find-image command through a client against the loopback SOAP fixture. SetUp gives
 * the client credentials and primes authenticate to return "tok". find() queues a command for a
 * fixed photo and spins the loop until the notifiee has logged the expected number of returns. The
 * tests cover which return codes come through, a sign-in that fails or lacks a token, cancelling
 * during the sign-in, and the request's parameters built without any server.
 */
#include "CFindFileCommand.h"

#include <gtest/gtest.h>

#include "CAuthenticateCommand.h"
#include "LoopDrain.h"
#include "ServiceCommandTest.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

// The folder name holds "&" to show that the value is carried unchanged into its parameter.
std::shared_ptr<CMediaItem> photo() {
  auto item = CMediaItem::create();
  item->setCaption("IMG_0001.JPG");
  item->setCrc(123456789);
  item->setOriginalSize(4096);
  item->setDateString("2026-12-12 10:00:00");
  item->setFoldername("Holidays & more");
  return item;
}

class FindFileCommandTest : public ServiceCommandTest {
 protected:
  void SetUp() override {
    client.setParam("ann@example.org", "secret", &notifiee);
    service.answer("authenticate", {{"return", "tok"}});
  }

  std::shared_ptr<CFindFileCommand> find(std::size_t expectedReturns) {
    auto command = CFindFileCommand::create(&client, &notifiee);
    command->setMediaItem(photo());
    client.queueCommand(command);
    // The result of runUntil is not asserted; each test checks the log afterwards, so a timeout
    // shows up as a log mismatch.
    loop.runUntil([&] { return log.size() >= expectedReturns; }, 5s);
    return command;
  }
};

TEST_F(FindFileCommandTest, SignsInFirstThenAsksAndKeepsOnlyOneAndTwo) {
  struct Case {
    const char* name;
    std::string reply;  // "returncode" value, or a raw body when it starts with "<"
    std::int32_t error;
  };
  // Only codes 1 and 2 come through as the error. A 0, a -3, text that is not a number, a missing
  // code and a non-SOAP body all end as 0.
  const Case cases[] = {
      {"in this album", "1", 1},
      {"elsewhere", "2", 2},
      {"not there", "0", 0},
      {"other failure", "-3", 0},
      {"not a number", "abc", 0},
      {"no returncode", "", 0},
      {"not SOAP", "<html>oops</html>", 0},
  };
  // Only the first case runs a sign-in. The token it gets is kept, so later cases expect one
  // return and authenticate is called once in all.
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    if (c.reply.starts_with("<"))
      service.answerRaw("findImage", {200, c.reply, {}});
    else if (c.reply.empty())
      service.answer("findImage", {{"returntext", "?"}});
    else
      service.answer("findImage", {{"returncode", c.reply}, {"returntext", "t"}});
    auto command = find(first ? 2 : 1);
    const Events expected = first ? Events{"return 1 0", "return 7 " + std::to_string(c.error)}
                                  : Events{"return 7 " + std::to_string(c.error)};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(client.runningCommand(), nullptr);
    first = false;
  }
  const auto calls = service.calls();
  EXPECT_EQ(calls.front(), "authenticate");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "authenticate"), 1);
}

TEST_F(FindFileCommandTest, StorageFullIsToldAtOnceAndAgainAtTheFinish) {
  // The token is set directly, so both returns come from the find.
  CAuthenticateCommand::instance(&client, &notifiee, false)->setToken("tok");
  service.answer("findImage", {{"returncode", "-16"}, {"returntext", "full"}});
  auto command = find(2);
  // -16 is reported once when it arrives and again when the command finishes.
  EXPECT_EQ(log, (Events{"return 7 -16", "return 7 -16"}));
}

TEST_F(FindFileCommandTest, FailedSignInStillSendsTheRequestWithWhatItHolds) {
  service.answer("authenticate", {{"return", "ERROR no such user"}});
  service.answer("findImage", {{"returncode", "-3"}});
  find(2);
  EXPECT_EQ(log, (Events{"return 1 0", "return 7 0"}));
  ASSERT_EQ(service.calls(), (std::vector<std::string>{"authenticate", "findImage"}));
  // The sign-in's error text is taken as the token and sent in the findImage request.
  EXPECT_NE(service.requests()[1].body.find("<token xsi:type=\"xsd:string\">ERROR no such user"),
            std::string::npos);
}

// A sign-in answered without a token leaves the find-image nothing to send:
// it ends, and the client is free for the next command.
TEST_F(FindFileCommandTest, ASignInWithoutATokenEndsTheFind) {
  service.answer("authenticate", {});
  find(2);
  // With no token at all, the find ends with -1 and findImage is never sent.
  EXPECT_EQ(log, (Events{"return 1 0", "return 7 -1"}));
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"authenticate"}));
}

TEST_F(FindFileCommandTest, CancelWhileSigningInLeavesNothingBehind) {
  auto command = CFindFileCommand::create(&client, &notifiee);
  command->setMediaItem(photo());
  client.queueCommand(command);
  // The sign-in sub-command exists as soon as the command is queued, so the cancel lands while it
  // is pending.
  ASSERT_NE(command->subCommand(), nullptr);
  client.cancelAllCommand();
  drainPostedTasks(loop);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(client.runningCommand(), nullptr);
  EXPECT_EQ(command->subCommand(), nullptr);
  // The sign-in request may or may not have reached the service before the cancel.
  EXPECT_TRUE(service.calls().size() <= 1);  // at most the sign-in left before the cancel
}

TEST(FindFileRequest, ParametersInTheServiceOrderWithTheirTextForms) {
  struct Case {
    std::uint64_t size;
    const char* text;
  };
  // Sizes go out as their low 32 bits read as signed: 2147483648 becomes -2147483648 and
  // 4294967301 becomes 5.
  for (const Case& c : {Case{4096, "4096"}, Case{(1ull << 31) - 1, "2147483647"},
                        Case{1ull << 31, "-2147483648"}, Case{(1ull << 32) + 5, "5"}}) {
    SCOPED_TRACE(c.text);
    auto item = photo();
    item->setOriginalSize(c.size);
    const SOAPCommand message = CFindFileCommand::requestMessage("tok", *item, 0);
    std::vector<std::string> seen;
    for (const auto& p : message.parameters()) seen.push_back(*p->name() + "=" + *p->value());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"token=tok", "clientFileName=IMG_0001.JPG", "crc=123456789",
                                        std::string("size=") + c.text, "date=2026-12-12 10:00:00",
                                        "folderType=0", "folderName=Holidays & more"}));
    EXPECT_EQ(message.commandName(), "findImage");
  }
}

}  // namespace
}  // namespace vn::test
