// Creating an account in two steps: the requests, the handles of the answer,
// what the notifiee hears, and both steps against the stand-in service.

#include <gtest/gtest.h>

#include "CCreateAccountCommand.h"
#include "CCreateAccountCommand_step2.h"
#include "LiveService.h"
#include "ServiceCommandTest.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Each parameter becomes "name=value", in the order the message holds them, so comparing vectors
// also checks the order.
Strings parameters(const SOAPCommand& message) {
  Strings out;
  for (const auto& p : message.parameters()) out.push_back(*p->name() + "=" + *p->value());
  return out;
}

// Only the four personal fields are filled; the company keeps its default.
std::shared_ptr<TAccountRegisterInfo> newUser() {
  auto info = TAccountRegisterInfo::create();
  info->setFirstname("Ann");
  info->setLastname("Lee");
  info->setEmail("ann.lee@example.org");
  info->setPassword("s3cret");
  return info;
}

TEST(AccountRequestTest, ParametersInTheServiceOrderFromTheRecord) {
  const auto blank = TAccountRegisterInfo::create();
  // A blank record already carries the company "VNm" and is not opted in; step one sends the
  // company as CompanyHandle.
  EXPECT_EQ(blank->company(), "VNm");
  EXPECT_FALSE(blank->iOptedIn);

  EXPECT_EQ(parameters(CCreateAccountCommand::requestMessage(*blank)),
            (Strings{"Firstname=", "Lastname=", "Email=", "Password=", "CompanyHandle=VNm"}));
  EXPECT_EQ(CCreateAccountCommand::requestMessage(*blank).commandName(), "createAccount_Step1");
  EXPECT_EQ(parameters(CCreateAccountCommand::requestMessage(*newUser())),
            (Strings{"Firstname=Ann", "Lastname=Lee", "Email=ann.lee@example.org",
                     "Password=s3cret", "CompanyHandle=VNm"}));

  // Step two sends only the e-mail, the chosen handle, and OptedIn as "0" or "1" from `iOptedIn`.
  EXPECT_EQ(parameters(CCreateAccountCommand_step2::requestMessage(*blank, "")),
            (Strings{"Email=", "OwnerHandle=", "OptedIn=0"}));
  auto optedIn = newUser();
  optedIn->iOptedIn = true;
  EXPECT_EQ(parameters(CCreateAccountCommand_step2::requestMessage(*optedIn, "annlee")),
            (Strings{"Email=ann.lee@example.org", "OwnerHandle=annlee", "OptedIn=1"}));
  EXPECT_EQ(CCreateAccountCommand_step2::requestMessage(*blank, "").commandName(),
            "createAccount_Step2");
}

TEST(AccountRequestTest, HandlesAreSplitWithEmptyPiecesKept) {
  struct Case {
    const char* name;
    std::optional<std::string> handles;
    std::optional<std::string> delimiter;
    Strings array;
    std::string userHandle;
  };
  const Case cases[] = {
      {"three handles", "ann|annlee|ann.lee", "|", {"ann", "annlee", "ann.lee"}, "ann"},
      {"no delimiter in the text", "annlee", "|", {"annlee"}, "annlee"},
      {"two delimiters in a row", "a||b", "|", {"a", "", "b"}, "a"},
      {"leading and trailing", "|a|", "|", {"", "a", ""}, ""},
      {"an empty text", "", "|", {""}, ""},
      {"a longer delimiter", "a::b:c", "::", {"a", "b:c"}, "a"},
      {"an empty delimiter takes the whole text", "a|b", "", {"a|b"}, "a|b"},
      {"no delimiter takes the whole text", "a|b", std::nullopt, {"a|b"}, "a|b"},
      {"no handles", std::nullopt, "|", {}, "before"},
  };
  // Each case starts from the handles {"old"} and the user handle "before". Every case that has a
  // text replaces both, and the user handle becomes the first piece. With no text the array is
  // emptied, but the user handle stays "before".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = CCreateAccountCommand::create(nullptr, nullptr);
    command->setHandlesArray({"old"});
    command->setUserHandle("before");
    command->extractHandles(c.handles, c.delimiter);
    EXPECT_EQ(command->handlesArray(), c.array);
    EXPECT_EQ(command->userHandle(), c.userHandle);
  }
}

class AccountCommandTest : public ServiceCommandTest {
 protected:
  // Runs the loop until the notifiee has heard `events` notifications.
  void waitFor(std::size_t events) {
    // The wait ends once enough events are logged, or after 5 seconds.
    loop.runUntil([&] { return log.size() >= events; }, 5s);
  }
};

