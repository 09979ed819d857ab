/*
 * Passes application requests to the installed toolkit, or to a fallback that only logs. Sheet
 * sessions are links kept on both windows: the sheet's parent and the window's attached sheet.
 */
#include "ui/Application.h"

#include "log/PlatformLog.h"
#include "ui/Event.h"
#include "ui/Toolkit.h"
#include "ui/Window.h"

namespace vn {
namespace {

// Stands in while no toolkit is installed: shows nothing, says so in the log.
class NoToolkit final : public Toolkit {
 public:
  void runCriticalAlert(const std::string& title, const std::string& message,
                        const std::string&) override {
    PlatformLog::format("alert without a toolkit: {} / {}", title, message);
  }
  bool openURL(const std::string& url) override {
    PlatformLog::format("cannot open {} without a toolkit", url);
    return false;
  }
  void sendEvent(const Event&) override {}
};

}  // namespace

Application& Application::shared() {
  // Built on first call and shared for the life of the process.
  static Application application;
  return application;
}

Toolkit* Application::setToolkit(Toolkit* toolkit) {
  Toolkit* previous = mToolkit;
  mToolkit = toolkit;
  return previous;
}

Toolkit& Application::toolkit() {
  // Used whenever mToolkit is null, so callers never need to check.
  static NoToolkit none;
  return mToolkit != nullptr ? *mToolkit : none;
}

bool Application::beginSheet(Window& sheet, Window& window,
                             std::function<void(int returnCode)> didEnd) {
  // A window cannot be its own sheet: beginSheet(a, b) then beginSheet(c, b) fails, because b
  // already has one.
  if (&sheet == &window || sheet.mSheetParent != nullptr || window.mAttachedSheet != nullptr)
    return false;
  // Links are set before the toolkit is told, so it sees the sheet attached.
  sheet.mSheetParent = &window;
  window.mAttachedSheet = &sheet;
  sheet.mSheetDidEnd = std::move(didEnd);
  sheet.setVisible(true);
  toolkit().sheetDidBegin(sheet, window);
  return true;
}

void Application::endSheet(Window& sheet, int returnCode) {
  Window* parent = sheet.mSheetParent;
  if (parent == nullptr) return;
  // Links are cleared before the handler runs, so didEnd can begin a new sheet on the same window.
  parent->mAttachedSheet = nullptr;
  sheet.mSheetParent = nullptr;
  // Moved out and cleared so that the handler runs at most once, even if endSheet is called again
  // from inside it.
  auto didEnd = std::move(sheet.mSheetDidEnd);
  sheet.mSheetDidEnd = nullptr;
  toolkit().sheetDidEnd(sheet, returnCode);
  if (didEnd) didEnd(returnCode);
}

void Application::runCriticalAlert(const std::string& title, const std::string& message,
                                   const std::string& button) {
  toolkit().runCriticalAlert(title, message, button);
}

bool Application::openURL(const std::string& url) {
  return toolkit().openURL(url);
}

void Application::sendEvent(const Event& event) {
  toolkit().sendEvent(event);
}

}  // namespace vn
