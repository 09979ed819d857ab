/*
 * Holds the text of the field being edited from beginEditing to resignFirstResponder, and tells
 * the field's delegate when editing starts, on each change and when it ends.
 */
#include "ui/FieldEditor.h"

#include "ui/Control.h"

namespace vn {

void FieldEditor::beginEditing(Control& control) {
  mControl = &control;
  mString = control.stringValue();
  if (TextFieldDelegate* delegate = control.delegate())
    delegate->controlTextDidBeginEditing(TextNotification{control, *this});
}

void FieldEditor::setString(std::string text) {
  if (mControl == nullptr) return;
  mString = std::move(text);
  if (TextFieldDelegate* delegate = mControl->delegate())
    delegate->controlTextDidChange(TextNotification{*mControl, *this});
}

bool FieldEditor::resignFirstResponder() {
  Control* control = mControl;
  if (control == nullptr) return true;
  // This is cleared before commitValue and the delegate run, so isEditing is already false inside
  // them and a nested resign returns at once.
  mControl = nullptr;
  control->commitValue(mString);
  if (TextFieldDelegate* delegate = control->delegate())
    delegate->controlTextDidEndEditing(TextNotification{*control, *this});
  return true;
}

}  // namespace vn
