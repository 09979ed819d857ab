/*
 * Turns a view tree into text lines and answers the terminal's questions about its controls.
 * composeLines walks the tree once through Composer, which passes down either no row, so each
 * control becomes its own line, or the row being filled, so every control below joins that one
 * line, even through nested containers. The other functions read single controls or visit every
 * control in pre-order through forEachControl, which, unlike composition, does not skip hidden
 * views.
 */
#include "terminal/ViewText.h"

#include <algorithm>
#include <cmath>

namespace vn::terminal {
namespace {

constexpr std::string_view kErrorSuffix = "Error";
constexpr int kBarWidth = 20;

// Holds what one walk needs: the renderer's text for each control, the control that marks a line
// as focused, and the vector that lines are appended to.
struct Composer {
  const ControlText& textOf;
  const Control* focus;
  std::vector<Line>& lines;

  // `line`: the row being filled, or null in a column.
  void compose(const View& view, Line* line) {
    if (view.isHidden()) return;
    if (const auto* control = dynamic_cast<const Control*>(&view)) {
      const std::string text = textOf(*control);
      // In a column, a control with empty text adds no line, so a focused control whose text is
      // empty leaves no focused line.
      if (line == nullptr) {
        if (!text.empty()) lines.push_back(Line{text, control == focus});
        return;
      }
      if (!text.empty()) {
        if (!line->text.empty()) line->text += ' ';
        line->text += text;
      }
      // A row is marked focused even when the focused control's own text is empty, but it is kept
      // only if the row as a whole gets some text.
      line->hasFocus = line->hasFocus || control == focus;
      return;
    }
    // Only a row met in column context opens a new Line; a row inside a row, or any other
    // container, passes its caller's line on.
    if (line == nullptr && view.layout() == View::Layout::kRow) {
      Line row;
      for (const auto& child : view.subviews()) compose(*child, &row);
      if (!row.text.empty()) lines.push_back(std::move(row));
      return;
    }
    for (const auto& child : view.subviews()) compose(*child, line);
  }
};

}  // namespace

std::vector<Line> composeLines(const View& root, const ControlText& textOf, const Control* focus) {
  std::vector<Line> lines;
  Composer{textOf, focus, lines}.compose(root, nullptr);
  return lines;
}

void forEachControl(const View& root, const std::function<void(const Control&)>& visit) {
  if (const auto* control = dynamic_cast<const Control*>(&root)) visit(*control);
  for (const auto& child : root.subviews()) forEachControl(*child, visit);
}

bool isErrorLabel(const Control& control) {
  const std::string& id = control.identifier();
  // The size check keeps compare's start position from wrapping below zero for identifiers shorter
  // than the suffix.
  return control.kind() == Control::Kind::kLabel && id.size() >= kErrorSuffix.size() &&
         id.compare(id.size() - kErrorSuffix.size(), kErrorSuffix.size(), kErrorSuffix) == 0;
}

bool isEditable(const Control& control) {
  switch (control.kind()) {
    case Control::Kind::kTextField:
    case Control::Kind::kSecureTextField:
    case Control::Kind::kCheckBox:
    case Control::Kind::kChoice:
    case Control::Kind::kComboBox:
      return true;
    default:
      return false;
  }
}

bool hasEditableControl(const View& root) {
  bool found = false;
  forEachControl(root, [&found](const Control& control) { found = found || isEditable(control); });
  return found;
}

const Control* buttonWithKeyEquivalent(const View& root, char32_t character) {
  const Control* button = nullptr;
  // Keeps the first match in pre-order, hidden buttons included; later matches are ignored.
  forEachControl(root, [&](const Control& control) {
    if (button == nullptr && control.kind() == Control::Kind::kButton &&
        control.keyEquivalent() == character)
      button = &control;
  });
  return button;
}

std::string chosenItemTitle(const Control& choice) {
  const std::int64_t tag = choice.value().asInt64();
  for (const auto& item : choice.items())
    if (item.tag == tag) return item.title;
  return "";
}

int percentOf(const Control& bar) {
  const double value = bar.value().asDouble();
  if (!(value > 0)) return 0;  // NaN too
  return static_cast<int>(std::lround(std::min(value, 100.0)));
}

std::string progressBarText(const Control& bar) {
  const int percent = percentOf(bar);
  // Integer division floors: 25% gives 5 of 20 marks, 99% gives 19.
  const int filled = percent * kBarWidth / 100;
  std::string text = "[";
  text.append(static_cast<std::size_t>(filled), '#');
  text.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  text += "] ";
  const std::string number = std::to_string(percent);
  text.append(3 - number.size(), ' ');
  return text + number + "%";
}

std::string headerText(const Control& control) {
  switch (control.kind()) {
    case Control::Kind::kLabel:
    case Control::Kind::kTextField:
    case Control::Kind::kComboBox:
      return control.stringValue();
    case Control::Kind::kCheckBox:
      return (control.value().asBool() ? "[x] " : "[ ] ") + control.title();
    case Control::Kind::kChoice:
      return chosenItemTitle(control);
    case Control::Kind::kProgressBar:
      return progressBarText(control);
    case Control::Kind::kSecureTextField:
    case Control::Kind::kButton:
      return "";
  }
  return "";
}

}  // namespace vn::terminal
