#pragma once
// A sheet as plain lines, for output that is no terminal (a pipe, a log): the
// title when the sheet begins, then the text of the item label each time it
// changes to a new non-empty text (one line per photo), and each error label
// each time it shows a new non-empty text (the same error set again without
// being cleared in between, for the same item, is not repeated). Nothing is
// drawn, nothing is read.
// Thread: the run loop's thread; the terminal must outlive it.

#include <map>
#include <string>

#include "terminal/SheetRenderer.h"
#include "terminal/Terminal.h"

namespace vn::terminal {

class PlainSheetLog final : public SheetRenderer {
 public:
  PlainSheetLog(Window& sheet, Terminal& terminal);

 private:
  void changed() override { report(); }
  // Prints what changed since the last report.
  void report();

  Terminal& mTerminal;
  // The last text printed for each label, by identifier.
  std::map<std::string, std::string> mPrinted;
};

}  // namespace vn::terminal
