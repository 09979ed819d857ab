// The fault matrix: vistuno-export uploads eight photos into vistuno-service
// while the service injects one fault per row (and, under "Bad input", sends
// what a hostile service could). Whatever the fault, the run ends by itself,
// with the exit status the row says; every photo is either stored intact (the
// size, checksum and bytes of the file that was sent) or counted as given up
// in the alert; none is stored twice; the plug-in's temporary folder is gone
// and no file was written outside it.
//
// Each row is a test of its own, so that CTest runs rows side by side. The
// rows that wait out the 30-second upload timeout are in the group "Slow".

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ExportScene.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kConnectionText =
    "sign-in failed: Could not connect to Vistuno. Check your Internet connection.";
constexpr const char* kAuthenticationText = "The user name or password is not correct.";

// What happens to the eight photos.
enum class Photos {
  kNoneSent,   // the sign-in fails: nothing is stored, no alert
  kAllStored,  // no alert
  kAccounted,  // each photo stored or counted as given up, exactly
};

struct Row {
  const char* name = "";
  std::vector<std::string> faults = {};  // the service's --fault settings
  std::set<int> statuses = {};           // the exit statuses the row allows
  Photos photos = Photos::kAllStored;
  std::optional<unsigned> givenUp = {};  // how many the alert counts, when the row says
  std::vector<std::string> texts = {};   // shown on the way (standard output or error)
  std::chrono::seconds deadline = 120s;
  // The quota holds this many photos and no more (the quota key is set from
  // the sizes of the files sent).
  std::optional<int> quotaPhotos = {};
  bool portClosed = false;  // no service listens
};

// A row shows as its name in failure messages.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class ExportUnderFault : public ::testing::TestWithParam<Row> {
 protected:
  ExportScene scene;
};

// A loopback port that nothing listens on: one the system gave out and
// took back.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Where the hostile album names would lead a careless writer.
const std::filesystem::path kEscape = "/tmp/vistuno-escape";

TEST_P(ExportUnderFault, EndsAsTheTableSays) {
  const Row& row = GetParam();
  std::vector<std::string> faults = row.faults;
  if (row.quotaPhotos) {
    // Room for the first photos and less than any other needs.
    std::uint64_t room = 0, smallestRest = UINT64_MAX;
    int i = 0;
    for (const auto& [name, bytes] : scene.expected()) {
      if (i++ < *row.quotaPhotos)
        room += bytes.size();
      else
        smallestRest = std::min<std::uint64_t>(smallestRest, bytes.size());
    }
    faults.push_back("quota=" + std::to_string(room + smallestRest - 1));
  }
  const bool escapedBefore = std::filesystem::exists(kEscape);
  std::string service;
  if (row.portClosed) {
    service = "127.0.0.1:" + std::to_string(closedPort());
  } else {
    scene.startService(faults);
    ASSERT_FALSE(HasFatalFailure());
  }

  const ExportOutcome run = scene.runExport(row.deadline, service);
  ASSERT_TRUE(run.status) << "still running after " << row.deadline.count() << " s\n"
                          << run.transcript();
  EXPECT_TRUE(row.statuses.count(*run.status)) << "exit status " << *run.status << "\n"
                                               << run.transcript();
  for (const auto& text : row.texts) {
    EXPECT_NE((run.out + run.err).find(text), std::string::npos) << "\"" << text << "\" not shown\n"
                                                                 << run.transcript();
  }
  // Nothing the service sent reaches the terminal as control characters.
  EXPECT_EQ((run.out + run.err).find_first_of("\x1B\x07"), std::string::npos) << run.transcript();

  const std::set<std::string> stored =
      row.portClosed ? std::set<std::string>{} : scene.expectStoredIntact();
  // A run that ends at the sign-in has sent nothing, whatever the row allows.
  switch (*run.status == 2 ? Photos::kNoneSent : row.photos) {
    case Photos::kNoneSent:
      EXPECT_TRUE(stored.empty());
      EXPECT_FALSE(run.givenUp) << run.transcript();
      break;
    case Photos::kAllStored:
      EXPECT_EQ(stored.size(), static_cast<std::size_t>(ExportScene::kPhotos));
      EXPECT_FALSE(run.givenUp) << run.transcript();
      break;
    case Photos::kAccounted:
      EXPECT_EQ(stored.size() + run.givenUp.value_or(0),
                static_cast<std::size_t>(ExportScene::kPhotos))
          << run.transcript();
      if (run.givenUp) {
        EXPECT_EQ(run.selected, static_cast<unsigned>(ExportScene::kPhotos));
      }
      break;
  }
  if (row.givenUp) {
    EXPECT_EQ(run.givenUp, row.givenUp) << run.transcript();
  }
  scene.expectNothingLeftBehind();
  if (!escapedBefore) {
    EXPECT_FALSE(std::filesystem::exists(kEscape));
  }
}

