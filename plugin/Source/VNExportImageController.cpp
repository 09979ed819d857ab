// VNExportImageController: construction, observable keys, and the sign-in
// and album half. The export and upload half is in
// VNExportImageControllerUpload.cpp.

#include "VNExportImageController.h"

#include <chrono>
#include <utility>

#include "CAuthenticateCommand.h"
#include "CGetVirtualFolderCommand.h"
#include "ReportError.h"
#include "VNExportBundle.h"
#include "VNExportImageControllerLines.h"
#include "dates/DateFormat.h"
#include "deployment/Deployment.h"
#include "ui/Application.h"

using namespace vn_controller_lines;

namespace {

// The label and the service name given to the remembered credential item are the same text.
constexpr const char* kKeychainLabel = "Quorvane: Vistuno";
constexpr const char* kKeychainDescription = "application password";
constexpr const char* kKeychainService = "Quorvane: Vistuno";

// The text shown in the sign-in sheet for a failed sign-in's reason.
const char* signInErrorKeyFor(std::int32_t reason) {
  // Maps a failed sign-in's reason code to one of six localized text keys. Several codes share a
  // key, and any code not listed falls to the general text.
  switch (reason) {
    case 0:
    case -5:
    case -11:
    case -102:
    case -103:
      return "VNSignInErrorAuth";
    case -104:
    case -105:
      return "VNSignInErrorAcc";
    case -1:
    case -4:
    case -8:
    case -108:
      return "VNSignInErrorConn";
    case -9:
    case -199:
      return "VNSignInErrorCancel";
    case -198:
      return "VNSignInErrorTimeOut";
    default:
      return "VNSignInErrorGen";
  }
}

}  // namespace

// The interface's buttons reach the sign-in and progress handlers through the action names
// registered here. The credential item is read straight away, so the sign-in button's first state
// reflects what was remembered.
VNExportImageController::VNExportImageController(vn::CredentialStore* store)
    : mSoapClient(std::make_unique<CSoapClient>()),
      mFolderName(VNExportBundle::localizedString("VNDefaultTitle")),
      mUploadStatus(VNExportStatus::create(0)),
      mKeychainItem(kKeychainLabel, kKeychainDescription, kKeychainService, store) {
  // The item answers "" when nothing is stored, which counts as a user name.
  mRemInKeychain = true;
  // The button starts enabled only when both remembered texts are non-empty. For example, a
  // remembered user name with no password leaves it disabled until the password field is typed in.
  mSignInEnabled = !username().empty() && !password().empty();
  defineKeys();
  defineAction("onSignInSignIn", [this](vn::View* sender) { onSignInSignIn(sender); });
  defineAction("onSignInCancel", [this](vn::View* sender) { onSignInCancel(sender); });
  defineAction("onSignInLearnMore", [this](vn::View* sender) { onSignInLearnMore(sender); });
  defineAction("onProgressStop", [this](vn::View* sender) { onProgressStop(sender); });
}

VNExportImageController::~VNExportImageController() {
  // A run cut short (the host closing, say) leaves no converted photos behind.
  if (hasUploadItemWaiting()) removeTemporaryFolder();
  // Every command still in the client was handed this object to report to, so all of them are
  // cancelled before the members go.
  mSoapClient->cancelAllCommand();
}

