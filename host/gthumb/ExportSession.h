#pragma once
// One use of "Export To > Vistuno..." in a gThumb browser: the plug-in made
// for the selection read when the user chose the entry, its export manager
// (GThumbExportManager), and the export dialog: a modal dialog on the browser
// window that holds the plug-in's settings box, rendered by the GTK toolkit,
// with a Close button. The plug-in's sheets (sign-in, progress) and its alert
// come on top of that dialog.
//
// The session ends (`finished` is called) when the user closes the dialog
// (Close, Escape, the window manager) or when the plug-in reports a run
// without failures (its Escape key event, takeEvent). Either way a run under
// way is cancelled first, so the plug-in removes its temporary folder.
// Destroying the session also cancels a run, then destroys the dialog, the
// plug-in and the manager (which stops the conversions ahead).
//
// The settings box's size choice is watched: each choice starts converting
// the selection ahead at that size (tags 0: 640 pixels, 1: 1280 pixels, 2:
// the files themselves, which need no conversion).
//
// Lifetimes: `browser` and `toolkit` must outlive the session (the extension
// ends the session when the browser window goes). `finished` may be called
// from inside the plug-in's own calls: it must not destroy the session then
// and there. Thread: gThumb's main thread, which runs the run loop.

#include <functional>
#include <memory>

#include "ExportPluginProtocol.h"
#include "GThumbExportManager.h"
#include "kvo/Observable.h"
#include "ui/Window.h"

typedef struct _GtkWidget GtkWidget;

namespace vn {
class Control;
class Event;
class GtkToolkit;
}  // namespace vn

namespace vn::gthumb {

class ExportSession final : private Observer {
 public:
  ExportSession(GthBrowser* browser, GtkToolkit& toolkit, ExportPluginCreateFunction create,
                std::function<void()> finished);
  ~ExportSession();
  ExportSession(const ExportSession&) = delete;
  ExportSession& operator=(const ExportSession&) = delete;

  // Makes the plug-in for the browser's selection and shows the export
  // dialog; false when the plug-in could not be made (nothing is shown).
  bool begin();
  // Brings the export dialog to the front.
  void present();
  // Cancels a run under way, hides the dialog and ends the session.
  void close();
  bool isClosing() const { return mClosing; }
  // A key event the plug-in sent to the application: Escape ends the session.
  void takeEvent(const Event& event);

 private:
  void observeValueForKeyPath(const std::string& keyPath, Observable& object,
                              const KeyValueChange& change, const void* context) override;

  GthBrowser* mBrowser;
  GtkToolkit& mToolkit;
  ExportPluginCreateFunction mCreate;
  std::function<void()> mFinished;
  bool mClosing = false;
  // The export dialog as the plug-in sees it: its sheets attach to it.
  Window mExportWindow{"vistunoExport"};
  std::unique_ptr<GThumbExportManager> mManager;
  std::unique_ptr<ExportPluginProtocol> mPlugin;
  Control* mSizeChoice = nullptr;  // the box's size choice, while watched
  GtkWidget* mDialog = nullptr;
};

}  // namespace vn::gthumb
