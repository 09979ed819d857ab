/*
 * Registers the renderer as an observer of every view under the sheet's content view and keeps
 * each view and key pair, so the same pairs can be removed on close or destruction. Any notice
 * that arrives before close becomes changed(), and close calls finished() once.
 */
#include "terminal/SheetRenderer.h"

#include "ui/Control.h"
#include "ui/Event.h"

namespace vn::terminal {
namespace {

// Marks this class's observations.
constexpr int kContext = 0;

void collect(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<View>>& views) {
  views.push_back(view);
  for (const auto& child : view->subviews()) collect(child, views);
}

}  // namespace

SheetRenderer::SheetRenderer(Window& sheet) : mSheet(sheet) {
  std::vector<std::shared_ptr<View>> views;
  collect(sheet.contentView(), views);
  for (const auto& view : views) {
    const bool isControl = dynamic_cast<Control*>(view.get()) != nullptr;
    for (const char* key : {"hidden", "value", "enabled", "title"}) {
      // Plain views are watched only for "hidden"; controls are also watched for value, enabled
      // and title.
      if (!isControl && std::string_view(key) != "hidden") continue;
      view->addObserver(this, key, 0, &kContext);
      mObserved.emplace_back(view, key);
    }
  }
}

SheetRenderer::~SheetRenderer() {
  stopObserving();
}

void SheetRenderer::close() {
  if (mClosed) return;
  // Observation ends before finished(), so no change notice reaches a subclass while it takes its
  // drawing down.
  stopObserving();
  finished();
  mClosed = true;
}

void SheetRenderer::observeValueForKeyPath(const std::string&, Observable&, const KeyValueChange&,
                                           const void*) {
  if (!mClosed) changed();
}

bool SheetRenderer::pressKeyEquivalent(char32_t character, std::uint16_t keyCode) {
  return mSheet.contentView()->performKeyEquivalent(Event::keyDown(character, keyCode));
}

void SheetRenderer::stopObserving() {
  for (const auto& [view, key] : mObserved) view->removeObserver(this, key, &kContext);
  mObserved.clear();
}

}  // namespace vn::terminal
