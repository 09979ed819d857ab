// vistuno-client albums, create-account and confirm-account, run as the
// operator runs them, against the stand-in service and scripted replies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LiveService.h"
#include "RunClient.h"
#include "SoapFixture.h"

namespace vn::test {
namespace {

using Args = std::vector<std::string>;

// Splits at each '\n' and keeps a last line that has no newline. A trailing newline adds no empty
// entry, and empty text gives no lines. For example "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    out.push_back(text.substr(pos, end - pos));
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

TEST(AlbumsCommandTest, PrintsTheAlbumsTheUserOwns) {
  LiveService live;
  struct Case {
    const char* name;
    std::string user, password;
    int status;
    std::string out;
    // An empty part matches any stderr, because find("") returns 0.
    std::string err;  // a part of it
  };
  const Case cases[] = {
      {"own album, shared one left out", "demo", "demo", 0, "Demo Album\n", ""},
      {"by e-mail in another case", "DEMO@vistuno.example", "demo", 0, "Demo Album\n", ""},
      {"the owner of the shared album", "friend", "friend", 0, "Friend's Trips & Tours\n", ""},
      {"wrong password", "demo", "nope", 1, "", "refused the sign-in"},
      {"unknown user", "nobody", "demo", 1, "", "refused the sign-in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientRun run =
        runClient({"albums", "--user", c.user, "--password-stdin"}, c.password + "\n");
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.status != 0) {
      // A refused command must explain itself in exactly one line on stderr.
      EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    }
  }
}

TEST(AlbumsCommandTest, ScriptedRepliesAndDocuments) {
  SoapFixture service;
  // The document server answers on its own thread while the loop below replaces `document`, so
  // both sides take the mutex.
  std::mutex mutex;
  ScriptedReply document;
  RecordingServer documents([&](const RecordedRequest&) {
    std::lock_guard lock(mutex);
    return document;
  });
  const std::string url = documents.url("/virtualfolders.xml");
  // Set once; every case's sign-in gets the token "tok".
  service.answer("authenticate", {{"return", "tok"}});

  struct Case {
    const char* name;
    SoapFixture::Parameters reply;
    ScriptedReply document;
    int status;
    std::string out;
    std::string err;  // a part of it
  };
  // The expected escapes: a newline in a name prints as \n, a backslash is doubled, and the
  // character references &#9; and &#13; print as \t and \r.
  const Case cases[] = {
      {"names in document order, duplicates kept",
       {{"returncode", "0"}, {"virtualfoldersfile", url}},
       {200,
        "<folders><owner handle=\"ann\" email=\"a@x\"><folder><name>B</name></folder>"
        "<folder><name>A</name></folder><folder><name>B</name></folder></owner></folders>",
        {}},
       0,
       "B\nA\nB\n",
       ""},
      {"control characters are escaped",
       {{"returncode", "0"}, {"virtualfoldersfile", url}},
       {200,
        "<folders><owner handle=\"ann\"><folder><name>two\nlines\\&#9;&#13;</name></folder>"
        "</owner></folders>",
        {}},
       0,
       "two\\nlines\\\\\\t\\r\n",
       ""},
      {"no albums",
       {{"returncode", "0"}, {"virtualfoldersfile", url}},
       {200, "<folders><owner handle=\"ann\"/></folders>", {}},
       0,
       "",
       ""},
      {"the listing refused",
       {{"returncode", "-3"}, {"virtualfoldersfile", url}},
       {200, "", {}},
       2,
       "",
       "the service reported a failure"},
      {"the document missing",
       {{"returncode", "0"}, {"virtualfoldersfile", url}},
       {404, "gone", {}},
       2,
       "",
       "could not be fetched from " + url},
      {"no document named", {{"returncode", "0"}}, {200, "", {}}, 2, "", "named none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.answer("getVirtualFolders", c.reply);
    {
      std::lock_guard lock(mutex);
      document = c.document;
    }
    // The user and password are fixed because the fixture's replies, not stored accounts, decide
    // each outcome.
    const ClientRun run = runClient({"albums", "--user", "ann", "--password-stdin"}, "pw\n");
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

TEST(AccountCommandsTest, RegisterConfirmAndSignIn) {
  LiveService live;
  const Args create = {"create-account", "--first",         "Ann", "--last", "Lee", "--email",
                       "ann@x.org",      "--password-stdin"};
  // The handles it suggests are printed one per line; the first is confirmed below.
  const ClientRun created = runClient(create, "s3cret\n");
  ASSERT_EQ(created.exitStatus, 0) << created.err;
  const auto handles = lines(created.out);
  ASSERT_FALSE(handles.empty());
  for (const auto& handle : handles) EXPECT_FALSE(handle.empty());

  struct Case {
    const char* name;
    Args args;
    std::string input;
    int status;
    std::string err;  // a part of it
  };
  // The cases run in order and depend on each other. handles[0] confirms only after the failed
  // attempts before it, and "confirmed twice" relies on that success.
  const Case cases[] = {
      {"a second registration", create, "other\n", 1, "(-104): the e-mail address is already"},
      {"no password on stdin", create, "", 64, "no password"},
      {"no password option",
       {"create-account", "--first", "A", "--last", "B", "--email", "b@x.org"},
       "pw\n",
       64,
       "--password-stdin"},
      {"a taken handle",
       {"confirm-account", "--email", "ann@x.org", "--handle", "demo"},
       "",
       1,
       "(-105): the handle is already taken"},
      {"no registration",
       {"confirm-account", "--email", "nobody@x.org", "--handle", "nobody1"},
       "",
       1,
       "(-107)"},
      {"the suggested handle",
       {"confirm-account", "--email", "ann@x.org", "--handle", handles[0], "--opt-in"},
       "",
       0,
       ""},
      {"confirmed twice",
       {"confirm-account", "--email", "ann@x.org", "--handle", handles[0]},
       "",
       1,
       "(-104)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientRun run = runClient(c.args, c.input);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    // No command here writes to stdout, whether it fails or succeeds.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }

  // The account signs in with the first password, and owns no albums yet.
  EXPECT_EQ(runClient({"signin", "--user", handles[0], "--password-stdin"}, "s3cret\n").exitStatus,
            0);
  EXPECT_EQ(runClient({"signin", "--user", handles[0], "--password-stdin"}, "other\n").exitStatus,
            1);
  // An upper-case e-mail address still finds the new account, which has no albums yet.
  const ClientRun albums =
      runClient({"albums", "--user", "ANN@x.org", "--password-stdin"}, "s3cret\n");
  EXPECT_EQ(albums.exitStatus, 0) << albums.err;
  EXPECT_EQ(albums.out, "");
}

TEST(AccountCommandsTest, AnUnreachableServiceExitsWithTwo) {
  const std::string closed = "127.0.0.1:" + std::to_string(RecordingServer::closedPort());
  for (const Args& args :
       {Args{"--service", closed, "albums", "--user", "ann", "--password-stdin"},
        Args{"--service", closed, "create-account", "--first", "A", "--last", "B", "--email",
             "a@x.org", "--password-stdin"},
        Args{"--service", closed, "confirm-account", "--email", "a@x.org", "--handle", "abc"}}) {
    // args[2] is the command name, since each argument list starts with --service and the address.
    SCOPED_TRACE(args[2]);
    const ClientRun run = runClient(args, "pw\n");
    // Every command, whatever it does, exits with 2 when the service cannot be reached.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("could not be reached"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vn::test
