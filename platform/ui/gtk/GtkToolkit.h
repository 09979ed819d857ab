#pragma once
// The toolkit of a GTK 3 host: shows the plug-in's sheets as dialogs on the
// host's window, its alert as a modal message dialog, opens web addresses
// with the desktop's browser, and hands the key events the plug-in sends to
// the application to the host.
//
// The host tells the toolkit which GtkWindow stands for each window model it
// gives the plug-in (setWindowWidget); a sheet begun on that model becomes a
// modal GtkDialog transient for that GtkWindow, named after the sheet's
// identifier and titled by its "title" key, holding the sheet's content
// rendered by GtkRendering. The dialog goes when the sheet is ordered out or
// its session ends, whichever comes first. Closing it from the window manager
// is Escape to the sheet (its Cancel or Stop button), never a silent close.
// A window shown on its own (makeKeyAndOrderFront) becomes a plain GtkWindow
// until ordered out. A view the host embeds itself (the settings box) is
// rendered with GtkRendering::render.
//
// The alert runs gtk_dialog_run: a nested GLib main loop, during which the
// plug-in's run loop keeps running when it is driven by a GLibRunLoopSource.
//
// Installs itself as the application's toolkit for its lifetime and puts back
// the one before it when destroyed.
// Lifetimes: a host GtkWindow may be destroyed at any time (the toolkit
// forgets it); window models must be ordered out before they are destroyed.
// Thread: the GTK main thread, which runs the plug-in's run loop.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/Toolkit.h"

typedef struct _GtkWindow GtkWindow;

namespace vn {

class GtkToolkit final : public Toolkit {
 public:
  // REQUIRES: GTK is initialised (gtk_init) on this thread.
  GtkToolkit();
  ~GtkToolkit() override;
  GtkToolkit(const GtkToolkit&) = delete;
  GtkToolkit& operator=(const GtkToolkit&) = delete;

  // `widget` stands for `window` (the host window the plug-in's sheets go
  // on); null forgets it. The toolkit does not own it.
  void setWindowWidget(Window& window, GtkWindow* widget);
  // The GtkWindow showing `window`: the host's, or the dialog or window the
  // toolkit made for it; null when it is not on screen.
  GtkWindow* windowWidget(const Window& window) const;

  // Receives the events the plug-in sends to the application (without one
  // they are only noted in the platform log).
  void setEventHandler(std::function<void(const Event&)> handler) {
    mEventHandler = std::move(handler);
  }

  // Whether a critical alert is up: runCriticalAlert runs a nested main loop
  // and returns into the plug-in's call that showed it, so the host must not
  // destroy the plug-in meanwhile.
  bool isRunningAlert() const { return mAlertDepth > 0; }

  void windowDidOrderFront(Window& window) override;
  void sheetDidBegin(Window& sheet, Window& parent) override;
  void windowDidOrderOut(Window& window) override;
  void sheetDidEnd(Window& sheet, int returnCode) override;
  void runCriticalAlert(const std::string& title, const std::string& message,
                        const std::string& button) override;
  bool openURL(const std::string& url) override;
  void sendEvent(const Event& event) override;

 private:
  class Shown;

  void show(Window& window, Window* parent);
  void forget(const Window& window);
  // Where a dialog of ours goes: the newest window on screen.
  GtkWindow* frontWindow() const;

  Toolkit* mPrevious;
  std::map<const Window*, GtkWindow*> mHostWindows;
  std::map<const Window*, std::unique_ptr<Shown>> mShown;
  std::function<void(const Event&)> mEventHandler;
  unsigned long mSequence = 0;  // orders the windows by when they came on screen
  int mAlertDepth = 0;          // alerts running, one inside another
};

}  // namespace vn