// Each key gets a getter and a setter that the bindings call. The credential keys read and write
// the keychain item rather than a field of their own.
void VNExportImageController::defineKeys() {
  defineKey(
      "username", [this] { return vn::Value(username()); },
      [this](const vn::Value& v) { mKeychainItem.setUsername(v.asString()); });
  defineKey(
      "password", [this] { return vn::Value(password()); },
      [this](const vn::Value& v) { mKeychainItem.setPassword(v.asString()); });
  defineKey(
      "rememberInKeychain", [this] { return vn::Value(mRemInKeychain); },
      [this](const vn::Value& v) { mRemInKeychain = v.asBool(); });
  defineKey(
      "signedIn", [this] { return vn::Value(mSignedIn); },
      [this](const vn::Value& v) { mSignedIn = v.asBool(); });
  defineKey(
      "signingIn", [this] { return vn::Value(mSigningIn); },
      [this](const vn::Value& v) { mSigningIn = v.asBool(); });
  defineKey(
      "signInEnabled", [this] { return vn::Value(mSignInEnabled); },
      [this](const vn::Value& v) { mSignInEnabled = v.asBool(); });
  defineKey(
      "signInErrorMessage", [this] { return vn::Value(mSignInErrorMessage); },
      [this](const vn::Value& v) { mSignInErrorMessage = v.asString(); });
  defineKey(
      "folderName", [this] { return vn::Value(mFolderName); },
      [this](const vn::Value& v) { mFolderName = v.asString(); });
  defineKey(
      "existingFolders", [this] { return vn::Value(mExistingFolders); },
      [this](const vn::Value& v) { mExistingFolders = v.asStringList(); });
  defineKey(
      "uploadQuality", [this] { return vn::Value(mUploadQuality); },
      [this](const vn::Value& v) { mUploadQuality = static_cast<std::int32_t>(v.asInt64()); });
  defineKey(
      "uploadStatus", [this] { return vn::Value(mUploadStatus); },
      [this](const vn::Value& v) { mUploadStatus = v.objectAs<VNExportStatus>(); });
  defineKey(
      "uploadErrorMessage", [this] { return vn::Value(mUploadErrorMessage); },
      [this](const vn::Value& v) { mUploadErrorMessage = v.asString(); });
  defineKey(
      "uploadingItem", [this] { return vn::Value(mUploadingItem); },
      [this](const vn::Value& v) { mUploadingItem = v.objectAs<CMediaItem>(); });
  // A read-only key: an item with no caption, or no item at all, reads as "".
  defineKey("uploadingItemName", [this] {
    return vn::Value(mUploadingItem ? mUploadingItem->caption().value_or("") : std::string());
  });
  // Any change to "uploadingItem" also announces "uploadingItemName", so its bound label follows
  // the item.
  defineAffectingKeys("uploadingItemName", {"uploadingItem"});
}

// --- Properties: setters called from code notify like key-value coding.

void VNExportImageController::setUsername(std::optional<std::string> username) {
  // The change to the keychain item is wrapped so observers of "username" hear of it. A null
  // optional is passed through to the item unchanged.
  changeValueForKey("username", [&] { mKeychainItem.setUsername(std::move(username)); });
}

void VNExportImageController::setPassword(std::optional<std::string> password) {
  changeValueForKey("password", [&] { mKeychainItem.setPassword(std::move(password)); });
}

void VNExportImageController::setRememberInKeychain(bool remember) {
  setValueForKey("rememberInKeychain", remember);
}

void VNExportImageController::setSignedIn(bool signedIn) {
  setValueForKey("signedIn", signedIn);
}

void VNExportImageController::setSigningIn(bool signingIn) {
  setValueForKey("signingIn", signingIn);
}

void VNExportImageController::setSignInEnabled(bool enabled) {
  // This notifies only when the value actually changes, so keystrokes that keep the button's state
  // announce nothing.
  if (enabled != mSignInEnabled) setValueForKey("signInEnabled", enabled);
}

void VNExportImageController::setSignInErrorMessage(std::string message) {
  setValueForKey("signInErrorMessage", vn::Value(std::move(message)));
}

void VNExportImageController::setFolderName(std::string name) {
  setValueForKey("folderName", vn::Value(std::move(name)));
}

void VNExportImageController::setExistingFolders(std::vector<std::string> folders) {
  setValueForKey("existingFolders", vn::Value(std::move(folders)));
}

void VNExportImageController::setUploadQuality(std::int32_t quality) {
  setValueForKey("uploadQuality", quality);
}

void VNExportImageController::setExportManager(ExportImageProtocol* exportMgr) {
  mExportMgr = exportMgr;
  // A new manager can mean a different selection, so the album name is proposed again.
  updateFolderName();
}

// --- Sign-in

void VNExportImageController::signIn() {
  // Already signed in, so no sheet is shown.
  if (mSignedIn) return;
  beginSignInSheet();
}

void VNExportImageController::signOut() {
  // Only the flag changes. Nothing is sent, and the keychain is left as it is.
  setSignedIn(false);
}

