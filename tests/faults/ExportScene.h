#pragma once
// One row's world for the fault matrix, in a scratch folder of its own:
//   photos/    eight generated photos (real JPEGs, 800 x 600)
//   expected/  the files the export makes of them and sends (made with
//              vistuno-export --convert-to, which converts as the export does)
//   home/, tmp/  HOME and TMPDIR of vistuno-export (the credential store, the
//              caches and the plug-in's temporary folder live there)
//   data/      the data folder of vistuno-service
//   outputs/   what the processes write on their standard output and error
// It starts vistuno-service on a loopback port, runs vistuno-export against
// it as a user would (--yes, the password on standard input), reads back
// what the service stored, and checks what must hold after every run.
// Thread: the test's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "StoreListing.h"
#include "TestEnvironment.h"

namespace vn::test {

// How a vistuno-export run ended.
struct ExportOutcome {
  std::optional<int> status;  // none: it did not end by the deadline (it was killed)
  std::string out;
  std::string err;
  long peakKiB = 0;
  // From the alert "N of M photos could not be uploaded to Vistuno."; none
  // without an alert.
  std::optional<unsigned> givenUp;
  std::optional<unsigned> selected;
  double seconds = 0;
  // stdout and stderr, for messages.
  std::string transcript() const;
};

class ExportScene {
 public:
  static constexpr int kPhotos = 8;
  static constexpr const char* kAlbum = "Faults";

  ExportScene();
  ~ExportScene();
  ExportScene(const ExportScene&) = delete;
  ExportScene& operator=(const ExportScene&) = delete;

  // The bytes each photo is sent as, by the file name it is sent under.
  const std::map<std::string, std::string>& expected() const { return mExpected; }

  // Starts vistuno-service with the demo accounts and `faults` ("key=value"
  // each) on `port` (0: a free one) and waits until it serves. A failed
  // start fails the test.
  void startService(const std::vector<std::string>& faults, int port = 0);
  // Stops it with SIGTERM / kills it with SIGKILL, and waits for its end.
  void stopService();
  void killService();
  bool serviceRunning() const { return mService && mService->running(); }
  int port() const { return mPort; }
  std::string address() const { return "127.0.0.1:" + std::to_string(mPort); }
  // Changes the running service's faults (a query such as "fail_uploads=2").
  void setFaults(const std::string& query);
  // Waits at most `deadline` for a line holding `text` in the running
  // service's request log; false when none came.
  bool waitForServiceLog(const std::string& text, std::chrono::milliseconds deadline);

  // The demo account's photos: from the control endpoint while the service
  // runs, from vistuno-service --list otherwise.
  std::vector<StoredPhoto> stored();
  // The bytes the service keeps for `photo`, read from its data folder.
  std::string storedBytes(const StoredPhoto& photo) const;

  // Starts vistuno-export uploading the eight photos into kAlbum of the
  // service at `service` (host:port; the running service when empty).
  std::unique_ptr<ChildProcess> startExport(const std::string& service = {});
  // Waits at most `deadline` for it to end (and kills it when it does not).
  ExportOutcome finishExport(ChildProcess& run, std::chrono::seconds deadline);
  ExportOutcome runExport(std::chrono::seconds deadline, const std::string& service = {}) {
    auto run = startExport(service);
    return finishExport(*run, deadline);
  }

  // What every run must leave: the plug-in's temporary folder gone, and no
  // file written anywhere in the scratch world but the service's data folder
  // and the outputs (folders, such as the empty cache folders, do not count).
  void expectNothingLeftBehind() const;
  // Every stored photo is one of the eight, in kAlbum, with the size and
  // checksum of the file that was sent and its very bytes, and none is
  // stored twice. Returns the file names stored.
  std::set<std::string> expectStoredIntact();

 private:
  ChildProcess::Environment exportEnvironment() const;
  std::filesystem::path output(const std::string& name);
  std::set<std::string> filesNow() const;

  ScratchFolder mRoot;
  std::vector<std::filesystem::path> mPhotos;
  std::map<std::string, std::string> mExpected;
  std::set<std::string> mFilesBefore;
  std::unique_ptr<ChildProcess> mService;
  int mPort = 0;
  int mOutputs = 0;
};

}  // namespace vn::test
