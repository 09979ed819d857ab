#pragma once
// How the terminal reads views as lines of text. A column's subviews make one
// line each, a row's subviews one line together; hidden views and empty texts
// take no room. Each renderer says how one control reads (ControlText).
//
// The rules that go by identifier: a label whose identifier ends in "Error"
// is an error line (shown apart, in red); the label "currentPhoto" names the
// item a sheet is working on (plain output logs it when it changes).
// Thread: the run loop's thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Control.h"
#include "ui/View.h"

namespace vn::terminal {

inline constexpr std::string_view kItemLabelIdentifier = "currentPhoto";

struct Line {
  std::string text;
  bool hasFocus = false;  // the line shows `focus` (composeLines)
};

// The text of one control; "" takes no room.
using ControlText = std::function<std::string(const Control&)>;

std::vector<Line> composeLines(const View& root, const ControlText& textOf,
                               const Control* focus = nullptr);

// Calls `visit` for every control under `root` (itself included), in order,
// hidden ones too.
void forEachControl(const View& root, const std::function<void(const Control&)>& visit);

bool isErrorLabel(const Control& control);
// A control the user changes a value in: text fields, check box, choice,
// combo box. A sheet with one is a form.
bool isEditable(const Control& control);
bool hasEditableControl(const View& root);
// The button under `root` that answers `character` (Return, Escape); null
// when none does.
const Control* buttonWithKeyEquivalent(const View& root, char32_t character);

// The title of the chosen item of a choice ("" when none matches its value).
std::string chosenItemTitle(const Control& choice);
// A progress bar's value as whole percent, 0 to 100.
int percentOf(const Control& bar);
// "[#####...............]  25%"
std::string progressBarText(const Control& bar);

// How a control reads in a header: what it shows, without buttons and
// without ever the text of a secure field.
std::string headerText(const Control& control);

}  // namespace vn::terminal
