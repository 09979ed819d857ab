#include "terminal/LiveLineRenderer.h"

#include "terminal/TextLayout.h"
#include "terminal/ViewText.h"
#include "ui/Event.h"

namespace vn::terminal {
namespace {

// How a control reads in the live line: error labels and buttons go elsewhere.
std::string liveText(const Control& control) {
  if (control.kind() == Control::Kind::kProgressBar) return progressBarText(control);
  if (control.kind() == Control::Kind::kLabel && !isErrorLabel(control))
    return control.stringValue();
  return "";
}

}  // namespace

LiveLineRenderer::LiveLineRenderer(Window& sheet, Terminal& terminal, RunLoop& loop)
    : SheetRenderer(sheet),
      mTerminal(terminal),
      mRedraw(loop, kRedrawInterval, [this] { draw(); }) {
  std::string title = styled(style::kBold, sheet.title());
  if (const Control* stop = buttonWithKeyEquivalent(*sheet.contentView(), Event::kEscapeCharacter))
    title += styled(style::kDim, "   s: " + stop->title());
  mTerminal.printLines({title});
  mRedraw.request();
}

void LiveLineRenderer::handleKey(const Key& key) {
  const bool stop = key.kind == Key::Kind::kEscape || key.kind == Key::Kind::kInterrupt ||
                    (key.kind == Key::Kind::kText && (key.text == "s" || key.text == "S"));
  if (stop) pressKeyEquivalent(Event::kEscapeCharacter, Event::kEscapeKeyCode);  // may close this
}

void LiveLineRenderer::finished() {
  mRedraw.cancel();
  draw();  // the final figures, even when a drawing was still waiting
  mTerminal.keepRegion();
}

void LiveLineRenderer::draw() {
  // The parts side by side; a part that would not fit starts a new line, so
  // a narrow terminal still shows every figure (drawRegion cuts the rest).
  const auto width = static_cast<std::size_t>(mTerminal.columns() - 1);
  std::vector<std::string> lines{""};
  for (const Line& part : composeLines(*sheet().contentView(), liveText)) {
    std::string& line = lines.back();
    if (line.empty())
      line = part.text;
    else if (columnsOf(line) + 2 + columnsOf(part.text) <= width)
      line += "  " + part.text;
    else
      lines.push_back(part.text);
  }
  forEachControl(*sheet().contentView(), [&lines](const Control& control) {
    if (isErrorLabel(control) && !control.isHidden() && !control.stringValue().empty())
      lines.push_back(styled(style::kRed, control.stringValue()));
  });
  mTerminal.drawRegion(std::move(lines));
}

}  // namespace vn::terminal
