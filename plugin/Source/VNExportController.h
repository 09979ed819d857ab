#pragma once
// The object the host creates for this plug-in: it answers the host's export
// plug-in protocol, hands the real work to one VNExportImageController (whose
// delegate it is), and shows the sign-in state and the version in the
// settings box. After a run it posts an Escape key-down to the application
// when every photo was uploaded, or shows a critical alert with the number
// of photos given up.
//
// Making one (create) builds the controller and the settings box, loads the
// interface description from the bundle and binds it, connects the
// controller to its sheets and fields, then runs awakeFromNib.
//
// Observable keys: "signInAs" and "verInfo" (texts the box shows).
// Actions: "onBoxSignIn", "onBoxHelp", "clickExport".
//
// Thread: the host's main thread; only the progress record may be read from
// another host thread, between lockProgress() and unlockProgress().
// Lifetimes: the export manager is not owned and must outlive the adapter.

#include <memory>
#include <mutex>
#include <string>

#include "ExportPluginProtocol.h"
#include "VNExportImageController.h"
#include "kvo/Observable.h"
#include "ui/ActionTarget.h"

namespace vn {
class Interface;
}

class VNExportPluginBox;

class VNExportController : public ExportPluginProtocol,
                           public VNExportImageControllerDelegate,
                           public vn::Observable,
                           public vn::ActionTarget,
                           private vn::Observer {
 public:
  // The adapter for `exportMgr` with its controller, box and interface, ready
  // for the host. `store` (null: the process's credential store) keeps the
  // remembered credentials and must outlive the adapter.
  static std::unique_ptr<VNExportController> create(ExportImageProtocol* exportMgr,
                                                    vn::CredentialStore* store = nullptr);
  ~VNExportController() override;

  // --- ExportPluginProtocol
  vn::View* settingsView() override;
  vn::View* firstView() override { return mFirstView; }
  void viewWillBeActivated() override {}
  void viewWillBeDeactivated() override {}
  std::string requiredFileType() override { return "jpg"; }
  bool wantsDestinationPrompt() override { return false; }
  std::string getDestinationPath() override { return ""; }
  std::string defaultFileName() override { return "Vistuno"; }
  std::string defaultDirectory() override { return "~/Pictures/"; }
  bool treatSingleSelectionDifferently() override { return false; }
  bool handlesMovieFiles() override { return false; }
  bool validateUserCreatedPath(const std::string&) override { return false; }
  void clickExport() override;
  void startExport(const std::string& path) override;
  void performExport(const std::string& path) override;
  ExportProgressRecord* progress() override { return &mProgress; }
  void lockProgress() override { mProgressLock.lock(); }
  void unlockProgress() override { mProgressLock.unlock(); }
  void cancelExport() override;
  std::string name() override { return "Vistuno Exporter"; }

  // --- The settings box's side
  // The box was put on screen: propose the album name anew, then sign in
  // unless signed in.
  void viewDidBeActivated();
  void viewDidBeDeactivated() {}
  // The box's sign-in button: signs out when signed in, else signs in.
  void onBoxSignIn(vn::View* sender);
  void onBoxHelp(vn::View*) {}
  const std::string& signInAs() const { return mSignInAs; }
  const std::string& verInfo() const { return mVerInfo; }

  // --- VNExportImageControllerDelegate
  void didUploadSuccess(VNExportImageController& controller, bool success) override;

  VNExportImageController& exportImageController() { return *mExportCtlr; }
  vn::Interface* interface() const { return mInterface.get(); }

 private:
  explicit VNExportController(ExportImageProtocol* exportMgr);
  // Builds the controller, the box and the interface, and connects them.
  void loadInterface(vn::CredentialStore* store);
  void awakeFromNib();
  void setSignInAs(std::string text);
  void startObserveExportController(VNExportImageController& controller);
  void stopObserveExportController(VNExportImageController& controller);
  void observeValueForKeyPath(const std::string& keyPath, vn::Observable& object,
                              const vn::KeyValueChange& change, const void* context) override;
  void observeExportControllerSignedIn(VNExportImageController& controller);
  void postEscKeyStrokeEvent();

  ExportImageProtocol* mExportMgr;
  std::unique_ptr<VNExportImageController> mExportCtlr;
  std::shared_ptr<VNExportPluginBox> mSettingsBox;
  vn::View* mFirstView = nullptr;
  ExportProgressRecord mProgress;
  std::mutex mProgressLock;
  std::string mSignInAs;
  std::string mVerInfo;
  bool mObserving = false;
  // Last, so it goes first: its bindings observe the objects above.
  std::unique_ptr<vn::Interface> mInterface;
};

// The module's entry point: the host resolves it by the name
// kExportPluginCreateSymbol and owns the returned object. Registers the
// plug-in's value transformers first, and switches the error log on when the
// environment has VISTUNO_ERROR_LOG=1.
extern "C" ExportPluginProtocol* VNExportPluginCreate(ExportImageProtocol* exportMgr);
