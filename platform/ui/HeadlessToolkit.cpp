/*
 * Records each toolkit call as one log line, and keeps alerts and events in their own lists. It
 * also drives controls through the calls a real toolkit would make: field-editor text,
 * performClick and userSetValue.
 */
#include "ui/HeadlessToolkit.h"

#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Window.h"

namespace vn {

// setToolkit's result is kept as mPrevious so the destructor can install it again. Instances that
// overlap must therefore end in reverse order of creation.
HeadlessToolkit::HeadlessToolkit() : mPrevious(Application::shared().setToolkit(this)) {}

HeadlessToolkit::~HeadlessToolkit() {
  Application::shared().setToolkit(mPrevious);
}

bool HeadlessToolkit::type(Control& field, const std::string& text) {
  Window* window = field.window();
  if (window == nullptr) return false;
  // A field already being edited keeps its session. Otherwise the window must make it first
  // responder, which starts editing with the field's current value.
  if (window->fieldEditor().delegate() != &field && !window->makeFirstResponder(&field))
    return false;
  window->fieldEditor().setString(text);
  return true;
}

bool HeadlessToolkit::press(Control& button) {
  return button.performClick();
}

void HeadlessToolkit::choose(Control& control, const Value& value) {
  control.userSetValue(value);
}

void HeadlessToolkit::windowDidOrderFront(Window& window) {
  mLog.push_back("front " + window.identifier());
}

void HeadlessToolkit::sheetDidBegin(Window& sheet, Window& parent) {
  mLog.push_back("begin " + sheet.identifier() + " on " + parent.identifier());
}

void HeadlessToolkit::windowDidOrderOut(Window& window) {
  mLog.push_back("out " + window.identifier());
}

void HeadlessToolkit::sheetDidEnd(Window& sheet, int returnCode) {
  mLog.push_back("end " + sheet.identifier() + " " + std::to_string(returnCode));
}

// Returns at once, as if the user had dismissed the alert straight away.
void HeadlessToolkit::runCriticalAlert(const std::string& title, const std::string& message,
                                       const std::string& button) {
  mLog.push_back("alert " + title + " | " + message + " | " + button);
  mAlerts.push_back({title, message, button});
}

bool HeadlessToolkit::openURL(const std::string& url) {
  mLog.push_back("open " + url);
  return true;
}

void HeadlessToolkit::sendEvent(const Event& event) {
  // Both numbers are decimal. An Escape key-down (kEscapeCharacter, kEscapeKeyCode) logs "event
  // keyDown 27 53"; any other type drops the word keyDown.
  mLog.push_back(
      std::string(event.type() == Event::Type::kKeyDown ? "event keyDown " : "event ") +
      std::to_string(static_cast<std::uint32_t>(event.firstCharacterIgnoringModifiers())) + " " +
      std::to_string(event.keyCode()));
  mEvents.push_back(event);
  // Runs after recording, so the callback already finds this event at the end of events().
  if (onEvent) onEvent(event);
}

}  // namespace vn
