/*
 * Draws a sheet as a form in the terminal and routes keys to its controls. Focus is never stored
 * here: focusedControl derives it from the window's first responder each time, mapping the shared
 * field editor back to the field it edits, and focusChain is rebuilt from the visible view tree on
 * each move. handleKey dispatches to editing, focus moves or key equivalents and then requests a
 * redraw unless the sheet closed. draw builds one line per row through textOf, marks the focused
 * one and hands them to the terminal's region, which finished clears.
 */
#include "terminal/FormRenderer.h"

#include <algorithm>

#include "terminal/TextLayout.h"
#include "terminal/ViewText.h"
#include "ui/Event.h"

namespace vn::terminal {
namespace {

// Columns between a field's brackets, the cursor included.
constexpr std::size_t kFieldWidth = 24;
constexpr std::string_view kCursor = "_";

// Depth first, a parent before its children; a hidden view skips its whole subtree, so the chain
// follows the view tree's order.
void collectFocusable(View& view, std::vector<Control*>& chain) {
  if (view.isHidden()) return;
  if (auto* control = dynamic_cast<Control*>(&view); control && control->acceptsFirstResponder())
    chain.push_back(control);
  for (const auto& child : view.subviews()) collectFocusable(*child, chain);
}

// Focused "ab" becomes "[" + "ab_" padded to 24 columns + "]"; unfocused, the cursor is left out.
std::string fieldText(const std::string& text, bool focused) {
  return "[" + padToWidth(text + (focused ? std::string(kCursor) : ""), kFieldWidth) + "]";
}

}  // namespace

FormRenderer::FormRenderer(Window& sheet, Terminal& terminal, RunLoop& loop)
    : SheetRenderer(sheet),
      mTerminal(terminal),
      mRedraw(loop, Clock::Duration::zero(), [this] { draw(); }) {
  // Initial focus is chosen only when the sheet's creator gave the keyboard to no control.
  if (focusedControl() == nullptr) {
    const std::vector<Control*> chain = focusChain();
    auto empty = std::find_if(chain.begin(), chain.end(), [](const Control* control) {
      return control->isTextField() && control->stringValue().empty();
    });
    if (empty != chain.end())
      sheet.makeFirstResponder(*empty);
    else if (!chain.empty())
      sheet.makeFirstResponder(chain.front());
  }
  // The throttle's interval is zero, so the first drawing is asked for at once.
  mRedraw.request();
}

void FormRenderer::handleKey(const Key& key) {
  switch (key.kind) {
    case Key::Kind::kText:
      actOnFocusedControl(key);
      break;
    case Key::Kind::kBackspace:
      deleteBackwardInFocusedField();
      break;
    case Key::Kind::kTab:
    case Key::Kind::kDown:
      moveFocus(1);
      break;
    case Key::Kind::kBackTab:
    case Key::Kind::kUp:
      moveFocus(-1);
      break;
    // Left and Right only step a choice; other controls ignore them.
    case Key::Kind::kLeft:
    case Key::Kind::kRight:
      actOnFocusedControl(key);
      break;
    case Key::Kind::kReturn:
      pressKeyEquivalent(Event::kReturnCharacter, Event::kReturnKeyCode);  // may close this
      break;
    case Key::Kind::kEscape:
    case Key::Kind::kInterrupt:
      pressKeyEquivalent(Event::kEscapeCharacter, Event::kEscapeKeyCode);  // may close this
      break;
  }
  // Typing changes the field editor, which nothing observes.
  if (!isClosed()) mRedraw.request();
}

void FormRenderer::finished() {
  // Cancelled before clearing, so no drawing still queued runs after the region is gone.
  mRedraw.cancel();
  mTerminal.clearRegion();
}

void FormRenderer::draw() {
  if (isClosed()) return;
  std::vector<std::string> lines{styled(style::kBold, sheet().title())};
  const Control* focus = focusedControl();
  for (const Line& line : composeLines(
           *sheet().contentView(), [this](const Control& c) { return textOf(c); }, focus))
    lines.push_back((line.hasFocus ? "> " : "  ") + line.text);
  lines.push_back(styled(style::kDim, hintLine()));
  mTerminal.drawRegion(std::move(lines));
}

std::string FormRenderer::textOf(const Control& control) const {
  // Compared by address, as focusedControl answers the very control in the view tree.
  const bool focused = &control == focusedControl();
  switch (control.kind()) {
    case Control::Kind::kLabel: {
      const std::string text = control.stringValue();
      return isErrorLabel(control) && !text.empty() ? styled(style::kRed, text) : text;
    }
    case Control::Kind::kTextField: {
      // While a field is being edited its typed text is still in the field editor, not in the
      // control, so that text is shown.
      const FieldEditor& editor = sheet().fieldEditor();
      return fieldText(editor.delegate() == &control ? editor.string() : control.stringValue(),
                       focused);
    }
    case Control::Kind::kSecureTextField:
      return fieldText("", focused);  // never what was typed, nor how much
    case Control::Kind::kComboBox:
      return fieldText(control.stringValue(), focused);
    case Control::Kind::kCheckBox: {
      const std::string text = (control.value().asBool() ? "[x] " : "[ ] ") + control.title();
      return focused ? styled(style::kReverse, text) : text;
    }
    case Control::Kind::kChoice: {
      const std::string text = "< " + chosenItemTitle(control) + " >";
      return focused ? styled(style::kReverse, text) : text;
    }
    case Control::Kind::kButton: {
      const std::string text = "[ " + control.title() + " ]";
      // A disabled button is dimmed, focused or not.
      if (!control.isEnabled()) return styled(style::kDim, text);
      return focused ? styled(style::kReverse, text) : text;
    }
    case Control::Kind::kProgressBar:
      return progressBarText(control);
  }
  // Reached only with a kind the switch does not list.
  return "";
}

std::string FormRenderer::hintLine() const {
  std::string hint = "Tab, arrows: move   Space: check, press";
  const View& content = *sheet().contentView();
  // Each hint appears only when the content has a button with that key equivalent.
  if (const Control* button = buttonWithKeyEquivalent(content, Event::kReturnCharacter))
    hint += "   Enter: " + button->title();
  if (const Control* button = buttonWithKeyEquivalent(content, Event::kEscapeCharacter))
    hint += "   Esc: " + button->title();
  return hint;
}

std::vector<Control*> FormRenderer::focusChain() const {
  std::vector<Control*> chain;
  collectFocusable(*sheet().contentView(), chain);
  return chain;
}

Control* FormRenderer::focusedControl() const {
  Responder* responder = sheet().firstResponder();
  if (responder == nullptr) return nullptr;
  // The field editor is first responder while a text field is edited, and its delegate is that
  // field.
  if (responder == &sheet().fieldEditor()) return sheet().fieldEditor().delegate();
  return dynamic_cast<Control*>(responder);
}

void FormRenderer::moveFocus(int step) {
  const std::vector<Control*> chain = focusChain();
  if (chain.empty()) return;
  const auto count = static_cast<int>(chain.size());
  auto at = std::find(chain.begin(), chain.end(), focusedControl());
  // Without a focused control in the chain, forward goes to the first and backward to the last;
  // with 4 controls, index 3 plus 1 gives (3+1+4)%4 = 0 and index 0 minus 1 gives (0-1+4)%4 = 3.
  int next = step > 0 ? 0 : count - 1;
  if (at != chain.end()) next = (static_cast<int>(at - chain.begin()) + step + count) % count;
  // Ends the edit in progress: the typed text goes to the field and its model.
  sheet().makeFirstResponder(chain[static_cast<std::size_t>(next)]);
}

void FormRenderer::typeIntoFocusedField(const std::string& text) {
  FieldEditor& editor = sheet().fieldEditor();
  // Characters count only while an edit is in progress; otherwise they are dropped.
  if (editor.isEditing()) editor.setString(editor.string() + text);
}

void FormRenderer::deleteBackwardInFocusedField() {
  Control* control = focusedControl();
  if (control == nullptr) return;
  // A combo box is not edited through the field editor, so Backspace trims its value directly.
  if (control->kind() == Control::Kind::kComboBox) {
    control->userSetValue(Value(withoutLastCharacter(control->stringValue())));
    return;
  }
  FieldEditor& editor = sheet().fieldEditor();
  if (editor.isEditing()) editor.setString(withoutLastCharacter(editor.string()));
}

void FormRenderer::actOnFocusedControl(const Key& key) {
  Control* control = focusedControl();
  if (control == nullptr) return;
  const bool space = key.kind == Key::Kind::kText && key.text == " ";
  switch (control->kind()) {
    case Control::Kind::kTextField:
    case Control::Kind::kSecureTextField:
      if (key.kind == Key::Kind::kText) typeIntoFocusedField(key.text);
      break;
    case Control::Kind::kComboBox:
      if (key.kind == Key::Kind::kText)
        control->userSetValue(Value(control->stringValue() + key.text));
      break;
    case Control::Kind::kCheckBox:
      if (space)
        control->userSetValue(Value(!control->value().asBool()));
      else if (key.text == "y" || key.text == "Y")
        control->userSetValue(Value(true));
      else if (key.text == "n" || key.text == "N")
        control->userSetValue(Value(false));
      break;
    case Control::Kind::kChoice: {
      const auto& items = control->items();
      // Only Space, Left and Right step a choice; a choice without items ignores every key.
      if (items.empty() ||
          !(space || key.kind == Key::Kind::kLeft || key.kind == Key::Kind::kRight))
        break;
      const std::int64_t tag = control->value().asInt64();
      auto at =
          std::find_if(items.begin(), items.end(), [tag](const auto& i) { return i.tag == tag; });
      const auto count = static_cast<std::ptrdiff_t>(items.size());
      // A tag matching no item counts as index 0; Left adds count - 1, one step back: with 3 items
      // at index 0, Left gives (0+2)%3 = 2 and Right gives 1.
      std::ptrdiff_t index = at == items.end() ? 0 : at - items.begin();
      index = (index + (key.kind == Key::Kind::kLeft ? count - 1 : 1)) % count;
      control->userSetValue(Value(items[static_cast<std::size_t>(index)].tag));
      break;
    }
    case Control::Kind::kButton:
      if (space) control->performClick();  // may close this
      break;
    // Labels and progress bars take no keys.
    case Control::Kind::kLabel:
    case Control::Kind::kProgressBar:
      break;
  }
}

}  // namespace vn::terminal