TEST_F(AccountCommandTest, StepOneTellsTheHandlesThenReturnsTheServiceCode) {
  struct Case {
    const char* name;
    SoapFixture::Parameters reply;
    Events events;
    Strings handles;
  };
  // In these cases a "status 11 0" event comes only before a "return 11 0", and handles are kept
  // only with it: the refused case's handle "x" is dropped.
  const Case cases[] = {
      {"accepted",
       {{"returncode", "0"}, {"handles", "ann,annlee,ann2"}, {"handlesdelimeter", ","}},
       {"status 11 0", "return 11 0"},
       {"ann", "annlee", "ann2"}},
      {"no returncode counts as success",
       {{"handles", "ann"}, {"handlesdelimeter", ","}},
       {"status 11 0", "return 11 0"},
       {"ann"}},
      {"refused with a positive code",
       {{"returncode", "4"}, {"handles", "x"}},
       {"return 11 4"},
       {}},
      {"e-mail registered", {{"returncode", "-104"}}, {"return 11 -104"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    service.answer("createAccount_Step1", c.reply);
    auto command = client.createNewAccount_step1(newUser(), &notifiee);
    waitFor(c.events.size());
    EXPECT_EQ(log, c.events);
    EXPECT_EQ(command->handlesArray(), c.handles);
    // The user handle is the first suggested handle, or empty when none were kept.
    EXPECT_EQ(command->userHandle(), c.handles.empty() ? "" : c.handles.front());
    // After each case the command is answered and the client has no command running.
    EXPECT_EQ(command->commandState(), CCreateAccountCommand::kStateAnswered);
    EXPECT_EQ(client.runningCommand(), nullptr);
  }
  // The SOAPAction header of the first request is checked.
  EXPECT_EQ(service.requests()[0].header("SOAPAction"),
            " http://schemas.xmlsoap.org/soap/envelope/#PartnerServices#createAccount_Step1");
}

TEST_F(AccountCommandTest, StepTwoTellsStatusOnlyOnSuccess) {
  struct Case {
    const char* name;
    SoapFixture::Parameters reply;
    Events events;
  };
  const Case cases[] = {
      {"accepted", {{"returncode", "0"}, {"returntext", "OK"}}, {"status 12 0", "return 12 0"}},
      {"handle taken", {{"returncode", "-105"}}, {"return 12 -105"}},
      {"not SOAP at all", {}, {"status 12 0", "return 12 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // An empty reply stands for a 200 answer that is HTML rather than SOAP, which this test
    // expects to count as success.
    if (c.reply.empty()) {
      service.answerRaw("createAccount_Step2", {200, "<html>oops</html>", {}});
    } else {
      service.answer("createAccount_Step2", c.reply);
    }
    auto command = client.createNewAccount_step2(newUser(), "annlee", &notifiee);
    waitFor(c.events.size());
    EXPECT_EQ(log, c.events);
    EXPECT_EQ(command->ownerHandle(), "annlee");
  }
}

TEST_F(AccountCommandTest, AFailedRequestIsToldOnceAndKeepsTheClientBusy) {
  ScopedEnvironment environment;
  // The service host is pointed at a closed port, so the request fails: -1 is told once, and the
  // command stays as the running one until cancelAllCommand.
  environment.set("VISTUNO_SERVICE_HOST",
                  "127.0.0.1:" + std::to_string(RecordingServer::closedPort()));
  auto command = client.createNewAccount_step1(newUser(), &notifiee);
  waitFor(1);
  EXPECT_EQ(log, (Events{"return 11 -1"}));
  EXPECT_EQ(client.runningCommand(), command);
  client.cancelAllCommand();
}

TEST_F(AccountCommandTest, ACommandWithoutAccountDataSendsNothing) {
  // Made without any account record, the command gets no request written.
  auto command = CCreateAccountCommand::create(&client, &notifiee);
  client.queueCommand(command);
  // The request cannot be written: nothing is sent and the command stays
  // until the client is cancelled.
  EXPECT_FALSE(command->isRunning());
  EXPECT_EQ(client.runningCommand(), command);
  client.cancelAllCommand();
  EXPECT_TRUE(log.empty());
}

// Both steps against the stand-in service.
class AccountLiveTest : public ::testing::Test {
 protected:
  // Runs the loop until the queued command has returned.
  void waitForReturn() {
    // The wait ends once the last event is a "return", or after 10 seconds.
    loop.runUntil([&] { return !log.empty() && log.back().starts_with("return"); }, 10s);
  }

  LiveService live;
  RunLoop loop;
  Events log;
  RecordingNotifiee notifiee{&log};
  CSoapClient client;
};

// Step one suggests handles for the new address. A second step one for the same address gets -104.
// Step two then refuses the taken "demo" with -105, accepts the suggested handle, and refuses a
// repeat with -104.
TEST_F(AccountLiveTest, RegisterThenActivateWithASuggestedHandle) {
  auto info = newUser();
  auto step1 = client.createNewAccount_step1(info, &notifiee);
  waitForReturn();
  ASSERT_EQ(log, (Events{"status 11 0", "return 11 0"}));
  ASSERT_FALSE(step1->handlesArray().empty());
  const std::string handle = step1->userHandle();
  EXPECT_EQ(handle, step1->handlesArray().front());
  EXPECT_FALSE(handle.empty());

  // A second registration for the pending address is refused.
  log.clear();
  auto again = client.createNewAccount_step1(info, &notifiee);
  waitForReturn();
  EXPECT_EQ(log, (Events{"return 11 -104"}));

  struct Case {
    const char* name;
    std::string handle;
    Events events;
  };
  const Case cases[] = {
      {"a taken handle", "demo", {"return 12 -105"}},
      {"the suggested handle", handle, {"status 12 0", "return 12 0"}},
      {"once more", handle, {"return 12 -104"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    client.createNewAccount_step2(info, c.handle, &notifiee);
    waitForReturn();
    EXPECT_EQ(log, c.events);
  }
  EXPECT_FALSE(live.tokenFor(handle, "s3cret").empty());
  // After activation, both the handle and an upper-cased form of the e-mail sign in with the
  // password.
  EXPECT_FALSE(live.tokenFor("ANN.LEE@example.org", "s3cret").empty());
}

}  // namespace
}  // namespace vn::test
