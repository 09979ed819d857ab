#pragma once
// The window's one field editor: while a text field is being edited, the text
// being typed lives here and the field editor, not the text field, is the
// window's first responder. Each change of the text tells the field's delegate
// (controlTextDidChange); when editing ends (the window takes the keyboard
// away) the text goes into the control (commitValue) and the delegate hears
// controlTextDidEndEditing.
//
// Toolkits and tests type through setString(); only the window starts and
// ends editing. Thread: the run loop's thread.

#include <string>

#include "ui/Responder.h"

namespace vn {

class Control;

class FieldEditor final : public Responder {
 public:
  const std::string& string() const { return mString; }
  // Replaces the text being typed and tells the delegate of the edited field.
  // Does nothing when no field is being edited.
  void setString(std::string text);

  // The text field being edited; null when none is.
  Control* delegate() const { return mControl; }
  bool isEditing() const { return mControl != nullptr; }

  bool acceptsFirstResponder() const override { return true; }
  // Ends editing: the text goes into the control, the delegate is told.
  bool resignFirstResponder() override;

 private:
  friend class Window;
  // Starts editing `control` with its current value.
  void beginEditing(Control& control);

  Control* mControl = nullptr;
  std::string mString;
};

}  // namespace vn
