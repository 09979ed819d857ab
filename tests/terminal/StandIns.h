#pragma once
// Stand-ins for the plug-in's adapter and export image controller: they
// define the keys and actions that the plug-in's interface description names,
// hold their values, and log what the interface asked of them. The sheet
// actions behave as the plug-in's do where the toolkit can tell: Sign In
// takes the keyboard away first (so the field being edited commits), Cancel
// and Stop hide and end their sheet.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kvo/Observable.h"
#include "ui/ActionTarget.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Window.h"

namespace vn::test {

// Keys whose values are simply stored; writable through key-value coding.
class StoredKeys : public Observable {
 public:
  Value get(const std::string& key) const { return valueForKey(key); }
  void set(const std::string& key, const Value& value) { setValueForKey(key, value); }

 protected:
  void defineStoredKey(const std::string& key, Value initial) {
    mValues[key] = std::move(initial);
    defineKey(
        key, [this, key] { return mValues.at(key); },
        [this, key](const Value& value) { mValues[key] = value; });
  }

 private:
  std::map<std::string, Value> mValues;
};

class StandInAdapter : public StoredKeys, public ActionTarget {
 public:
  StandInAdapter() {
    defineStoredKey("signInAs", "Not signed in");
    defineStoredKey("verInfo", "Version  1.0");
    defineAction("onBoxSignIn", [this](View*) { log.push_back("onBoxSignIn"); });
    defineAction("clickExport", [this](View*) { log.push_back("clickExport"); });
  }
  std::vector<std::string> log;
};

class StandInController : public StoredKeys, public ActionTarget, public TextFieldDelegate {
 public:
  StandInController() {
    defineStoredKey("username", "");
    defineStoredKey("password", "");
    defineStoredKey("rememberInKeychain", true);
    defineStoredKey("signedIn", false);
    defineStoredKey("signingIn", false);
    defineStoredKey("signInEnabled", false);
    defineStoredKey("signInErrorMessage", "");
    defineStoredKey("folderName", "");
    defineStoredKey("existingFolders", std::vector<std::string>{});
    defineStoredKey("uploadQuality", 0);
    defineStoredKey("uploadStatus", Value());
    defineStoredKey("uploadErrorMessage", "");
    defineStoredKey("uploadingItemName", "");
    defineAction("onSignInSignIn", [this](View* sender) {
      if (sender != nullptr && sender->window() != nullptr) commitEditing(*sender->window());
      log.push_back("signIn " + get("username").asString() + " " + get("password").asString());
    });
    defineAction("onSignInCancel", [this](View* sender) {
      log.push_back("cancel");
      endSheetOf(sender);
    });
    defineAction("onSignInLearnMore", [this](View*) { log.push_back("learnMore"); });
    defineAction("onProgressStop", [this](View* sender) {
      log.push_back("stop");
      endSheetOf(sender);
    });
  }

  // The sign-in button follows what is being typed, as the plug-in's does.
  void controlTextDidChange(const TextNotification& notification) override {
    std::string user = get("username").asString();
    std::string password = get("password").asString();
    if (notification.control.tag() == 1000) user = notification.fieldEditor.string();
    if (notification.control.tag() == 1001) password = notification.fieldEditor.string();
    set("signInEnabled", !user.empty() && !password.empty());
  }

  // Progress as the plug-in reports it: the byte count into the status, then
  // a change of "uploadStatus" for what shows the status as a whole.
  void sendBytes(std::uint64_t bytes) {
    setValueForKeyPath("uploadStatus.transBytes", Value(bytes));
    willChangeValueForKey("uploadStatus");
    didChangeValueForKey("uploadStatus");
  }

  bool logged(const std::string& entry) const {
    for (const auto& line : log)
      if (line == entry) return true;
    return false;
  }

  std::vector<std::string> log;

 private:
  // Takes the keyboard away and gives it back: the edit in progress commits.
  static void commitEditing(Window& window) {
    Control* field = window.firstResponder() == &window.fieldEditor()
                         ? window.fieldEditor().delegate()
                         : nullptr;
    if (window.makeFirstResponder(nullptr) && field != nullptr) window.makeFirstResponder(field);
  }

  static void endSheetOf(View* sender) {
    Window* sheet = sender != nullptr ? sender->window() : nullptr;
    if (sheet == nullptr) return;
    sheet->orderOut();
    Application::shared().endSheet(*sheet, 0);
  }
};

}  // namespace vn::test
