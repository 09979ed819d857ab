#pragma once
// A sheet without fields to fill in (progress), drawn as one live line: the
// progress bar with its percent and the texts of the sheet's labels, in the
// sheet's order, and below it, when not empty, each error label on a line of
// its own. On a terminal too narrow for all of it, the line goes on below
// rather than lose the figures at its end. The title and the key that stops
// are printed once above it.
//
// The line is redrawn at most 10 times a second by the run loop's clock, so a
// transfer that reports thousands of changes costs ten drawings a second; a
// drawing always shows the latest values. Closing draws once more and leaves
// the line on screen.
//
// Keys: "s", Escape and Ctrl-C press the button with the Escape key
// equivalent (Stop).
// Thread: the run loop's thread; the terminal and the loop must outlive it.

#include <chrono>

#include "terminal/RedrawThrottle.h"
#include "terminal/SheetRenderer.h"
#include "terminal/Terminal.h"

namespace vn::terminal {

class LiveLineRenderer final : public SheetRenderer {
 public:
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  LiveLineRenderer(Window& sheet, Terminal& terminal, RunLoop& loop);

  void handleKey(const Key& key) override;

 private:
  void changed() override { mRedraw.request(); }
  void finished() override;
  void draw();

  Terminal& mTerminal;
  RedrawThrottle mRedraw;
};

}  // namespace vn::terminal
