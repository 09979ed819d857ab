// The album list: "getVirtualFolders", the fetch of the document it names,
// and the reading of that document, against scripted replies and against the
// stand-in service.

#include "CGetVirtualFolderCommand.h"

#include <gtest/gtest.h>

#include "CAuthenticateCommand.h"
#include "LiveService.h"
#include "ServiceCommandTest.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// The document the scripted listing names: ann owns two albums, Trips then Home, and bob owns one,
// so a query for ann yields two names while the whole list holds three records.
const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><folders>"
    "<owner handle=\"ann\" email=\"ann@example.org\">"
    "<folder id=\"1\" permissions=\"7\" mobile=\"0\"><name>Trips</name></folder>"
    "<folder id=\"2\" permissions=\"7\" mobile=\"1\"><name>Home</name></folder></owner>"
    "<owner handle=\"bob\" email=\"bob@example.org\">"
    "<folder id=\"3\" permissions=\"1\" mobile=\"0\"><name>Bob's</name></folder></owner>"
    "</folders>";

// Scripted SOAP replies, and a second server that publishes the documents.
class VirtualFolderCommandTest : public ServiceCommandTest {
 protected:
  // Each test starts as user ann with no token held; the authenticate answer supplies "tok" when a
  // sign-in happens, and the listing reply points at the second server's document, which cases may
  // replace.
  void SetUp() override {
    client.setParam("ann", "secret", &notifiee);
    service.answer("authenticate", {{"return", "tok"}});
    service.answer(
        "getVirtualFolders",
        {{"returncode", "0"}, {"returntext", "OK"}, {"virtualfoldersfile", documentUrl()}});
  }

  std::string documentUrl() const { return documents.url("/folders/virtualfolders.xml"); }
  // Putting the token on the shared authentication command lets the listing go out without a
  // sign-in sub-command.
  void holdToken() { CAuthenticateCommand::instance(&client, &notifiee, false)->setToken("tok"); }

  // Queues the command and waits until it has reported `returns` times.
  std::shared_ptr<CGetVirtualFolderCommand> list(std::size_t returns) {
    // The predicate counts log entries, so callers pass how many reports they expect; if five
    // seconds pass first, the assertions that follow show what arrived.
    auto command = client.getVirtualFolders(&notifiee);
    loop.runUntil([&] { return log.size() >= returns; }, 5s);
    return command;
  }

  // documentReply is read by the server's handler and rewritten by tests between cases, so both
  // sides take documentMutex.
  std::mutex documentMutex;
  ScriptedReply documentReply{200, kDocument, {}};
  RecordingServer documents{[this](const RecordedRequest&) {
    std::lock_guard lock(documentMutex);
    return documentReply;
  }};
};

TEST_F(VirtualFolderCommandTest, WithATokenHeldTheRequestGoesOutAtOnce) {
  holdToken();
  auto command = client.getVirtualFolders(&notifiee);
  EXPECT_EQ(command->commandState(), CGetVirtualFolderCommand::kStateListing);
  EXPECT_TRUE(command->isRunning());
  EXPECT_EQ(command->subCommand(), nullptr);

  loop.runUntil([&] { return log.size() >= 2; }, 5s);
  // "return 5 0" is the fetch's report, as the standalone fetch test below shows, and it comes
  // before the listing's own "return 8 0".
  EXPECT_EQ(log, (Events{"return 5 0", "return 8 0"}));
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"getVirtualFolders"}));
  EXPECT_NE(service.requests()[0].body.find("<token xsi:type=\"xsd:string\">tok</token>"),
            std::string::npos);
  ASSERT_EQ(documents.requests().size(), 1u);
  EXPECT_EQ(documents.requests()[0].requestLine, "GET /folders/virtualfolders.xml HTTP/1.1");
  EXPECT_EQ(command->iVirtualFolderFileUrl(), documentUrl());
  // The local path keeps the document's file name but not the folder part of the URL path.
  EXPECT_EQ(command->iLocalPath(), "//virtualfolders.xml");
  // The owner query folds case, so "ANN" matches the handle ann.
  EXPECT_EQ(command->virtualFolderInfo()->virtualFolderNamesWithOwner("ANN"),
            (Names{"Trips", "Home"}));
  EXPECT_EQ(command->virtualFolderInfo()->virtualFolders().size(), 3u);
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(VirtualFolderCommandTest, WithoutATokenItSignsInFirst) {
  auto command = client.getVirtualFolders(&notifiee);
  // Without a token the command waits on the shared authentication command, and the log gains the
  // sign-in report before the other two.
  EXPECT_EQ(command->commandState(), CGetVirtualFolderCommand::kStateWaitingForSignIn);
  EXPECT_EQ(command->subCommand(), CAuthenticateCommand::sharedInstance());

  loop.runUntil([&] { return log.size() >= 3; }, 5s);
  EXPECT_EQ(log, (Events{"return 1 0", "return 5 0", "return 8 0"}));
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"authenticate", "getVirtualFolders"}));
  // Owners can also be matched by e-mail, again with case folded.
  EXPECT_EQ(command->virtualFolderInfo()->virtualFolderNamesWithOwner("bob@EXAMPLE.org"),
            (Names{"Bob's"}));
}

