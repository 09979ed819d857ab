#pragma once
// A toolkit that shows nothing: it records what the application asked of it
// (windows shown and hidden, sheets begun and ended with their return codes,
// alerts, addresses opened, events sent) and lets a test act as the user
// would: type into a text field, press a button, choose a value.
//
// Installs itself as the application's toolkit for its lifetime and puts back
// the one before it when destroyed.
//
//   HeadlessToolkit ui;
//   ui.type(*userName, "demo");         // editing begins, delegate told
//   ui.press(*signIn);                  // the button's action runs
//   EXPECT_EQ(ui.log(), (std::vector<std::string>{"begin signInSheet on host", ...}));
//
// Thread: the run loop's thread.

#include <functional>
#include <string>
#include <vector>

#include "ui/Event.h"
#include "ui/Toolkit.h"

namespace vn {

class Control;
class Value;

class HeadlessToolkit final : public Toolkit {
 public:
  struct Alert {
    std::string title;
    std::string message;
    std::string button;
  };

  HeadlessToolkit();
  ~HeadlessToolkit() override;
  HeadlessToolkit(const HeadlessToolkit&) = delete;
  HeadlessToolkit& operator=(const HeadlessToolkit&) = delete;

  // What happened, one line each, in order:
  //   "front W", "begin S on W", "out W", "end S 1", "alert TITLE | MESSAGE | BUTTON",
  //   "open URL", "event keyDown CHAR KEYCODE"
  const std::vector<std::string>& log() const { return mLog; }
  // Forgets everything recorded (log, alerts, events).
  void clearLog() {
    mLog.clear();
    mAlerts.clear();
    mEvents.clear();
  }
  const std::vector<Alert>& alerts() const { return mAlerts; }
  const std::vector<Event>& events() const { return mEvents; }
  // Called for every event sent to the application (after it is recorded).
  std::function<void(const Event&)> onEvent;

  // As the user: gives `field` the keyboard in its window (editing begins)
  // and replaces the text being typed, which tells the field's delegate.
  // False when the field is in no window or will not take the keyboard.
  bool type(Control& field, const std::string& text);
  // As the user: clicks the button. False when it is disabled, hidden or has
  // no action.
  bool press(Control& button);
  // As the user: sets a check box, choice or combo box (the binding writes
  // the model).
  void choose(Control& control, const Value& value);

  void windowDidOrderFront(Window& window) override;
  void sheetDidBegin(Window& sheet, Window& parent) override;
  void windowDidOrderOut(Window& window) override;
  void sheetDidEnd(Window& sheet, int returnCode) override;
  void runCriticalAlert(const std::string& title, const std::string& message,
                        const std::string& button) override;
  bool openURL(const std::string& url) override;
  void sendEvent(const Event& event) override;

 private:
  Toolkit* mPrevious;
  std::vector<std::string> mLog;
  std::vector<Alert> mAlerts;
  std::vector<Event> mEvents;
};

}  // namespace vn
