/*
 * Connects the host's plug-in calls to a VNExportImageController. create builds the adapter and
 * loads the interface, with the adapter, controller and settings box as its objects, then hands
 * the controller its sheets and fields. awakeFromNib makes the adapter the controller's delegate
 * and observer of "signedIn". Host calls are forwarded to the controller; the observation keeps
 * the "signInAs" text current, and an upload result either sends an Escape key press or shows an
 * alert.
 */
#include "VNExportController.h"

#include <cstdint>
#include <cstdlib>

#include "ReportError.h"
#include "VNExportBundle.h"
#include "VNExportPluginBox.h"
#include "VNValueTransformers.h"
#include "bundle/LocalizedFormat.h"
#include "log/PlatformLog.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Interface.h"

namespace {

constexpr const char* kSourcePath = "Source/VNExportController";
constexpr std::int32_t kAwakeWithoutControllerOrManager = 38;
constexpr std::int32_t kAwakeFailed = 50;

constexpr const char* kInterfaceFile = "resources/Interface.json";

// Marks the adapter's own observation of the controller's "signedIn".
constexpr int kSignedInContext = 0;

}  // namespace

// The order matters: loadInterface makes the controller that awakeFromNib needs. Without it
// awakeFromNib logs kAwakeWithoutControllerOrManager, and the adapter is returned with no delegate
// and no observation.
std::unique_ptr<VNExportController> VNExportController::create(ExportImageProtocol* exportMgr,
                                                               vn::CredentialStore* store) {
  std::unique_ptr<VNExportController> adapter(new VNExportController(exportMgr));
  adapter->loadInterface(store);
  adapter->awakeFromNib();
  return adapter;
}

VNExportController::VNExportController(ExportImageProtocol* exportMgr) : mExportMgr(exportMgr) {
  mSignInAs = VNExportBundle::localizedString("VNNotSignedIn");
  mVerInfo = VNExportBundle::localizedString("VNVersion") + "  " +
             VNExportBundle::bundleInfoForKey("CFBundleVersion").value_or("");
  defineKey("signInAs", [this] { return vn::Value(mSignInAs); });
  defineKey("verInfo", [this] { return vn::Value(mVerInfo); });
  defineAction("onBoxSignIn", [this](vn::View* sender) { onBoxSignIn(sender); });
  defineAction("onBoxHelp", [this](vn::View* sender) { onBoxHelp(sender); });
  defineAction("clickExport", [this](vn::View*) { clickExport(); });
}

VNExportController::~VNExportController() {
  // The interface's bindings observe the controller and this adapter.
  mInterface.reset();
  // Observation stops after the interface is gone and before the members, the controller among
  // them, are destroyed; the guard in stopObserveExportController makes this do nothing when
  // observation never began.
  if (mExportCtlr) stopObserveExportController(*mExportCtlr);
  if (mSettingsBox) mSettingsBox->removeFromSuperview();
}

void VNExportController::loadInterface(vn::CredentialStore* store) {
  mExportCtlr = std::make_unique<VNExportImageController>(store);
  mSettingsBox = std::make_shared<VNExportPluginBox>(this);
  const auto bundle = VNExportBundle::bundle();
  std::string error;
  mInterface = vn::Interface::load(
      bundle->path() / kInterfaceFile, bundle.get(),
      {{"adapter", this}, {"controller", mExportCtlr.get()}, {"settingsBox", mSettingsBox.get()}},
      &error);
  // After a failed load the controller and box still exist, but no windows, fields or first view
  // are set; awakeFromNib still runs.
  if (!mInterface) {
    vn::PlatformLog::format("VNExportController: {}", error);
    return;
  }
  mExportCtlr->setSignInWindow(mInterface->window("signInSheet"));
  mExportCtlr->setProgressWindow(mInterface->window("progressSheet"));
  mExportCtlr->setUsernameTextField(mInterface->control("userName"));
  mExportCtlr->setPasswordTextField(mInterface->control("password"));
  mFirstView = mInterface->control("albumName");
}

void VNExportController::awakeFromNib() {
  CReportError::RunGuarded(kSourcePath, kAwakeFailed, [&] {
    // The constant is a std::int32_t, so the int32 handler in RunGuarded reports it under
    // kSourcePath.
    if (!mExportCtlr || mExportMgr == nullptr) throw kAwakeWithoutControllerOrManager;
    mExportCtlr->setDelegate(this);
    mExportCtlr->setExportManager(mExportMgr);
    // Observation starts last, after the delegate and manager are set, and only when nothing above
    // threw.
    startObserveExportController(*mExportCtlr);
  });
}

