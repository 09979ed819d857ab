// vistuno-client as a process: envelope, reply, usage errors and hostile
// replies.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "RunClient.h"
#include "SoapText.h"

namespace {

using Args = std::vector<std::string>;

using vn::test::kSoapEnvelopeTail;
using vn::test::kSoapRequestHead;
using vn::test::soapRequest;
using vn::test::soapResult;

// The service's reply to authenticate with `results` in its response element.
std::string reply(const std::string& results) {
  // soapReply wraps the results in the service's response envelope for authenticate.
  return vn::test::soapReply("authenticate", results);
}

TEST(ClientTest, EnvelopePrintsTheRequest) {
  struct Case {
    const char* name;
    Args args;
    std::string expected;
  };
  // Expected outputs are built with the same soapRequest and soapResult helpers, plus the newline
  // the tool prints after the envelope. Parameters keep the order given, and a value is split at
  // its first '=' only. '&', '<' and '>' are escaped, and an empty value still yields an element.
  const Case cases[] = {
      {"findImage with crc=42",
       {"envelope", "findImage", "crc=42"},
       soapRequest("<SOAP-ENV:findImage>" + soapResult("crc", "42") + "</SOAP-ENV:findImage>") +
           "\n"},
      {"no parameters",
       {"envelope", "getVirtualFolders"},
       soapRequest("<SOAP-ENV:getVirtualFolders></SOAP-ENV:getVirtualFolders>") + "\n"},
      {"parameters in order, values escaped, empty and with '='",
       {"envelope", "authenticate", "email=a&b@x.example", "password=", "note=<a=b>"},
       soapRequest("<SOAP-ENV:authenticate>" + soapResult("email", "a&amp;b@x.example") +
                   soapResult("password", "") + soapResult("note", "&lt;a=b&gt;") +
                   "</SOAP-ENV:authenticate>") +
           "\n"},
      {"names with dots, dashes, colons and letters beyond ASCII",
       {"envelope", "ns:m.v-2", "_a.b-c=1", "\xc3\xa9t\xc3\xa9=2"},
       soapRequest("<SOAP-ENV:ns:m.v-2>" + soapResult("_a.b-c", "1") +
                   soapResult("\xc3\xa9t\xc3\xa9", "2") + "</SOAP-ENV:ns:m.v-2>") +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun run = runClient(c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
  }
}

TEST(ClientTest, ReplyPrintsParametersOrChosenValues) {
  // The two returncode elements test which copy of a repeated name gets chosen. The &amp; stays
  // encoded in every output, because the reply subcommand does not decode entities.
  const std::string twoResults =
      reply(soapResult("returncode", "0") + soapResult("returntext", "OK &amp; on") +
            soapResult("returncode", "9"));
  struct Case {
    const char* name;
    Args args;
    std::string input;
    int exitStatus;
    std::string expected;
  };
  // Exit 65 covers a reply that cannot be read: nothing at all, an HTML page, half an envelope, or
  // bytes that are not UTF-8. In each of these cases nothing goes to standard output.
  const Case cases[] = {
      {"all parameters in order",
       {"reply"},
       twoResults,
       0,
       "returncode=0\nreturntext=OK &amp; on\nreturncode=9\n"},
      {"chosen values, the first of a repeated name, empty line for a missing one",
       {"reply", "returntext", "missing", "returncode"},
       twoResults,
       0,
       "OK &amp; on\n\n0\n"},
      {"a reply without parameters", {"reply", "a"}, reply(""), 0, "\n"},
      {"no reply at all", {"reply"}, "", 65, ""},
      {"no reply, names asked", {"reply", "a", "b"}, "", 65, ""},
      {"an error page", {"reply"}, "<html>Internal error</html>", 65, ""},
      {"a reply cut short", {"reply"}, twoResults.substr(0, twoResults.size() / 2), 65, ""},
      {"not UTF-8", {"reply", "returncode"}, reply(soapResult("returncode", "\xFF")), 65, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun run = runClient(c.args, c.input);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(run.out, c.expected);
    // Standard error must be empty exactly when the run succeeded.
    EXPECT_EQ(run.err.empty(), c.exitStatus == 0) << run.err;
  }
  ClientRun help = runClient({"reply", "--help"});
  EXPECT_NE(help.out.find("entities are not decoded"), std::string::npos) << help.out;
}

TEST(ClientTest, UsageErrorsExit64WithAMessage) {
  // Each list is a usage error: no subcommand, an unknown subcommand or option, or an envelope
  // without a method. The rest are a parameter without '=', an empty name, a name starting with
  // '-' or a digit, a space, '<', invalid UTF-8, or an unknown reply option. '--' does not make
  // '-x=1' acceptable.
  const Args cases[] = {
      {},
      {"bogus"},
      {"--bogus", "envelope", "m"},
      {"envelope"},
      {"envelope", "m", "crc"},
      {"envelope", "m", "a=1", "=v"},
      {"envelope", "m", "-x=1"},
      {"envelope", "m", "--", "-x=1"},
      {"envelope", "1m"},
      {"envelope", "a b"},
      {"envelope", "m", "a b=1"},
      {"envelope", "m", "x<y=1"},
      {"envelope", "m", "\xff=1"},
      {"reply", "--raw"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ClientRun run = runClient(args);
    // Usage errors leave standard output empty.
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
  // A fixed seed keeps the 1 MiB of garbage the same on every run.
  std::mt19937 random(20240229);
  std::string garbage(1 << 20, '\0');
  for (char& byte : garbage) byte = static_cast<char>(random());

  // A body whose every '>' is a tag to skip: a scanner that searched from the
  // start for each one would take hours on this.
  std::string skips = kSoapRequestHead + "<m a=\"1\">" + std::string(8 << 20, '>') +
                      soapResult("r", "v") + "</m>" + kSoapEnvelopeTail;
  // 200000 results, each expected as its own output line.
  std::string manyResults;
  for (int i = 0; i < 200000; ++i) manyResults += soapResult("r", std::to_string(i));
  // 64 MiB of spaces plus one more byte, so the input is just over 64 MiB; this case expects the
  // tool to refuse it with 65.
  std::string oversized(64u << 20, ' ');
  oversized += "!";

  struct Case {
    const char* name;
    // A reference, so the multi-megabyte inputs are not copied into each case. They are declared
    // above the loop and outlive it.
    const std::string& input;
    int exitStatus;
    std::size_t lines;
  };
  const Case cases[] = {
      {"binary garbage", garbage, 65, 0},
      {"8 MiB of '>' before a result", skips, 0, 1},
      {"200000 results", reply(manyResults), 0, 200000},
      {"more than 64 MiB", oversized, 65, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRun run = runClient({"reply"}, c.input);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    // Only the count of output lines is checked: one per result, and none when the reply is
    // refused.
    EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.lines);
  }
}

}  // namespace
