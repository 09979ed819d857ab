#pragma once
// One use of "Export To > Vistuno..." in a gThumb browser: the selection,
// read when the user chose the entry, and what the export shows on the
// browser's window through the GTK toolkit.
//
// For now it lists the selected files in a sheet on the browser window: the
// ones the export will take (name, size, MIME type) and how many it leaves
// out (folders, non-images, remote files). The plug-in's own adapter, with
// an export manager answering from photos(), takes the sheet's place once
// the bundle is loaded here.
//
// Lifetimes: `browser` must outlive the session (the extension ends it when
// the browser window is destroyed); `toolkit` too. `finished` is called once
// the user closed the sheet; it may destroy the session only later (post it).
// Thread: gThumb's main thread, which runs the run loop.

#include <functional>
#include <memory>
#include <vector>

#include "SelectedPhotos.h"
#include "ui/ActionTarget.h"
#include "ui/Window.h"

namespace vn {
class GtkToolkit;
}

namespace vn::gthumb {

class ExportSession final : public ActionTarget {
 public:
  ExportSession(GthBrowser* browser, GtkToolkit& toolkit, std::function<void()> finished);
  ~ExportSession();
  ExportSession(const ExportSession&) = delete;
  ExportSession& operator=(const ExportSession&) = delete;

  // Shows the sheet on the browser window.
  void begin();
  // The selected files the export takes, in gThumb's order.
  const std::vector<SelectedPhoto>& photos() const { return mPhotos; }
  std::size_t leftOut() const { return mLeftOut; }

 private:
  void end();

  GthBrowser* mBrowser;
  GtkToolkit& mToolkit;
  std::function<void()> mFinished;
  std::vector<SelectedPhoto> mPhotos;
  std::size_t mLeftOut = 0;
  // The browser's window as the plug-in's sheets see it.
  Window mBrowserWindow{"gthumbBrowser"};
  std::shared_ptr<Window> mSheet;
};

}  // namespace vn::gthumb
