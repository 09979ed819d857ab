/*
 * Keeps a window's title and visibility as observable keys, roots its views in a content view that
 * is never null, and tracks the first responder and the links between a sheet and its parent.
 * Showing and hiding change "visible" first and then tell the application's toolkit. The
 * destructor unwinds toolkit state and the sheet back pointers. makeFirstResponder sends text
 * fields through the window's field editor.
 */
#include "ui/Window.h"

#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Toolkit.h"

namespace vn {

Window::Window(std::string identifier, std::string title)
    : mIdentifier(std::move(identifier)), mTitle(std::move(title)) {
  // The closures capture this. setTitle and setVisible go through setValueForKey, so observers
  // such as a toolkit's title binding see each change.
  defineKey(
      "title", [this] { return Value(mTitle); }, [this](const Value& v) { mTitle = v.asString(); });
  defineKey(
      "visible", [this] { return Value(mVisible); },
      [this](const Value& v) { mVisible = v.asBool(); });
  // A default empty content view keeps contentView() non-null from construction on.
  setContentView(std::make_shared<View>());
}

Window::~Window() {
  // A window that goes while shown is hidden and its sheet session ended
  // first, so that no toolkit keeps drawing it; its end handler is not called
  // (whoever held it is going too). A parent forgets it.
  Toolkit& toolkit = Application::shared().toolkit();
  if (mVisible) toolkit.windowDidOrderOut(*this);
  // The link is cleared on both sides so neither window keeps a pointer to a destroyed one. The
  // toolkit ends the sheet with result 0.
  if (mSheetParent != nullptr) {
    mSheetParent->mAttachedSheet = nullptr;
    toolkit.sheetDidEnd(*this, 0);
  }
  if (mAttachedSheet != nullptr) mAttachedSheet->mSheetParent = nullptr;
  if (mContentView) mContentView->setWindowOfTree(nullptr);
}

void Window::setTitle(std::string title) {
  setValueForKey("title", Value(std::move(title)));
}

void Window::setContentView(std::shared_ptr<View> view) {
  // A null view is replaced by an empty one, so findViewWithIdentifier can dereference
  // mContentView without a check.
  if (!view) view = std::make_shared<View>();
  // Resigning first commits any edit in a text field of the old content before that content leaves
  // the window.
  makeFirstResponder(nullptr);
  if (mContentView) mContentView->setWindowOfTree(nullptr);
  mContentView = std::move(view);
  mContentView->setWindowOfTree(this);
}

View* Window::findViewWithIdentifier(std::string_view identifier) const {
  return mContentView->findViewWithIdentifier(identifier);
}

void Window::makeKeyAndOrderFront() {
  setVisible(true);
  Application::shared().toolkit().windowDidOrderFront(*this);
}

void Window::orderOut() {
  // The early return keeps the toolkit from being told twice about a window that is already
  // hidden.
  if (!mVisible) return;
  setVisible(false);
  Application::shared().toolkit().windowDidOrderOut(*this);
}

void Window::setVisible(bool visible) {
  if (visible != mVisible) setValueForKey("visible", visible);
}

bool Window::makeFirstResponder(Responder* responder) {
  // Asking for the current responder again runs no resign or become cycle.
  if (responder == mFirstResponder) return true;
  if (mFirstResponder != nullptr && !mFirstResponder->resignFirstResponder()) return false;
  // The responder is cleared before the new one is asked, so a refusal from `responder` leaves the
  // window with none.
  mFirstResponder = nullptr;
  if (responder == nullptr) return true;
  if (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder()) return false;
  // For a text field the field editor holds the keyboard and the control becomes its delegate.
  if (auto* control = dynamic_cast<Control*>(responder); control && control->isTextField()) {
    mFieldEditor.beginEditing(*control);
    mFirstResponder = &mFieldEditor;
  } else {
    mFirstResponder = responder;
  }
  return true;
}

}  // namespace vn