TEST_F(VirtualFolderCommandTest, RepliesAndDocumentsThatGiveNoOrFewAlbums) {
  holdToken();
  struct Case {
    const char* name;
    SoapFixture::Parameters reply;  // "URL" stands for the document's URL
    ScriptedReply document;
    Events events;
    std::size_t fetches;
    Names names;  // of "ann"
  };
  // The full document, used by the cases that vary only the SOAP reply.
  const ScriptedReply good{200, kDocument, {}};
  // A negative returncode ends the listing with -101 before any fetch; a missing or positive code
  // counts as success; with no URL or a file URL the fetch still reports success but nothing is
  // requested from the server; a 404 yields no albums. The cut-off body ends 20 characters after
  // the start of the second folder, that is after "<folder id="2" permi", so only Trips survives.
  const Case cases[] = {
      {"refused: no fetch",
       {{"returncode", "-3"}, {"virtualfoldersfile", "URL"}},
       good,
       {"return 8 -101"},
       0,
       {}},
      {"no returncode counts as success",
       {{"virtualfoldersfile", "URL"}},
       good,
       {"return 5 0", "return 8 0"},
       1,
       {"Trips", "Home"}},
      {"a positive code counts as success",
       {{"returncode", "2"}, {"virtualfoldersfile", "URL"}},
       good,
       {"return 5 0", "return 8 0"},
       1,
       {"Trips", "Home"}},
      {"no URL: nothing to fetch",
       {{"returncode", "0"}},
       good,
       {"return 5 0", "return 8 0"},
       0,
       {}},
      {"the document is missing",
       {{"returncode", "0"}, {"virtualfoldersfile", "URL"}},
       {404, "<html>not found</html>", {}},
       {"return 5 0", "return 8 0"},
       1,
       {}},
      {"the document is cut off",
       {{"returncode", "0"}, {"virtualfoldersfile", "URL"}},
       {200, kDocument.substr(0, kDocument.find("<folder id=\"2\"") + 20), {}},
       {"return 5 0", "return 8 0"},
       1,
       {"Trips"}},
      {"the service names a local file",
       {{"returncode", "0"}, {"virtualfoldersfile", "file:///etc/hostname"}},
       good,
       {"return 5 0", "return 8 0"},
       0,
       {}},
  };
  // The document server keeps every request across cases, so each case compares the growth since
  // the previous one.
  std::size_t fetchesBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    SoapFixture::Parameters reply = c.reply;
    // The literal "URL" becomes the server's address, which is known only once the fixture exists.
    for (auto& [name, value] : reply)
      if (value == "URL") value = documentUrl();
    service.answer("getVirtualFolders", reply);
    {
      std::lock_guard lock(documentMutex);
      documentReply = c.document;
    }
    // Waits for as many reports as the case expects; the refused case has only the listing's own.
    auto command = list(c.events.size());
    EXPECT_EQ(log, c.events);
    EXPECT_EQ(documents.requests().size() - fetchesBefore, c.fetches);
    fetchesBefore = documents.requests().size();
    EXPECT_EQ(command->virtualFolderInfo()->virtualFolderNamesWithOwner("ann"), c.names);
    EXPECT_EQ(client.runningCommand(), nullptr);
  }
}

