/*
 * Checks how a SOAP command frames its request on the wire and how it reads the reply. It uses a
 * probe command that sends any method with text parameters and finishes with the reply's
 * returncode. A loopback server answers every request with whatever `next` holds, and SetUp points
 * the service host at that server through the environment. Each test sets `next`, queues a probe
 * and spins the loop until the first notification. The cases cover the exact bytes and headers,
 * SOAPAction per method, error pages, malformed and oversized replies, refused connections and
 * cancelling in flight.
 */
#include <gtest/gtest.h>

#include "CSCSoapCommand.h"
#include "CSoapClient.h"
#include "CommandRecorder.h"
#include "LoopDrain.h"
#include "RecordingServer.h"
#include "SoapText.h"
#include "TestEnvironment.h"
#include "log/PlatformLog.h"
#include "runloop/RunLoop.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

// Sends one SOAP method with the given parameters; finishes with the reply's
// "returncode" (0 when there is none) and keeps the reply's "returntext".
class ProbeCommand : public CSCSoapCommand {
 public:
  // Built only through create, since the inherited constructors are private. The 30 passed here is
  // the number in every logged return, as in "return 30 2".
  static std::shared_ptr<ProbeCommand> create(MSCCommandStack* stack, MSCCommandNotifiee* notifiee,
                                              std::string method, HeaderFields parameters) {
    auto command = std::shared_ptr<ProbeCommand>(new ProbeCommand(stack, notifiee, 30));
    command->mMethod = std::move(method);
    command->mParameters = std::move(parameters);
    return command;
  }
  // Holds the reply's returntext exactly as received, or nullopt when the reply had none or could
  // not be parsed.
  std::optional<std::string> returnText;

  void execute() override {
    CSCCommand::execute();
    SOAPCommand message;
    message.reset();
    // Parameters are added as text in the order given, then the method name is set before sending.
    for (const auto& [name, value] : mParameters) message.addText(name, value);
    message.setCommandName(mMethod);
    sendSoapRequest(message);
  }

 protected:
  void replyReceived(const SOAPCommand& reply) override {
    returnText = reply.getParameter("returntext");
    // A missing returncode reads as "0", and atoi also turns text that is not a number into 0.
    iErrorCode = std::atoi(reply.getParameter("returncode").value_or("0").c_str());
    commandFinished();
  }

 private:
  using CSCSoapCommand::CSCSoapCommand;
  std::string mMethod;
  HeaderFields mParameters;
};

// The service's reply to findImage with `content` in its response element.
std::string reply(const std::string& content) {
  return soapReply("findImage", content);
}

class SoapFramingTest : public ::testing::Test {
 protected:
  RunLoop loop;
  Events log;
  RecordingNotifiee notifiee{&log};
  CSoapClient client;
  ScopedEnvironment environment;
  // The default reply: return code 2 and a returntext with an escaped ampersand.
  ScriptedReply next{200,
                     reply("<returncode xsi:type=\"xsd:int\">2</returncode>"
                           "<returntext xsi:type=\"xsd:string\">a &amp; b</returntext>"),
                     {}};
  // Declared after `next`, so `next` is already built when the handler copies it for a request.
  RecordingServer server{[this](const RecordedRequest&) { return next; }};

  void SetUp() override { environment.set("VISTUNO_SERVICE_HOST", server.hostAndPort()); }

  std::shared_ptr<ProbeCommand> run(std::string method, HeaderFields parameters) {
    auto command = ProbeCommand::create(&client, &notifiee, std::move(method), parameters);
    client.queueCommand(command);
    // Waits for the first notification; the result is not asserted, and the tests check the log
    // instead.
    loop.runUntil([&] { return !log.empty(); }, 5s);
    return command;
  }
};

