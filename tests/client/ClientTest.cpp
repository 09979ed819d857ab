// vistuno-client as a process: envelope, reply, usage errors and hostile
// replies.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "RunClient.h"

namespace {

using Args = std::vector<std::string>;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body>";
const std::string kTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string result(const std::string& name, const std::string& value) {
  return "<" + name + " xsi:type=\"xsd:string\">" + value + "</" + name + ">";
}

std::string reply(const std::string& results) {
  return kHead + "<ns1:authenticateResponse xmlns:ns1=\"urn:vistuno\">" + results +
         "</ns1:authenticateResponse>" + kTail;
}

TEST(ClientTest, EnvelopePrintsTheRequest) {
  struct Case {
    const char* name;
    Args args;
    std::string expected;
  };
  const Case cases[] = {
      {"findImage with crc=42",
       {"envelope", "findImage", "crc=42"},
       kHead + "<SOAP-ENV:findImage>" + result("crc", "42") + "</SOAP-ENV:findImage>" + kTail +
           "\n"},
      {"no parameters",
       {"envelope", "getVirtualFolders"},
       kHead + "<SOAP-ENV:getVirtualFolders></SOAP-ENV:getVirtualFolders>" + kTail + "\n"},
      {"parameters in order, values escaped, empty and with '='",
       {"envelope", "authenticate", "email=a&b@x.example", "password=", "note=<a=b>"},
       kHead + "<SOAP-ENV:authenticate>" + result("email", "a&amp;b@x.example") +
           result("password", "") + result("note", "&lt;a=b&gt;") + "</SOAP-ENV:authenticate>" +
           kTail + "\n"},
      {"a name that starts with a dash after --",
       {"envelope", "m", "--", "-x=1"},
       kHead + "<SOAP-ENV:m>" + result("-x", "1") + "</SOAP-ENV:m>" + kTail + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun run = runClient(c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
  }
}

TEST(ClientTest, ReplyPrintsParametersOrChosenValues) {
  const std::string twoResults = reply(
      result("returncode", "0") + result("returntext", "OK &amp; on") + result("returncode", "9"));
  struct Case {
    const char* name;
    Args args;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"all parameters in order",
       {"reply"},
       twoResults,
       "returncode=0\nreturntext=OK &amp; on\nreturncode=9\n"},
      {"chosen values, the first of a repeated name, empty line for a missing one",
       {"reply", "returntext", "missing", "returncode"},
       twoResults,
       "OK &amp; on\n\n0\n"},
      {"no reply at all", {"reply"}, "", ""},
      {"no reply, names asked", {"reply", "a", "b"}, "", "\n\n"},
      {"not UTF-8: no parameters",
       {"reply", "returncode"},
       reply(result("returncode", "\xFF")),
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun run = runClient(c.args, c.input);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
  }
}

TEST(ClientTest, UsageErrorsExit64WithAMessage) {
  const Args cases[] = {
      {},
      {"bogus"},
      {"--bogus", "envelope", "m"},
      {"envelope"},
      {"envelope", "m", "crc"},
      {"envelope", "m", "a=1", "=v"},
      {"envelope", "m", "-x=1"},
      {"reply", "--raw"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ClientRun run = runClient(args);
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

TEST(ClientTest, HelpNamesTheSubcommandsAndTheirArguments) {
  ClientRun top = runClient({"--help"});
  EXPECT_EQ(top.exitStatus, 0);
  EXPECT_NE(top.out.find("envelope"), std::string::npos);
  EXPECT_NE(top.out.find("reply"), std::string::npos);
  EXPECT_NE(top.out.find("64 usage error"), std::string::npos);

  ClientRun envelope = runClient({"envelope", "--help"});
  EXPECT_EQ(envelope.exitStatus, 0);
  EXPECT_NE(envelope.out.find("METHOD"), std::string::npos);
  EXPECT_NE(envelope.out.find("NAME=VALUE"), std::string::npos);
}

// Replies come from the network: whatever arrives, the tool ends normally.
TEST(ClientTest, HostileRepliesEndNormally) {
  std::mt19937 random(20240229);
  std::string garbage(1 << 20, '\0');
  for (char& byte : garbage) byte = static_cast<char>(random());

  // A body whose every '>' is a tag to skip: a scanner that searched from the
  // start for each one would take hours on this.
  std::string skips =
      kHead + "<m a=\"1\">" + std::string(8 << 20, '>') + result("r", "v") + "</m>" + kTail;
  std::string manyResults;
  for (int i = 0; i < 200000; ++i) manyResults += result("r", std::to_string(i));
  std::string oversized(64u << 20, ' ');
  oversized += "!";

  struct Case {
    const char* name;
    const std::string& input;
    int exitStatus;
    std::size_t lines;
  };
  const Case cases[] = {
      {"binary garbage", garbage, 0, 0},
      {"8 MiB of '>' before a result", skips, 0, 1},
      {"200000 results", reply(manyResults), 0, 200000},
      {"more than 64 MiB", oversized, 65, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun run = runClient({"reply"}, c.input);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.lines);
  }
}

}  // namespace