TEST_F(VirtualFolderCommandTest, AFailedRequestIsToldOnceAndKeepsTheClientBusy) {
  holdToken();
  ScopedEnvironment environment;
  // With nothing listening on that port the SOAP request itself fails.
  environment.set("VISTUNO_SERVICE_HOST",
                  "127.0.0.1:" + std::to_string(RecordingServer::closedPort()));
  auto command = list(1);
  // The failure is reported once as -1 with no fetch, and the command stays the client's running
  // command until cancelAllCommand clears it.
  EXPECT_EQ(log, (Events{"return 8 -1"}));
  EXPECT_EQ(client.runningCommand(), command);
  client.cancelAllCommand();
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(VirtualFolderCommandTest, CancelWhileSigningInLeavesNothingBehind) {
  auto command = client.getVirtualFolders(&notifiee);
  ASSERT_NE(command->subCommand(), nullptr);
  // Cancelling while the sign-in is pending marks the command cancelled and reports nothing, not
  // even the sign-in.
  client.cancelAllCommand();
  EXPECT_EQ(client.runningCommand(), nullptr);
  EXPECT_TRUE(command->isCancelled());
  EXPECT_TRUE(log.empty());
}

// The fetch command on its own: where its bytes go.
TEST_F(VirtualFolderCommandTest, TheFetchKeepsTheBytesInMemoryOrWritesThem) {
  ScratchFolder scratch;
  const std::string path = (scratch / "doc.xml").string();
  struct Case {
    const char* name;
    std::optional<std::string> localFileName;
    int status;
    std::optional<std::string> content;
    bool written;
  };
  // Without a file name, or with an empty one, the body stays in content(); with a file name it
  // goes to that path and content() stays empty; a 404 gives neither, yet the fetch still reports
  // success.
  const Case cases[] = {
      {"no file name", std::nullopt, 200, kDocument, false},
      {"an empty file name", "", 200, kDocument, false},
      {"a file name", path, 200, std::nullopt, true},
      {"status 404", std::nullopt, 404, std::nullopt, false},
      {"status 404 with a file name", path, 404, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Removes the previous case's file so exists() reflects only this fetch.
    std::filesystem::remove(path);
    {
      std::lock_guard lock(documentMutex);
      // Only the status varies; the body is always kDocument, so a written file can be compared
      // against it.
      documentReply = {c.status, kDocument, {}};
    }
    auto fetch = CGetInformationFileCommand::create(&client, &notifiee);
    fetch->setFileUrl(documentUrl());
    fetch->setLocalFileName(c.localFileName);
    client.queueCommand(fetch);  // blocks until the whole body is there
    EXPECT_EQ(log, (Events{"return 5 0"}));
    EXPECT_EQ(fetch->content(), c.content);
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    if (c.written) {
      EXPECT_EQ(readFile(path), kDocument);
    }
  }
}

// End to end against the stand-in service and its demo accounts.
class VirtualFolderLiveTest : public ::testing::Test {
 protected:
  LiveService live;
  RunLoop loop;
  Events log;
  RecordingNotifiee notifiee{&log};
  CSoapClient client;
};

TEST_F(VirtualFolderLiveTest, ListsOwnAndSharedAlbumsWithAndWithoutAToken) {
  struct Case {
    const char* name;
    bool tokenHeld;
    Events events;
  };
  for (const Case& c : {Case{"signing in first", false, {"return 1 0", "return 5 0", "return 8 0"}},
                        Case{"token already held", true, {"return 5 0", "return 8 0"}}}) {
    SCOPED_TRACE(c.name);
    log.clear();
    // setParam runs on each pass so both cases start from the same credentials.
    client.setParam("demo", "demo", &notifiee);
    if (c.tokenHeld) {
      // A token obtained from the service for the demo account lets the listing skip sign-in.
      CAuthenticateCommand::instance(&client, &notifiee, false)
          ->setToken(live.tokenFor("demo", "demo"));
    }
    auto command = client.getVirtualFolders(&notifiee);
    loop.runUntil([&] { return log.size() >= c.events.size(); }, 10s);
    EXPECT_EQ(log, c.events);
    const auto& info = *command->virtualFolderInfo();
    // The demo account's own album answers to its handle in any case and to its e-mail; the shared
    // album belongs to Friend.
    EXPECT_EQ(info.virtualFolderNamesWithOwner("DEMO"), (Names{"Demo Album"}));
    EXPECT_EQ(info.virtualFolderNamesWithOwner("demo@vistuno.example"), (Names{"Demo Album"}));
    EXPECT_EQ(info.virtualFolderNamesWithOwner("Friend"), (Names{"Friend's Trips & Tours"}));
    ASSERT_EQ(info.virtualFolders().size(), 2u);
    EXPECT_EQ(info.virtualFolders()[0]->permissions(), 7u);
    EXPECT_EQ(info.virtualFolders()[1]->permissions(), 1u);
  }
}

TEST_F(VirtualFolderLiveTest, AnUnknownTokenIsRefused) {
  client.setParam("demo", "demo", &notifiee);
  CAuthenticateCommand::instance(&client, &notifiee, false)
      ->setToken("0123456789abcdef0123456789abcdef");
  auto command = client.getVirtualFolders(&notifiee);
  loop.runUntil([&] { return !log.empty(); }, 10s);
  // The service refuses the token, the listing reports -101 without fetching, and the album list
  // stays empty.
  EXPECT_EQ(log, (Events{"return 8 -101"}));
  EXPECT_TRUE(command->virtualFolderInfo()->virtualFolders().empty());
}

}  // namespace
}  // namespace vn::test
