#include "ExportSession.h"

#include <fmt/format.h>

#include "GThumb.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/gtk/GtkToolkit.h"

namespace vn::gthumb {
namespace {

std::shared_ptr<Control> label(const std::string& id, const std::string& text) {
  auto control = std::make_shared<Control>(Control::Kind::kLabel, id);
  control->setValue(Value(text));
  return control;
}

std::string photoLine(const SelectedPhoto& photo) {
  return fmt::format("{}  —  {} bytes  —  {}", photo.displayName, photo.size, photo.mimeType);
}

}  // namespace

ExportSession::ExportSession(GthBrowser* browser, GtkToolkit& toolkit,
                             std::function<void()> finished)
    : mBrowser(browser), mToolkit(toolkit), mFinished(std::move(finished)) {
  for (auto& photo : selectedPhotos(browser)) {
    if (isExportable(photo))
      mPhotos.push_back(std::move(photo));
    else
      ++mLeftOut;
  }
  defineAction("close", [this](View*) { end(); });
}

ExportSession::~ExportSession() {
  if (mSheet) {
    mSheet->orderOut();
    Application::shared().endSheet(*mSheet, 0);
  }
  mToolkit.setWindowWidget(mBrowserWindow, nullptr);
}

void ExportSession::begin() {
  mToolkit.setWindowWidget(mBrowserWindow, GTK_WINDOW(mBrowser));
  mSheet = std::make_shared<Window>("vistunoSelection", "Export to Vistuno");
  auto content = std::make_shared<View>("vistunoSelection.content");
  std::string count =
      fmt::format("{} photo{} to export", mPhotos.size(), mPhotos.size() == 1 ? "" : "s");
  if (mLeftOut > 0) count += fmt::format(" ({} left out: not a photo file)", mLeftOut);
  content->addSubview(label("photoCount", count));
  auto list = std::make_shared<View>("photoList");
  for (std::size_t i = 0; i < mPhotos.size(); ++i)
    list->addSubview(label(fmt::format("photo{}", i), photoLine(mPhotos[i])));
  content->addSubview(list);
  auto close = std::make_shared<Control>(Control::Kind::kButton, "close");
  close->setTitle("Close");
  close->setKeyEquivalent(Event::kEscapeCharacter);
  close->setTarget(this, "close");
  content->addSubview(close);
  mSheet->setContentView(content);
  Application::shared().beginSheet(*mSheet, mBrowserWindow, [](int) {});
}

void ExportSession::end() {
  if (!mSheet) return;
  mSheet->orderOut();
  Application::shared().endSheet(*mSheet, 0);
  if (mFinished) mFinished();
}

}  // namespace vn::gthumb