const char* const kGivenUpAll = "8 of 8 photos could not be uploaded to Vistuno.";

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, ExportUnderFault,
    ::testing::Values(Row{.name = "none", .statuses = {0}, .photos = Photos::kAllStored},
                      Row{.name = "port_closed",
                          .statuses = {2},
                          .photos = Photos::kNoneSent,
                          .texts = {kConnectionText},
                          .portClosed = true},
                      Row{.name = "password_refused",
                          .faults = {"refuse_signin=1"},
                          .statuses = {2},
                          .photos = Photos::kNoneSent,
                          .texts = {std::string("sign-in failed: ") + kAuthenticationText}},
                      // A find-image answer that cannot be read does not say "already
                      // there": the photo is sent, or given up after its attempts.
                      Row{.name = "soap_500_page_on_find_image",
                          .faults = {"http500=findImage"},
                          .statuses = {0, 1},
                          .photos = Photos::kAccounted},
                      Row{.name = "malformed_reply_on_find_image",
                          .faults = {"malformed=findImage"},
                          .statuses = {0, 1},
                          .photos = Photos::kAccounted},
                      // The sign-in sheet's own sign-in (the export's own: below).
                      Row{.name = "sign_in_answered_without_token",
                          .faults = {"empty=authenticate"},
                          .statuses = {1, 2},
                          .photos = Photos::kAccounted,
                          .texts = {kAuthenticationText}},
                      Row{.name = "next_3_uploads_answer_500",
                          .faults = {"fail_uploads=3"},
                          .statuses = {0},
                          .photos = Photos::kAllStored},
                      Row{.name = "every_upload_answers_500",
                          .faults = {"fail_uploads=1000000"},
                          .statuses = {1},
                          .photos = Photos::kAccounted,
                          .givenUp = 8,
                          .texts = {kGivenUpAll}},
                      Row{.name = "connection_dropped_mid_upload_twice",
                          .faults = {"drop_uploads=2"},
                          .statuses = {0},
                          .photos = Photos::kAllStored},
                      Row{.name = "redirect_307_on_upload",
                          .faults = {"redirect_uploads=1"},
                          .statuses = {0},
                          .photos = Photos::kAllStored},
                      Row{.name = "quota_full_after_3_photos",
                          .statuses = {1},
                          .photos = Photos::kAccounted,
                          .givenUp = 5,
                          .texts = {"Your Vistuno storage is full.",
                                    "5 of 8 photos could not be uploaded to Vistuno."},
                          .quotaPhotos = 3},
                      Row{.name = "checksum_mismatch_once",
                          .faults = {"corrupt_uploads=1"},
                          .statuses = {0},
                          .photos = Photos::kAllStored}),
    rowName);

INSTANTIATE_TEST_SUITE_P(Slow, ExportUnderFault,
                         ::testing::Values(
                             // The stalled upload times out after 30 s and is sent again.
                             Row{.name = "first_upload_stalled_past_the_timeout",
                                 .faults = {"stall_seconds=45"},
                                 .statuses = {0},
                                 .photos = Photos::kAllStored,
                                 .texts = {"The upload timed out."},
                                 .deadline = 240s},
                             // An unanswered challenge ends each attempt by the timeout: the first
                             // photo is given up after its five attempts, the challenge then goes
                             // off and the rest are stored.
                             Row{.name = "challenge_401_on_upload",
                                 .faults = {"challenge=basic", "challenge_uploads=5"},
                                 .statuses = {1},
                                 .photos = Photos::kAccounted,
                                 .givenUp = 1,
                                 .texts = {"The upload timed out.",
                                           "1 of 8 photos could not be uploaded to Vistuno."},
                                 .deadline = 600s}),
                         rowName);

INSTANTIATE_TEST_SUITE_P(BadInput, ExportUnderFault,
                         ::testing::Values(
                             // The token is no token of the service: every attempt is refused.
                             Row{.name = "token_of_1_MB",
                                 .faults = {"huge_token=1000000"},
                                 .statuses = {1},
                                 .photos = Photos::kAccounted,
                                 .givenUp = 8,
                                 .texts = {kGivenUpAll}},
                             Row{.name = "album_document_with_100000_folders",
                                 .faults = {"many_folders=100000"},
                                 .statuses = {0},
                                 .photos = Photos::kAllStored},
                             Row{.name = "hostile_names",
                                 .faults = {"hostile_names=1"},
                                 .statuses = {0},
                                 .photos = Photos::kAllStored}),
                         rowName);

