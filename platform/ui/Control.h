#pragma once
// A control: a view that shows a value and, for most kinds, lets the user
// change it or act.
//
// Observable keys (besides the view's "hidden" and "enabled"):
//   "value"          what the control shows or holds: text for labels, text
//                    fields and combo boxes; bool for a check box; the tag of
//                    the chosen item for a choice; 0 to 100 for a progress bar
//   "title"          the text of a button or check box
//   "contentValues"  the completions a combo box offers (list of strings)
//
// The interface binds these keys to the plug-in's models (Interface.h). What
// the user changes comes back through userSetValue() (check boxes, choices,
// combo boxes) or, for text fields, through the window's field editor, which
// hands the text to the control when editing ends (commitValue). Either way
// the binding then writes the model.
//
// Buttons call their target's action by name (performClick); a button with a
// key equivalent also answers that key (Return, Escape).
//
// Thread: the run loop's thread. The target and the delegate are not owned;
// they must outlive the control or be cleared first.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/View.h"

namespace vn {

class ActionTarget;
class FieldEditor;
class Control;

// What a text field's delegate is told while the user edits it. `fieldEditor`
// holds the text being typed (the control's value changes only when editing
// ends).
struct TextNotification {
  Control& control;
  FieldEditor& fieldEditor;
};

class TextFieldDelegate {
 public:
  virtual void controlTextDidBeginEditing(const TextNotification& /*notification*/) {}
  virtual void controlTextDidChange(const TextNotification& /*notification*/) {}
  virtual void controlTextDidEndEditing(const TextNotification& /*notification*/) {}

 protected:
  ~TextFieldDelegate() = default;
};

class Control : public View {
 public:
  enum class Kind {
    kLabel,
    kTextField,
    kSecureTextField,  // a password: toolkits never show its text
    kButton,
    kCheckBox,
    kChoice,  // one of a few fixed items (upload size)
    kComboBox,
    kProgressBar,
  };
  struct Item {
    std::string title;
    std::int64_t tag = 0;
  };

  Control(Kind kind, std::string identifier);

  Kind kind() const { return mKind; }
  bool isTextField() const { return mKind == Kind::kTextField || mKind == Kind::kSecureTextField; }

  const Value& value() const { return mValue; }
  // Sets "value" (observers are told); does not write back to a binding.
  void setValue(const Value& value);
  std::string stringValue() const;
  const std::string& title() const { return mTitle; }
  void setTitle(std::string title);
  const std::vector<std::string>& contentValues() const { return mContentValues; }
  void setContentValues(std::vector<std::string> values);
  // The fixed items of a choice, in order.
  const std::vector<Item>& items() const { return mItems; }
  void setItems(std::vector<Item> items) { mItems = std::move(items); }

  // A value the user chose: setValue, then the value sink (the binding).
  void userSetValue(const Value& value);
  // Called by the field editor when editing ends: the typed text becomes the
  // value and goes to the binding.
  void commitValue(const std::string& text);
  // Where user changes go (the interface's binding sets it; none: nowhere).
  void setValueSink(std::function<void(const Value&)> sink) { mValueSink = std::move(sink); }

  // The button's action: `target` performs `action` when clicked.
  void setTarget(ActionTarget* target, std::string action);
  ActionTarget* target() const { return mTarget; }
  const std::string& action() const { return mAction; }
  // A key that clicks the button (0: none), for example Return or Escape.
  void setKeyEquivalent(char32_t character) { mKeyEquivalent = character; }
  char32_t keyEquivalent() const { return mKeyEquivalent; }
  // Runs the action when the control is enabled and shown; false otherwise
  // or when the target has no such action.
  bool performClick();

  void setDelegate(TextFieldDelegate* delegate) { mDelegate = delegate; }
  TextFieldDelegate* delegate() const { return mDelegate; }

  bool performKeyEquivalent(const Event& event) override;
  bool acceptsFirstResponder() const override;

 private:
  Kind mKind;
  Value mValue;
  std::string mTitle;
  std::vector<std::string> mContentValues;
  std::vector<Item> mItems;
  std::function<void(const Value&)> mValueSink;
  ActionTarget* mTarget = nullptr;
  std::string mAction;
  char32_t mKeyEquivalent = 0;
  TextFieldDelegate* mDelegate = nullptr;
};

}  // namespace vn