vn::View* VNExportController::settingsView() {
  return mSettingsBox.get();
}

void VNExportController::clickExport() {
  if (mExportCtlr) mExportCtlr->clickExport();
}

void VNExportController::startExport(const std::string&) {
  if (mExportCtlr) mExportCtlr->startExport();
}

void VNExportController::performExport(const std::string&) {
  if (mExportCtlr) mExportCtlr->performExport();
}

void VNExportController::cancelExport() {
  if (mExportCtlr) mExportCtlr->cancelExport();
}

void VNExportController::viewDidBeActivated() {
  if (!mExportCtlr) return;
  mExportCtlr->setExportManager(mExportMgr);  // proposes the album name anew
  mExportCtlr->signIn();
}

void VNExportController::onBoxSignIn(vn::View*) {
  if (!mExportCtlr) return;
  if (mExportCtlr->signedIn())
    mExportCtlr->signOut();
  else
    mExportCtlr->signIn();
}

void VNExportController::setSignInAs(std::string text) {
  changeValueForKey("signInAs", [&] { mSignInAs = std::move(text); });
}

void VNExportController::startObserveExportController(VNExportImageController& controller) {
  controller.addObserver(this, "signedIn", vn::kObserveNew | vn::kObserveOld, &kSignedInContext);
  mObserving = true;
}

void VNExportController::stopObserveExportController(VNExportImageController& controller) {
  // mObserving makes a second stop, or a stop with no start, do nothing.
  if (!mObserving) return;
  controller.removeObserver(this, "signedIn", &kSignedInContext);
  mObserving = false;
}

void VNExportController::observeValueForKeyPath(const std::string&, vn::Observable& object,
                                                const vn::KeyValueChange&, const void* context) {
  // Only the adapter's own context is handled; any other notification is ignored.
  if (context == &kSignedInContext)
    observeExportControllerSignedIn(static_cast<VNExportImageController&>(object));
}

void VNExportController::observeExportControllerSignedIn(VNExportImageController& controller) {
  if (controller.signedIn())
    setSignInAs(VNExportBundle::localizedString("VNSignInAs") + " " + controller.username());
  else
    setSignInAs(VNExportBundle::localizedString("VNNotSignedIn"));
}

void VNExportController::didUploadSuccess(VNExportImageController& controller, bool success) {
  if (success) {
    postEscKeyStrokeEvent();
    return;
  }
  // Example: 2 names in failedUploadItemsNames and 5 selected images fill the message's two
  // placeholders with 2 and 5; with no manager the second is 0.
  const auto givenUp = static_cast<std::uint32_t>(controller.failedUploadItemsNames().size());
  const std::uint32_t selected = mExportMgr != nullptr ? mExportMgr->imageCount() : 0;
  vn::Application::shared().runCriticalAlert(
      VNExportBundle::localizedString("VNUploadErrResultPanelTitle"),
      vn::formatLocalized(VNExportBundle::localizedString("VNUploadErrResultPanelMessage"),
                          {givenUp, selected}),
      "OK");
}

void VNExportController::postEscKeyStrokeEvent() {
  const std::string escape(1, static_cast<char>(vn::Event::kEscapeCharacter));
  // A key-down carrying the Escape character and key code, sent through the application as if the
  // user had pressed Esc.
  const vn::Event event = vn::Event::keyEvent(vn::Event::Type::kKeyDown, 0, 0, 0, escape, escape,
                                              false, vn::Event::kEscapeKeyCode);
  vn::Application::shared().sendEvent(event);
}

extern "C" ExportPluginProtocol* VNExportPluginCreate(ExportImageProtocol* exportMgr) {
  // The transformers are registered before create loads the interface that may bind through them.
  // Only a value beginning with '1' turns the log on: "1" and "10" do, while "0" or an unset
  // variable do not.
  VNRegisterValueTransformers();
  // The error log is off unless the host's user asks for it.
  if (const char* errorLog = std::getenv("VISTUNO_ERROR_LOG"); errorLog && *errorLog == '1')
    CReportError::InitErrorReporting();
  // release hands ownership to the host, which deletes the object through ExportPluginProtocol.
  return VNExportController::create(exportMgr).release();
}
