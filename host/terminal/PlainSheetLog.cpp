/*
 * Prints the sheet's title once at construction, then on each report walks the content view for
 * the item label and the error labels, printing any whose text differs from what was last printed
 * for that identifier.
 */
#include "terminal/PlainSheetLog.h"

#include <vector>

#include "terminal/ViewText.h"

namespace vn::terminal {

PlainSheetLog::PlainSheetLog(Window& sheet, Terminal& terminal)
    : SheetRenderer(sheet), mTerminal(terminal) {
  mTerminal.printLines({sheet.title()});
  report();
}

void PlainSheetLog::report() {
  std::vector<std::string> lines;
  forEachControl(*sheet().contentView(), [&](const Control& control) {
    const bool isItem = control.identifier() == kItemLabelIdentifier;
    if (!isItem && !isErrorLabel(control)) return;
    const std::string text = control.stringValue();
    // operator[] inserts an empty entry the first time, so a label that starts out empty prints
    // nothing until it gains text; an emptied label records "", so its old text later prints
    // again.
    std::string& printed = mPrinted[control.identifier()];
    if (text == printed) return;
    printed = text;
    if (text.empty()) return;
    // A new item: its errors are news again, even when they read the same.
    if (isItem)
      std::erase_if(mPrinted,
                    [](const auto& entry) { return entry.first != kItemLabelIdentifier; });
    lines.push_back(text);
  });
  if (!lines.empty()) mTerminal.printLines(lines);
}

}  // namespace vn::terminal
