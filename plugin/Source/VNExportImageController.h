#pragma once
// Runs one export dialog's worth of work: signs the user in to the service,
// remembers the credentials, learns the user's albums and proposes an album
// name; then exports the host's selection into a private temporary folder,
// queues one media item per photo and uploads them one at a time through its
// own CSoapClient, retrying failures, feeding the transfer figures and
// telling its delegate how the run went.
//
// Sign-in: the sheet's Sign In cancels every command, hands the credentials
// to the client and asks for the album list, which signs in first. The result
// comes back through OnCommandReturn (command id 1 for a refused or failed
// sign-in, 8 for the album list) and is shown as one of six texts.
//
// Upload run: performExport builds the queue and starts the first upload (or
// the sign-in sheet when signed out); each result starts the next attempt
// from inside its notification. An item is sent at most five times; a failed
// attempt is taken off the client before the next one starts, whichever
// command of the attempt's chain reported the failure, and it is counted
// exactly once. A photo that cannot be exported or read is given up at once
// and counted with the others, so the user hears of every photo not sent.
//
// Observable keys (the interface binds to them): "username", "password",
// "rememberInKeychain", "signedIn", "signingIn", "signInEnabled",
// "signInErrorMessage", "folderName", "existingFolders", "uploadQuality",
// "uploadStatus", "uploadErrorMessage", "uploadingItem", and
// "uploadingItemName" (the caption of the item being sent, "" when none).
// Actions: "onSignInSignIn", "onSignInCancel", "onSignInLearnMore",
// "onProgressStop".
//
// Failures inside the controller's own steps go to the error log under
// "Source/VNExportImageController"; nothing escapes to the host. Every text it
// sets comes from the bundle's localized strings.
//
// Thread: the host's main thread; command results arrive there through the
// run loop. Lifetimes: the export manager, the delegate and the text fields
// are not owned and must outlive the controller (or be replaced first); the
// windows are shared with the interface.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CMediaItem.h"
#include "CSoapClient.h"
#include "ExportImageProtocol.h"
#include "MSCCommandNotifiee.h"
#include "VNExportStatus.h"
#include "VNKeychainItem.h"
#include "kvo/Observable.h"
#include "ui/ActionTarget.h"
#include "ui/Control.h"
#include "ui/Window.h"

class VNExportImageController;

// Told of sign-in and upload outcomes. Every operation is optional.
class VNExportImageControllerDelegate {
 public:
  // A sign-in ended.
  virtual void didSignedInSuccess(VNExportImageController& /*controller*/, bool /*success*/) {}
  // Upload progress: the low 32 bits of the byte counts.
  virtual void uploadedBytes(VNExportImageController& /*controller*/, std::int32_t /*bytes*/,
                             std::int32_t /*totalBytes*/) {}
  // The run is over; true when no photo was given up.
  virtual void didUploadSuccess(VNExportImageController& /*controller*/, bool /*success*/) {}

 protected:
  ~VNExportImageControllerDelegate() = default;
};

