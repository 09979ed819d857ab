#pragma once
// What a toolkit does for the application: show and hide windows and sheets,
// run a modal alert, open a web address, and take the key events the plug-in
// sends to the application. The windows and views themselves are models
// (Window.h, View.h, Control.h); a toolkit renders them, observes their keys,
// and turns the user's input into field-editor text, userSetValue() and
// performClick() calls.
//
// Implementations: the headless toolkit for tests (HeadlessToolkit.h), the
// terminal toolkit of the command-line host, a graphical one in a real host.
// Thread: the run loop's thread. A toolkit must not destroy the window it is
// told about from inside the call.

#include <string>

namespace vn {

class Event;
class Window;

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // `window` was shown on its own.
  virtual void windowDidOrderFront(Window& /*window*/) {}
  // `sheet` is attached to `parent` and shown.
  virtual void sheetDidBegin(Window& /*sheet*/, Window& /*parent*/) {}
  // `window` was hidden.
  virtual void windowDidOrderOut(Window& /*window*/) {}
  // The session of `sheet` ended with `returnCode`; it is detached already and
  // its end handler runs right after this call.
  virtual void sheetDidEnd(Window& /*sheet*/, int /*returnCode*/) {}

  // A modal critical alert with one button; returns when the user dismissed
  // it. The run loop may run meanwhile (nested).
  virtual void runCriticalAlert(const std::string& title, const std::string& message,
                                const std::string& button) = 0;
  // Opens `url` in the user's web browser; false when it could not.
  virtual bool openURL(const std::string& url) = 0;
  // A key event sent to the application (the plug-in posts Escape when a run
  // ends without failures).
  virtual void sendEvent(const Event& event) = 0;
};

}  // namespace vn