class FaultMatrixScene : public ::testing::Test {
 protected:
  ExportScene scene;
};
class BadInputScene : public FaultMatrixScene {};

// A reply of 100 MB is buffered only up to the cap and then ends the
// exchange as a failed connection; the export's memory shows it.
TEST_F(BadInputScene, SoapReplyOf100MBEndsAtItsCap) {
  scene.startService({"refuse_signin=1"});
  ASSERT_FALSE(HasFatalFailure());
  const ExportOutcome refused = scene.runExport(120s);
  ASSERT_EQ(refused.status, 2) << refused.transcript();

  scene.setFaults("refuse_signin=0&huge_reply=*&huge_reply_bytes=100000000");
  const ExportOutcome run = scene.runExport(120s);
  ASSERT_TRUE(run.status) << run.transcript();
  EXPECT_EQ(*run.status, 2) << run.transcript();
  EXPECT_NE(run.err.find(kConnectionText), std::string::npos) << run.transcript();
  EXPECT_LT(run.peakKiB - refused.peakKiB, 100 * 1024)
      << "peak " << run.peakKiB << " KiB against " << refused.peakKiB << " KiB";
  EXPECT_TRUE(scene.expectStoredIntact().empty());
  scene.expectNothingLeftBehind();
}

// The sign-in that starts the export (after the sign-in sheet's) is answered
// without a token: the run still ends, each photo given up with the
// authentication text, or at the sign-in.
TEST_F(FaultMatrixScene, ExportsOwnSignInAnsweredWithoutToken) {
  // Every reply waits, so that the test switches the fault on between the
  // sheet's sign-in and the export's: while the album document is on its way.
  scene.startService({"delay_ms=1500"});
  ASSERT_FALSE(HasFatalFailure());
  auto run = scene.startExport();
  ASSERT_TRUE(scene.waitForServiceLog("getVirtualFolders 200", 60s)) << "no album list asked for";
  scene.setFaults("delay_ms=0&empty=authenticate");

  const ExportOutcome outcome = scene.finishExport(*run, 120s);
  ASSERT_TRUE(outcome.status) << outcome.transcript();
  const std::set<std::string> stored = scene.expectStoredIntact();
  if (*outcome.status == 2) {
    EXPECT_NE(outcome.err.find(kAuthenticationText), std::string::npos) << outcome.transcript();
    EXPECT_TRUE(stored.empty());
  } else {
    EXPECT_EQ(*outcome.status, 1) << outcome.transcript();
    EXPECT_NE(outcome.out.find("Vistuno did not accept the sign-in."), std::string::npos)
        << outcome.transcript();
    EXPECT_EQ(stored.size() + outcome.givenUp.value_or(0),
              static_cast<std::size_t>(ExportScene::kPhotos))
        << outcome.transcript();
  }
  scene.expectNothingLeftBehind();
}

// The service dies (SIGKILL) while the third photo is on its way and comes
// back on the same port and data folder: the photos it had acknowledged are
// still there and intact, and each of the others is stored or given up.
TEST_F(FaultMatrixScene, ServiceKilledAfter2PhotosAndRestarted) {
  // Slow replies, so that the run is still going when the test acts.
  scene.startService({"delay_ms=300"});
  ASSERT_FALSE(HasFatalFailure());
  const int port = scene.port();
  auto run = scene.startExport();
  std::vector<StoredPhoto> before;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (before.size() < 2 && run->running() && std::chrono::steady_clock::now() < deadline) {
    before = scene.stored();
    if (before.size() < 2) run->wait(20ms);
  }
  ASSERT_EQ(before.size(), 2u) << "the export ended or stalled before its third photo";
  std::vector<std::string> bytesBefore;
  for (const auto& photo : before) bytesBefore.push_back(scene.storedBytes(photo));
  scene.killService();
  scene.startService({}, port);
  ASSERT_FALSE(HasFatalFailure());

  const ExportOutcome outcome = scene.finishExport(*run, 120s);
  ASSERT_TRUE(outcome.status) << outcome.transcript();
  EXPECT_TRUE(*outcome.status == 0 || *outcome.status == 1) << outcome.transcript();
  const std::set<std::string> stored = scene.expectStoredIntact();
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].fileName);
    EXPECT_TRUE(stored.count(before[i].fileName));
    EXPECT_TRUE(scene.storedBytes(before[i]) == bytesBefore[i]);
  }
  // A photo stored just as the service died may also be counted as given up.
  EXPECT_GE(stored.size() + outcome.givenUp.value_or(0),
            static_cast<std::size_t>(ExportScene::kPhotos))
      << outcome.transcript();
  scene.expectNothingLeftBehind();
}

}  // namespace
}  // namespace vn::test