class VNExportImageController : public vn::Observable,
                                public vn::ActionTarget,
                                public vn::TextFieldDelegate,
                                public MSCCommandNotifiee {
 public:
  // Upload qualities (uploadQuality).
  static constexpr std::int32_t kQuality640 = 0;
  static constexpr std::int32_t kQuality1280 = 1;
  static constexpr std::int32_t kQualityOriginal = 2;
  // Attempts before an item is given up.
  static constexpr std::uint32_t kMaxAttempts = 5;

  // The remembered credentials come from `store` (null: the process's
  // credential store), which must outlive the controller.
  explicit VNExportImageController(vn::CredentialStore* store = nullptr);
  // Cancels every command; a run still going is stopped and its temporary
  // folder removed.
  ~VNExportImageController() override;

  // --- What the interface connects
  void setSignInWindow(std::shared_ptr<vn::Window> window) { mSignInWindow = std::move(window); }
  void setProgressWindow(std::shared_ptr<vn::Window> window) {
    mProgressWindow = std::move(window);
  }
  void setUsernameTextField(vn::Control* field) { mUsernameTextField = field; }
  void setPasswordTextField(vn::Control* field) { mPasswordTextField = field; }
  VNExportImageControllerDelegate* delegate() const { return mDelegate; }
  void setDelegate(VNExportImageControllerDelegate* delegate) { mDelegate = delegate; }

  ExportImageProtocol* exportManager() const { return mExportMgr; }
  // Keeps the manager and proposes the album name anew.
  void setExportManager(ExportImageProtocol* exportMgr);

  // --- Observable properties
  std::string username() const { return mKeychainItem.username(); }
  void setUsername(std::optional<std::string> username);
  std::string password() const { return mKeychainItem.password(); }
  void setPassword(std::optional<std::string> password);
  bool rememberInKeychain() const { return mRemInKeychain; }
  void setRememberInKeychain(bool remember);
  bool signedIn() const { return mSignedIn; }
  void setSignedIn(bool signedIn);
  bool signingIn() const { return mSigningIn; }
  bool signInEnabled() const { return mSignInEnabled; }
  const std::string& signInErrorMessage() const { return mSignInErrorMessage; }
  const std::string& folderName() const { return mFolderName; }
  void setFolderName(std::string name);
  const std::vector<std::string>& existingFolders() const { return mExistingFolders; }
  std::int32_t uploadQuality() const { return mUploadQuality; }
  void setUploadQuality(std::int32_t quality);
  const std::shared_ptr<VNExportStatus>& uploadStatus() const { return mUploadStatus; }
  const std::string& uploadErrorMessage() const { return mUploadErrorMessage; }
  const std::shared_ptr<CMediaItem>& uploadingItem() const { return mUploadingItem; }

  // --- Sign-in
  // Opens the sign-in sheet unless signed in.
  void signIn();
  // Signed out at once; no request, the remembered credentials stay.
  void signOut();
  // The sign-in button is enabled exactly when both fields hold text, the
  // one being typed in read from the field editor.
  void controlTextDidChange(const vn::TextNotification& notification) override;
  void onSignInSignIn(vn::View* sender);
  void onSignInCancel(vn::View* sender);
  void onSignInLearnMore(vn::View* sender);

  // --- Export and upload
  void clickExport();
  // Commits the field being edited, then performExport.
  void startExport();
  // Builds the queue from the host's selection and starts the run. Does
  // nothing at all while a run is in progress.
  void performExport();
  void cancelExport();
  // The progress sheet's Stop: everything dropped, the temporary folder
  // removed; the delegate is not told.
  void onProgressStop(vn::View* sender);
  bool hasUploadItemWaiting() const { return mUploadingItem != nullptr || !mUploadQueue.empty(); }
  bool hasUploadError() const { return !mFailedUploadNames.empty(); }
  const std::vector<std::string>& failedUploadItemsNames() const { return mFailedUploadNames; }
  std::uint32_t uploadingItemTriedCount() const { return mUploadingItemTriedCount; }
  const std::deque<std::shared_ptr<CMediaItem>>& uploadQueue() const { return mUploadQueue; }
  // The run's private folder for converted photos; none when the platform
  // has no private temporary folder.
  std::optional<std::string> temporaryFolderPath() const;

  // --- Command notifications
  void OnCommandStart(CSCCommand& command) override;
  void OnCommandStatus(CSCCommand& command) override;
  void OnCommandReturn(CSCCommand& command) override;

  CSoapClient& soapClient() { return *mSoapClient; }

 private:
  // Sign-in half.
  void beginSignInSheet();
  bool forceEndEditingForSignInSheet();
  void signInDidSuccess(bool success, std::int32_t reason);
  void updateFolderName();
  void signInSheetDidEnd(int /*returnCode*/) {}
  void setSigningIn(bool signingIn);
  void setSignInEnabled(bool enabled);
  void setSignInErrorMessage(std::string message);
  void setExistingFolders(std::vector<std::string> folders);

  // Export and upload half.
  bool uploadNext();
  void uploadDidSuccess(bool success, std::int32_t reason);
  // A command of the pending attempt failed with `reason`: the attempt ends
  // once, as a failure.
  void attemptFailed(std::int32_t reason);
  // Closes the progress sheet, drops the queue and tells the delegate.
  void endRun(bool lastCallSucceeded);
  void resetUploadQueue();
  void beginProcessSheet();
  bool createTemporaryFolder();
  bool removeTemporaryFolder();
  std::string uniqueFilename() const;
  void processSheetDidEnd(int /*returnCode*/) {}
  // One media item for the image at `index`, exported as the quality asks;
  // null (reported) when it cannot be made.
  std::shared_ptr<CMediaItem> makeMediaItem(std::uint32_t index);
  // Puts `bytes` into the status (rate, time remaining and progress follow),
  // announces "uploadStatus" and tells the delegate.
  void showBytesSent(std::uint64_t bytes);
  void setUploadStatus(std::shared_ptr<VNExportStatus> status);
  void setUploadErrorMessage(std::string message);
  void setUploadingItem(std::shared_ptr<CMediaItem> item);
  void defineKeys();

  VNExportImageControllerDelegate* mDelegate = nullptr;
  ExportImageProtocol* mExportMgr = nullptr;
  std::shared_ptr<vn::Window> mProgressWindow;
  std::shared_ptr<vn::Window> mSignInWindow;
  bool mSignInWindowShowing = false;
  bool mProgressWindowShowing = false;
  vn::Control* mUsernameTextField = nullptr;
  vn::Control* mPasswordTextField = nullptr;
  std::string mSignInErrorMessage;
  std::unique_ptr<CSoapClient> mSoapClient;
  std::string mFolderName;
  std::vector<std::string> mExistingFolders;
  std::deque<std::shared_ptr<CMediaItem>> mUploadQueue;
  std::vector<std::string> mFailedUploadNames;
  std::shared_ptr<CMediaItem> mUploadingItem;
  std::uint32_t mUploadingItemTriedCount = 0;
  std::string mUploadErrorMessage;
  std::shared_ptr<VNExportStatus> mUploadStatus;
  std::uint64_t mUploadedSize = 0;
  std::int32_t mUploadQuality = kQuality640;
  VNKeychainItem mKeychainItem;
  bool mRemInKeychain = true;
  bool mSignedIn = false;
  bool mSignInEnabled = false;
  bool mSigningIn = false;
  // An upload attempt was handed to the client and has not been counted yet.
  bool mAttemptPending = false;
};
