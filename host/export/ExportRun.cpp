#include "ExportRun.h"

#include <iostream>

#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/Window.h"

namespace vn::host {
namespace {

constexpr const char* kSignInSheet = "signInSheet";
constexpr const char* kProgressSheet = "progressSheet";

// Marks the run's own observation of the sign-in error line.
constexpr int kErrorLineContext = 0;

// The plug-in's sign to the application that a run ended without failures.
bool isEscapeKeyDown(const Event& event) {
  return event.type() == Event::Type::kKeyDown &&
         event.firstCharacterIgnoringModifiers() == Event::kEscapeCharacter;
}

// Types `text` into `field` as a user would: the field takes the keyboard,
// the field editor gets the text, and taking the keyboard away commits it.
void typeInto(Control& field, const std::string& text) {
  Window* window = field.window();
  if (window == nullptr || !window->makeFirstResponder(&field)) return;
  window->fieldEditor().setString(text);
  window->makeFirstResponder(nullptr);
}

}  // namespace

ExportRun::ExportRun(RunSettings settings, terminal::TerminalToolkit& terminal,
                     PhotoExportManager& manager, ExportPluginProtocol& plugin, RunLoop& loop)
    : mSettings(std::move(settings)),
      mTerminal(terminal),
      mManager(manager),
      mPlugin(plugin),
      mLoop(loop),
      mPreviousToolkit(Application::shared().setToolkit(this)) {}

ExportRun::~ExportRun() {
  if (mWatchedError != nullptr) mWatchedError->removeObserver(this, "value", &kErrorLineContext);
  Application::shared().setToolkit(mPreviousToolkit);
}

bool ExportRun::fillsForms() const {
  return mSettings.yes || mTerminal.mode() == terminal::TerminalToolkit::Mode::kPlain;
}

int ExportRun::run() {
  View* box = mPlugin.settingsView();
  if (box == nullptr) {
    finish(kExitSignInFailed, "the plug-in has no settings box");
    return *mStatus;
  }
  // The upload size is the host's choice, given on the command line.
  if (auto* size = dynamic_cast<Control*>(box->findViewWithIdentifier("uploadSize")))
    size->userSetValue(Value(mSettings.quality));
  // Putting the box on screen opens the sign-in sheet 0.1 s later.
  Window& window = mManager.hostWindow();
  window.contentView()->addSubview(std::shared_ptr<View>(std::shared_ptr<View>(), box));
  window.makeKeyAndOrderFront();
  while (!mStatus) mLoop.runOnce(std::chrono::hours(1));
  box->removeFromSuperview();
  window.orderOut();
  return *mStatus;
}

void ExportRun::stop(const std::string& why) {
  if (mStatus) return;
  mPlugin.cancelExport();
  finish(kExitStopped, why);
}

void ExportRun::finish(int status, std::string message) {
  if (mStatus) return;
  mStatus = status;
  mMessage = std::move(message);
  mLoop.stop();
}

Control* ExportRun::findControl(Window& window, const char* id) const {
  return dynamic_cast<Control*>(window.findViewWithIdentifier(id));
}

// --- Toolkit

void ExportRun::windowDidOrderFront(Window& window) {
  mTerminal.windowDidOrderFront(window);
}

void ExportRun::sheetDidBegin(Window& sheet, Window& parent) {
  mTerminal.sheetDidBegin(sheet, parent);
  if (sheet.identifier() != kSignInSheet) return;
  // Watch the error line: in a filled-in sign-in, a text there is the end.
  if (mWatchedError == nullptr && fillsForms()) {
    mWatchedError = findControl(sheet, "signInError");
    if (mWatchedError != nullptr)
      mWatchedError->addObserver(this, "value", kObserveNew, &kErrorLineContext);
  }
  if (fillsForms()) {
    Window* target = &sheet;
    mLoop.post([this, target] { fillSignInSheet(*target); });
  }
}

void ExportRun::windowDidOrderOut(Window& window) {
  mTerminal.windowDidOrderOut(window);
}

void ExportRun::sheetDidEnd(Window& sheet, int returnCode) {
  mTerminal.sheetDidEnd(sheet, returnCode);
  if (sheet.identifier() == kSignInSheet) {
    if (returnCode == 1) {
      mLoop.post([this] { signedIn(); });
    } else if (!mExportStarted) {
      finish(kExitSignInFailed, "sign-in cancelled");
    }
  } else if (sheet.identifier() == kProgressSheet) {
    // A run that ends by itself goes on to the Escape key-down or the alert
    // in this same call chain; with neither, the user stopped it.
    mLoop.post([this] {
      if (!mAlertShown) finish(kExitStopped, "stopped");
    });
  }
}

void ExportRun::runCriticalAlert(const std::string& title, const std::string& message,
                                 const std::string& button) {
  mAlertShown = true;
  mTerminal.runCriticalAlert(title, message, button);  // waits for Enter on a terminal
  finish(kExitGivenUp, message);
}

bool ExportRun::openURL(const std::string& url) {
  return mTerminal.openURL(url);
}

void ExportRun::sendEvent(const Event& event) {
  mTerminal.sendEvent(event);
  if (isEscapeKeyDown(event)) finish(kExitUploaded, "");
}

// --- The run's steps

void ExportRun::fillSignInSheet(Window& sheet) {
  if (mStatus || !sheet.isVisible()) return;
  Control* user = findControl(sheet, "userName");
  Control* password = findControl(sheet, "password");
  Control* remember = findControl(sheet, "remember");
  Control* signIn = findControl(sheet, "signIn");
  if (user == nullptr || password == nullptr || signIn == nullptr) {
    finish(kExitSignInFailed, "the sign-in sheet lacks its fields");
    return;
  }
  if (mSettings.user) typeInto(*user, *mSettings.user);
  if (mSettings.password) typeInto(*password, *mSettings.password);
  if (mSettings.remember && remember != nullptr) remember->userSetValue(*mSettings.remember);
  if (user->stringValue().empty()) {
    finish(kExitSignInFailed, "no user name: give --user (none is remembered)");
    return;
  }
  if (password->stringValue().empty()) {
    finish(kExitSignInFailed, "no password: give --password-stdin (none is remembered)");
    return;
  }
  if (!signIn->performClick()) finish(kExitSignInFailed, "the sign-in sheet refused to sign in");
}

void ExportRun::signedIn() {
  if (mStatus || mExportStarted) return;
  if (mWatchedError != nullptr) {
    mWatchedError->removeObserver(this, "value", &kErrorLineContext);
    mWatchedError = nullptr;
  }
  if (fillsForms()) {
    startExport();
    return;
  }
  // On a terminal the user says when: Return in the box is Export. The box
  // is shown again as the closed sheet uncovers it, now naming the user.
  if (View* box = mPlugin.settingsView()) mTerminal.printHeader(*box);
  const auto count = mManager.imageCount();
  std::cout << "Press Return to upload " << count << (count == 1 ? " photo" : " photos")
            << ", or Ctrl-C to quit." << std::endl;
}

void ExportRun::startExport() {
  mExportStarted = true;
  mPlugin.clickExport();
}

void ExportRun::observeValueForKeyPath(const std::string&, Observable& object,
                                       const KeyValueChange&, const void* context) {
  if (context != &kErrorLineContext) return;
  const std::string text = static_cast<Control&>(object).stringValue();
  if (!text.empty()) finish(kExitSignInFailed, "sign-in failed: " + text);
}

}  // namespace vn::host