// The text being typed is still in the field editor and not yet in the bound credential. So the
// field named by the notification's tag is read from the editor, and the other field from the
// stored value. For example, a stored user "ann" and "x" typed into the password field enables the
// button.
void VNExportImageController::controlTextDidChange(const vn::TextNotification& notification) {
  std::string user = username();
  std::string pass = password();
  if (notification.control.tag() == kUsernameFieldTag) user = notification.fieldEditor.string();
  if (notification.control.tag() == kPasswordFieldTag) pass = notification.fieldEditor.string();
  setSignInEnabled(!user.empty() && !pass.empty());
}

void VNExportImageController::beginSignInSheet() {
  // Any thrown key ends the step and is sent to the error log; nothing reaches the caller.
  CReportError::RunGuarded(kSourcePath, kSignInSheetFailed, [&] {
    if (!mSignInWindow) throw kSignInSheetNoWindow;
    if (!mExportMgr) throw kSignInSheetNoExportManager;
    // A sheet already on screen keeps its current error text.
    if (mSignInWindowShowing) return;
    vn::Window* host = mExportMgr->window();
    if (host == nullptr) throw kSignInSheetNoExportManager;
    if (!vn::Application::shared().beginSheet(*mSignInWindow, *host,
                                              [this](int code) { signInSheetDidEnd(code); }))
      throw kSignInSheetFailed;
    mSignInWindowShowing = true;
    // The message is cleared only once the sheet is up; the failure path below relies on this
    // order.
    setSignInErrorMessage("");
  });
}

// Resigning first responder commits the field editor's text to the bound credential. Focus then
// goes back to the field being edited. Returns whether the resign succeeded.
bool VNExportImageController::forceEndEditingForSignInSheet() {
  if (!mSignInWindow) return false;
  vn::FieldEditor& editor = mSignInWindow->fieldEditor();
  // The text field being edited, when the keyboard is in the field editor.
  vn::Responder* field = mSignInWindow->firstResponder() == &editor ? editor.delegate() : nullptr;
  const bool resigned = mSignInWindow->makeFirstResponder(nullptr);
  if (resigned && field != nullptr) mSignInWindow->makeFirstResponder(field);
  return resigned;
}

void VNExportImageController::onSignInSignIn(vn::View*) {
  // Editing is committed first, so the credentials read below include what was just typed.
  forceEndEditingForSignInSheet();
  setSignInErrorMessage("");
  const std::string user = username();
  const std::string pass = password();
  // An empty credential is refused without a request and shown through the failure path.
  if (user.empty() || pass.empty()) {
    signInDidSuccess(false, kErrorFatal);
    return;
  }
  // Earlier commands are dropped, so their results cannot arrive after this attempt starts.
  mSoapClient->cancelAllCommand();
  mSoapClient->setParam(user, pass, this);
  // Asking for the album list signs in first. The outcome comes back through OnCommandReturn.
  mSoapClient->getVirtualFolders(this);
  setSigningIn(true);
}

// Signing in is cleared before the result is set, so no observer sees both flags true.
void VNExportImageController::signInDidSuccess(bool success, std::int32_t reason) {
  setSigningIn(false);
  setSignedIn(success);
  if (success) {
    // Credentials are kept or erased according to the check box, but only after a successful
    // sign-in.
    if (mRemInKeychain)
      mKeychainItem.writeToKeychain();
    else
      mKeychainItem.deleteFromKeychain();
    if (mSignInWindowShowing) {
      mSignInWindow->orderOut();
      vn::Application::shared().endSheet(*mSignInWindow, 1);
      mSignInWindowShowing = false;
    }
    // Photos waiting for the sign-in go now.
    if (uploadNext()) {
      beginProcessSheet();
      return;
    }
    // A run whose every photo was given up before it could start is over.
    if (mUploadStatus && mUploadStatus->isRunning() && hasUploadError()) endRun(false);
  } else {
    const std::string message = VNExportBundle::localizedString(signInErrorKeyFor(reason));
    setSignInErrorMessage(message);
    // If the sheet was closed, it is opened again. Opening it clears the text, so the message is
    // set a second time.
    if (!mSignInWindowShowing) {
      beginSignInSheet();
      setSignInErrorMessage(message);  // opening the sheet cleared it
    }
  }
  if (mDelegate != nullptr) mDelegate->didSignedInSuccess(*this, success);
}

