#pragma once
// The application as the plug-in sees it: sheets on windows, the critical
// alert, key events sent to the application, and opening a web address. Every
// operation goes to the toolkit the host installed (setToolkit); without one,
// nothing is shown, alerts return at once and events are dropped (each noted
// in the platform log).
//
// Thread: the run loop's thread. The toolkit is not owned; the host keeps it
// alive while it is installed.

#include <functional>
#include <string>

namespace vn {

class Event;
class Toolkit;
class Window;

class Application {
 public:
  static Application& shared();

  // Installs `toolkit` (null: none) and answers the one it replaces.
  Toolkit* setToolkit(Toolkit* toolkit);
  // The installed toolkit, or the do-nothing one.
  Toolkit& toolkit();

  // Attaches `sheet` to `window`, shows it, and keeps `didEnd` to be called
  // with the return code when the session ends. False (and nothing happens)
  // when `sheet` is already a sheet or `window` already has one.
  bool beginSheet(Window& sheet, Window& window, std::function<void(int returnCode)> didEnd);
  // Ends the session of `sheet`: detaches it, tells the toolkit, then calls
  // its end handler with `returnCode`. Does not hide it (orderOut does).
  // Nothing when `sheet` is not attached.
  void endSheet(Window& sheet, int returnCode);

  // A modal alert; returns when dismissed.
  void runCriticalAlert(const std::string& title, const std::string& message,
                        const std::string& button);
  bool openURL(const std::string& url);
  void sendEvent(const Event& event);

 private:
  Application() = default;
  Toolkit* mToolkit = nullptr;
};

}  // namespace vn
