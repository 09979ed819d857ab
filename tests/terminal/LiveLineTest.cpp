// The progress sheet as one live line on a real pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "Session.h"
#include "VNExportStatus.h"
#include "terminal/LiveLineRenderer.h"

namespace vn::test {
namespace {

using LiveLineTest = TerminalTest;
using namespace std::chrono_literals;
using terminal::LiveLineRenderer;

// How often the line was drawn: each drawing shows the percent once.
std::size_t drawings(const std::string& output) {
  const std::regex percent("[0-9]+%");
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(output.begin(), output.end(), percent), {}));
}

TEST_F(LiveLineTest, ShowsBarFiguresItemAndErrorLine) {
  Session s(120);
  auto status = VNExportStatus::create(4 * 1024 * 1024);
  status->setTransBytes(1024 * 1024);
  s.controller.set("uploadStatus", status);
  s.controller.set("uploadingItemName", "IMG_0001.jpg");
  s.begin("progressSheet");
  ASSERT_TRUE(s.waitForText("25%"));
  const Screen& screen = s.pty.screen();
  EXPECT_TRUE(screen.shows("Uploading to Vistuno   s: Stop"));
  const int line = screen.rowOf("25%");
  EXPECT_EQ(screen.lines()[static_cast<std::size_t>(line)],
            "IMG_0001.jpg  [#####...............]  25%  1.00 MB of 4.00 MB  "
            "Rate: 0.00 bit/s  Time remaining: 00 : 00 : 00");

  // Changes show at the next drawing, at most a tenth of a second later.
  s.controller.set("uploadErrorMessage", "The connection failed. Trying again.");
  s.clock.advance(LiveLineRenderer::kRedrawInterval);
  ASSERT_TRUE(s.waitForText("The connection failed. Trying again."));
  EXPECT_EQ(screen.rowOf("The connection failed."), line + 1);
  s.controller.set("uploadErrorMessage", "");
  s.clock.advance(LiveLineRenderer::kRedrawInterval);
  ASSERT_TRUE(s.waitFor([&] { return !screen.shows("The connection failed."); }));
  EXPECT_EQ(screen.rowOf("25%"), line);  // redrawn in place, not below
}

TEST_F(LiveLineTest, RedrawsAtMostTenTimesASecond) {
  Session s;
  s.controller.set("uploadStatus", VNExportStatus::create(1000));
  s.begin("progressSheet");
  ASSERT_TRUE(s.waitForText("0%"));
  const std::size_t before = drawings(s.pty.output());

  // A hundred changes over one second of the loop's clock.
  for (int i = 1; i <= 100; ++i) {
    s.controller.sendBytes(static_cast<std::uint64_t>(i) * 10);
    s.clock.advance(10ms);
    s.loop.runOnce(0ms);
  }
  // The last change shows, within the interval.
  ASSERT_TRUE(s.waitForText("100%"));
  const std::size_t during = drawings(s.pty.output()) - before;
  EXPECT_LE(during, 10u);
  EXPECT_GE(during, 5u);  // and the line stayed live meanwhile
}

TEST_F(LiveLineTest, ANarrowTerminalGetsTheFiguresOnMoreLinesAndNothingWraps) {
  Session s(40);
  s.controller.set("uploadStatus", VNExportStatus::create(100));
  s.controller.set("uploadErrorMessage", "Could not connect to Vistuno. Trying again.");
  s.begin("progressSheet");
  ASSERT_TRUE(s.waitForText("0%"));
  for (int percent : {10, 20, 30}) {
    s.controller.sendBytes(static_cast<std::uint64_t>(percent));
    s.clock.advance(LiveLineRenderer::kRedrawInterval);
    ASSERT_TRUE(s.waitForText(std::to_string(percent) + "%"));
  }
  // Each drawing replaced the last: had a line wrapped, the redraws would
  // have left old lines behind.
  const auto lines = s.pty.screen().lines();
  const auto bar = static_cast<std::size_t>(s.pty.screen().rowOf("30%"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find('%') != line.npos; }),
            1);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(bar), lines.end()),
            (std::vector<std::string>{"[######..............]  30%", "30.00 bytes of 100.00 bytes",
                                      "Rate: 0.00 bit/s", "Time remaining: 00 : 00 : 00",
                                      "Could not connect to Vistuno. Trying a…"}));
}

TEST_F(LiveLineTest, StoppingLeavesTheFinalLine) {
  Session s;
  s.controller.set("uploadStatus", VNExportStatus::create(100));
  Window& sheet = s.begin("progressSheet");
  ASSERT_TRUE(s.waitForText("0%"));
  // A change that still waits for its drawing (the clock stands still) when
  // the user stops.
  s.controller.sendBytes(42);
  s.pty.type("s");
  ASSERT_TRUE(s.waitFor([&] { return s.controller.logged("stop"); }));
  EXPECT_FALSE(sheet.isVisible());
  ASSERT_TRUE(s.waitForText("42%"));
}

}  // namespace
}  // namespace vn::test
