#pragma once
// One run of the host: shows the plug-in's settings box in the host window,
// lets the sign-in sheet be filled (by the user, or from the command line
// with --yes and whenever there is no terminal), starts the export, and
// follows the run to its end. It stands between the plug-in and the terminal
// toolkit: every toolkit call is passed on, and the ones that end a run are
// noted on the way.
//
// How a run ends, and the exit status it gives:
//   0  the plug-in sent its Escape key-down: every photo is on the service
//   1  the plug-in showed its alert: photos were given up
//   2  the sign-in failed or was cancelled
//   3  stopped: Stop in the progress sheet, Ctrl-C, or a signal
//
// The host finds the sheets' controls by their interface-description ids
// ("userName", "password", "remember", "signIn", "signInError", "uploadSize",
// "albumName").
// Thread: the host's main thread. The toolkit, the manager, the plug-in and
// the loop must outlive the run.

#include <cstdint>
#include <optional>
#include <string>

#include "ExportPluginProtocol.h"
#include "PhotoExportManager.h"
#include "kvo/Observable.h"
#include "runloop/RunLoop.h"
#include "terminal/TerminalToolkit.h"
#include "ui/Toolkit.h"

namespace vn {
class Control;
}

namespace vn::host {

struct RunSettings {
  bool yes = false;  // fill the sign-in sheet from these settings and export at once
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<bool> remember;
  std::int64_t quality = 0;  // 0: 640 pixels, 1: 1280 pixels, 2: the files themselves
};

enum ExitStatus : int {
  kExitUploaded = 0,
  kExitGivenUp = 1,
  kExitSignInFailed = 2,
  kExitStopped = 3,
};

class ExportRun final : public Toolkit, private Observer {
 public:
  ExportRun(RunSettings settings, terminal::TerminalToolkit& terminal, PhotoExportManager& manager,
            ExportPluginProtocol& plugin, RunLoop& loop);
  ~ExportRun() override;

  // Runs until the run has ended; the exit status. The line that says how it
  // ended is in message().
  int run();
  const std::string& message() const { return mMessage; }
  // Stops the run from outside (a signal): the plug-in cancels its export.
  void stop(const std::string& why);

  // Toolkit: passed on to the terminal toolkit.
  void windowDidOrderFront(Window& window) override;
  void sheetDidBegin(Window& sheet, Window& parent) override;
  void windowDidOrderOut(Window& window) override;
  void sheetDidEnd(Window& sheet, int returnCode) override;
  void runCriticalAlert(const std::string& title, const std::string& message,
                        const std::string& button) override;
  bool openURL(const std::string& url) override;
  void sendEvent(const Event& event) override;

 private:
  bool fillsForms() const;
  void fillSignInSheet(Window& sheet);
  void signedIn();
  void startExport();
  void finish(int status, std::string message);
  Control* findControl(Window& window, const char* id) const;
  void observeValueForKeyPath(const std::string& keyPath, Observable& object,
                              const KeyValueChange& change, const void* context) override;

  RunSettings mSettings;
  terminal::TerminalToolkit& mTerminal;
  PhotoExportManager& mManager;
  ExportPluginProtocol& mPlugin;
  RunLoop& mLoop;
  Toolkit* mPreviousToolkit = nullptr;
  Control* mWatchedError = nullptr;  // the sign-in sheet's error line, while watched
  bool mAlertShown = false;
  bool mExportStarted = false;
  std::optional<int> mStatus;
  std::string mMessage;
};

}  // namespace vn::host