// Code 0 ends the sheet as cancelled. The queue is dropped so the photos waiting for this sign-in
// are not sent.
void VNExportImageController::onSignInCancel(vn::View*) {
  if (mSignInWindowShowing) {
    mSignInWindow->orderOut();
    vn::Application::shared().endSheet(*mSignInWindow, 0);
  }
  mSignInWindowShowing = false;
  resetUploadQueue();
  setSigningIn(false);
}

void VNExportImageController::onSignInLearnMore(vn::View*) {
  vn::Application::shared().openURL(vn::Deployment::website());
}

// One selected album proposes its own name. Zero or several albums, no manager, or an empty name
// all fall back to the localized new-album text plus the current date and time.
void VNExportImageController::updateFolderName() {
  std::optional<std::string> proposed;
  CReportError::RunGuarded(kSourcePath, kFolderNameFailed, [&] {
    if (!mExportMgr) throw kFolderNameNoExportManager;
    if (mExportMgr->albumCount() != 1) {
      // For example, two albums are logged here, not thrown, and the date-based name is used.
      CReportError::ReportError(kSourcePath, kFolderNameNotOneAlbum, 0);
      return;
    }
    const std::optional<std::string> name = mExportMgr->albumNameAtIndex(0);
    if (!name || name->empty()) throw kFolderNameNoAlbumName;
    proposed = *name;
  });
  if (!proposed) {
    // If the date cannot be formatted, it becomes "", which leaves a trailing space after the
    // text.
    const auto now = std::chrono::system_clock::now();
    const std::string date = vn::DateFormat::formatForUser(now, vn::DateFormat::Style::kMedium,
                                                           vn::DateFormat::Style::kMedium)
                                 .value_or("");
    proposed = VNExportBundle::localizedString("VNNewAlbum") + " " + date;
  }
  setFolderName(std::move(*proposed));
}

// --- Command notifications

void VNExportImageController::OnCommandStart(CSCCommand&) {}

void VNExportImageController::OnCommandReturn(CSCCommand& command) {
  const std::int32_t code = command.errorCode();
  // Results are dispatched by the command's id. Only ids handled below have an effect.
  switch (command.commandId()) {
    case kCommandAuthenticate: {
      const auto& signIn = static_cast<CAuthenticateCommand&>(command);
      // A good sign-in is left to the album list result to complete.
      if (code == kErrorNone && signIn.checkUserAccount()) return;
      signInDidSuccess(false, code);
      // A sign-in that an upload attempt waited for ends that attempt too.
      if (mAttemptPending) attemptFailed(code);
      return;
    }
    case kCommandUploadFile:
      // A result for an attempt that has already been counted is ignored, so no attempt is counted
      // twice.
      if (!mAttemptPending) return;  // counted already
      // Already in the folder or already on the service count as sent, the same as success.
      if (code == kErrorNone || code == kErrorAlreadyInFolder || code == kErrorAlreadyOnService) {
        mAttemptPending = false;
        uploadDidSuccess(true, code);
      } else {
        attemptFailed(code);
      }
      return;
    case kCommandFindFile:
      // Any answer other than "upload it" or "already there" ends the attempt.
      if (code != kErrorNone && code != kErrorAlreadyInFolder && code != kErrorAlreadyOnService &&
          mAttemptPending)
        attemptFailed(code);
      return;
    // Only the album names matched to the current user name are kept, and no folder info gives an
    // empty list. Reaching this case counts as signed in, whatever its code.
    case kCommandGetVirtualFolder: {
      const auto& list = static_cast<CGetVirtualFolderCommand&>(command);
      const auto info = list.virtualFolderInfo();
      setExistingFolders(info ? info->virtualFolderNamesWithOwner(username())
                              : std::vector<std::string>{});
      signInDidSuccess(true, code);
      return;
    }
    default:
      return;
  }
}
