/*
 * Keeps a control's value, title and completions behind observable keys whose getters and setters
 * use the members. Every setter goes through setValueForKey, so observers see each change. User
 * changes then go on to the value sink, and buttons call their target's action by name.
 */
#include "ui/Control.h"

#include "ui/ActionTarget.h"
#include "ui/Event.h"

namespace vn {

Control::Control(Kind kind, std::string identifier) : View(std::move(identifier)), mKind(kind) {
  // Text kinds start with an empty string and check boxes with false; the other kinds keep an
  // empty value.
  if (isTextField() || kind == Kind::kLabel || kind == Kind::kComboBox) mValue = std::string();
  if (kind == Kind::kCheckBox) mValue = false;
  defineKey(
      "value", [this] { return mValue; }, [this](const Value& v) { mValue = v; });
  defineKey(
      "title", [this] { return Value(mTitle); }, [this](const Value& v) { mTitle = v.asString(); });
  defineKey(
      "contentValues", [this] { return Value(mContentValues); },
      [this](const Value& v) { mContentValues = v.asStringList(); });
}

void Control::setValue(const Value& value) {
  setValueForKey("value", value);
}

std::string Control::stringValue() const {
  if (mValue.isString()) return mValue.asString();
  if (mValue.isNone()) return "";
  return mValue.describe();
}

void Control::setTitle(std::string title) {
  setValueForKey("title", Value(std::move(title)));
}

void Control::setContentValues(std::vector<std::string> values) {
  setValueForKey("contentValues", Value(std::move(values)));
}

void Control::userSetValue(const Value& value) {
  setValue(value);
  // The sink gets mValue as the setter left it, which is the same value the observers saw.
  if (mValueSink) mValueSink(mValue);
}

void Control::commitValue(const std::string& text) {
  userSetValue(Value(text));
}

void Control::setTarget(ActionTarget* target, std::string action) {
  mTarget = target;
  mAction = std::move(action);
}

bool Control::performClick() {
  // Any failed check returns false without calling the target.
  if (!isEnabled() || isHidden() || mTarget == nullptr || mAction.empty()) return false;
  return mTarget->performAction(mAction, this);
}

bool Control::performKeyEquivalent(const Event& event) {
  // Only buttons with a key set take the key here; anything else goes on to View.
  if (mKind == Kind::kButton && mKeyEquivalent != 0 &&
      event.firstCharacterIgnoringModifiers() == mKeyEquivalent)
    return performClick();
  return View::performKeyEquivalent(event);
}

bool Control::acceptsFirstResponder() const {
  // Labels and progress bars never take focus, and disabled controls never do either.
  return isEnabled() && mKind != Kind::kLabel && mKind != Kind::kProgressBar;
}

}  // namespace vn