TEST_F(SoapFramingTest, RequestIsFramedByteForByte) {
  auto command = run("findImage", {{"crc", "42"}});
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest seen = server.requests()[0];
  // Headers the client sends before the last three are not checked.
  EXPECT_EQ(seen.requestLine, "POST /vistuno-mobile/latest/ws/ws.vistuno-mobile.php?wsdl HTTP/1.1");
  const std::string body =
      kSoapRequestHead +
      "<SOAP-ENV:findImage><crc xsi:type=\"xsd:string\">42</crc></SOAP-ENV:findImage>" +
      kSoapEnvelopeTail;
  EXPECT_EQ(seen.body, body);
  // Our three fields close the header block, in this order and spelling.
  ASSERT_GE(seen.headers.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> last(seen.headers.end() - 3,
                                                              seen.headers.end());
  EXPECT_EQ(last,
            (HeaderFields{
                {"Content-Length", std::to_string(body.size())},
                {"Content-Type", "text/xml; charset=UTF-8"},
                {"SOAPAction",
                 " http://schemas.xmlsoap.org/soap/envelope/#VistunoMobileSOAPServices#findImage"},
            }));
  EXPECT_EQ(log, (Events{"return 30 2"}));
  // The returntext is kept escaped, as it was on the wire, rather than decoded.
  EXPECT_EQ(command->returnText, "a &amp; b");
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(SoapFramingTest, EachMethodNamesItsServiceInSoapAction) {
  struct Case {
    const char* method;
    const char* service;
  };
  // The first three methods map to one service name and the three partner methods to the other.
  // requestFor builds the request without sending it.
  for (const Case& c : {Case{"authenticate", "VistunoMobileSOAPServices"},
                        Case{"findImage", "VistunoMobileSOAPServices"},
                        Case{"getImageURL", "VistunoMobileSOAPServices"},
                        Case{"getVirtualFolders", "PartnerServices"},
                        Case{"createAccount_Step1", "PartnerServices"},
                        Case{"createAccount_Step2", "PartnerServices"}}) {
    SCOPED_TRACE(c.method);
    SOAPCommand message;
    message.setCommandName(std::string(c.method));
    EXPECT_EQ(
        CSCSoapCommand::requestFor(message).headers.back().second,
        std::string(" http://schemas.xmlsoap.org/soap/envelope/#") + c.service + "#" + c.method);
  }
}

TEST_F(SoapFramingTest, ErrorPageIsReadLikeAnyReplyAndLacksTheParameters) {
  // A 500 page is read like any reply. It has no parameters, so the code is 0 and there is no
  // returntext.
  next = {500, "<html>Internal error</html>", {}};
  auto command = run("findImage", {{"crc", "1"}});
  EXPECT_EQ(log, (Events{"return 30 0"}));
  EXPECT_EQ(command->returnText, std::nullopt);
}

// The 0xff byte is not valid UTF-8, so the whole reply yields no parameters. Even returncode 7 is
// lost and the probe finishes with 0.
TEST_F(SoapFramingTest, ReplyThatIsNotUTF8YieldsNoParameters) {
  next = {
      200,
      reply("<returncode xsi:type=\"xsd:int\">7</returncode><returntext x=\"\xff\">t</returntext>"),
      {}};
  auto command = run("findImage", {});
  EXPECT_EQ(log, (Events{"return 30 0"}));
  EXPECT_EQ(command->returnText, std::nullopt);
}

// A reply is a few hundred bytes; one beyond the cap is cut off as a failed
// connection instead of being held whole (and read as a token, say).
TEST_F(SoapFramingTest, ReplyBeyondTheCapEndsAsAFailedConnection) {
  struct Case {
    const char* name;
    std::size_t bytes;
    const char* heard;
  };
  // A reply of exactly kMaxReplyBytes is read and, not being SOAP, finishes with 0. One byte more
  // ends as a failed connection with -1 and a log line about the size.
  for (const Case& c :
       {Case{"at the cap: read, not SOAP", CSCSoapCommand::kMaxReplyBytes, "return 30 0"},
        Case{"one byte over", CSCSoapCommand::kMaxReplyBytes + 1, "return 30 -1"}}) {
    SCOPED_TRACE(c.name);
    log.clear();
    // A -1 leaves the previous probe as the running command, as the refused-connection test shows,
    // so it is cancelled before the next case queues another.
    client.cancelAllCommand();
    next = {200, std::string(c.bytes, 'x'), {}};
    PlatformLog::Capture captured;
    run("findImage", {});
    EXPECT_EQ(log, (Events{c.heard}));
    EXPECT_EQ(captured.contains("larger than 16 MiB"), std::string(c.heard) == "return 30 -1");
  }
}

TEST_F(SoapFramingTest, RefusedConnectionIsReportedOnceAndKeepsTheClientBusy) {
  environment.set("VISTUNO_SERVICE_HOST",
                  "127.0.0.1:" + std::to_string(RecordingServer::closedPort()));
  PlatformLog::Capture captured;
  // This probe fails. The second probe stays queued because the failed one still occupies the
  // client.
  client.queueCommand(ProbeCommand::create(&client, &notifiee, "findImage", {}));
  auto queued = ProbeCommand::create(&client, &notifiee, "findImage", {});
  client.queueCommand(queued);
  ASSERT_TRUE(loop.runUntil([&] { return !log.empty(); }, 5s));
  drainPostedTasks(loop);
  EXPECT_EQ(log, (Events{"return 30 -1"}));
  EXPECT_TRUE(captured.contains("Connection failed! Error - "));
  EXPECT_NE(client.runningCommand(), nullptr);
  EXPECT_EQ(client.queuedCommandCount(), 1u);
  client.cancelAllCommand();
  EXPECT_EQ(client.runningCommand(), nullptr);
  // Cancelling clears both probes without another notification.
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(SoapFramingTest, CancelWhileTheRequestIsInFlightSilencesTheReply) {
  // Keeps the server from dropping the connection, so any notification could only come from the
  // reply itself.
  next.dropConnection = false;
  auto command = ProbeCommand::create(&client, &notifiee, "findImage", {});
  client.queueCommand(command);
  client.cancelAllCommand();
  drainPostedTasks(loop);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace vn::test
