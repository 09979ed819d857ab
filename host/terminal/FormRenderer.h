#pragma once
// A sheet with fields to fill in, drawn as a form in the terminal's live
// region: the title, one line per row of the sheet, the focused line marked
// "> ", and a line of key hints.
//
// Keys: typed characters and Backspace edit the focused text field (through
// the window's field editor, so the field's delegate hears every change and
// the text reaches the model when editing ends); Tab, Shift-Tab and the
// Up and Down arrows move the keyboard to the next or previous control
// (Window::makeFirstResponder, which ends and commits the edit); Space
// toggles a check box, steps a choice or presses a button, "y" and "n" set a
// check box; Return and Escape go to the buttons with those key equivalents,
// and Ctrl-C counts as Escape. A secure field never shows what was typed.
//
// When the sheet begins, the keyboard goes to the first empty text field
// (the password when the user name came filled in), else to the first
// control that takes it. Closing erases the form.
// Thread: the run loop's thread; the terminal and the loop must outlive it.

#include <string>
#include <vector>

#include "terminal/RedrawThrottle.h"
#include "terminal/SheetRenderer.h"
#include "terminal/Terminal.h"

namespace vn::terminal {

class FormRenderer final : public SheetRenderer {
 public:
  FormRenderer(Window& sheet, Terminal& terminal, RunLoop& loop);

  void handleKey(const Key& key) override;

 private:
  void changed() override { mRedraw.request(); }
  void finished() override;
  void draw();
  std::string textOf(const Control& control) const;
  std::string hintLine() const;

  // Controls that take the keyboard, in order.
  std::vector<Control*> focusChain() const;
  // The control that has the keyboard (the edited text field while one is).
  Control* focusedControl() const;
  void moveFocus(int step);
  void typeIntoFocusedField(const std::string& text);
  void deleteBackwardInFocusedField();
  void actOnFocusedControl(const Key& key);

  Terminal& mTerminal;
  RedrawThrottle mRedraw;
};

}  // namespace vn::terminal
