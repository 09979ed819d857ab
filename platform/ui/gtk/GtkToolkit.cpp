/*
 * Implements the application's toolkit with GTK. It installs itself as the application's toolkit
 * when constructed and restores the previous one when destroyed. Each window model put on screen
 * gets a Shown, keyed by the model in mShown, which holds either a dialog (for sheets) or a plain
 * toplevel. That widget is rendered from the model's content view and titled from its "title" key.
 * Ordering out or ending a sheet drops the Shown, which destroys its widget. Host windows
 * registered with setWindowWidget are held through weak pointers and serve as sheet parents.
 * frontWindow picks the newest shown widget, or else a live host window, to parent alerts and URL
 * opening.
 */
#include "ui/gtk/GtkToolkit.h"

#include <gtk/gtk.h>

#include <utility>

#include "kvo/Observable.h"
#include "log/PlatformLog.h"
#include "ui/Application.h"
#include "ui/Event.h"
#include "ui/Window.h"
#include "ui/gtk/GtkRendering.h"

namespace vn {

// A window model on screen: its dialog (a sheet) or plain GtkWindow, titled
// by the model's "title" key.
class GtkToolkit::Shown final : public Observer {
 public:
  Shown(Window& window, GtkWindow* parent, unsigned long sequence)
      : mWindow(window), mContent(window.contentView()), mSequence(sequence) {
    // A dialog is used when a GTK parent was found, and also for a sheet whose parent has no
    // widget.
    if (parent != nullptr || window.sheetParent() != nullptr) {
      mWidget = gtk_dialog_new();
      if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(mWidget), parent);
      gtk_window_set_modal(GTK_WINDOW(mWidget), TRUE);
      gtk_window_set_destroy_with_parent(GTK_WINDOW(mWidget), TRUE);
      gtk_window_set_resizable(GTK_WINDOW(mWidget), FALSE);
      // The width is fixed at 420; -1 keeps the natural height.
      gtk_widget_set_size_request(mWidget, 420, -1);  // room for the progress figures
      GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(mWidget));
      gtk_container_set_border_width(GTK_CONTAINER(area), 12);
      gtk_box_pack_start(GTK_BOX(area), GtkRendering::render(*mContent), TRUE, TRUE, 0);
    } else {
      mWidget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_container_set_border_width(GTK_CONTAINER(mWidget), 12);
      gtk_container_add(GTK_CONTAINER(mWidget), GtkRendering::render(*mContent));
    }
    const std::string& id = window.identifier();
    gtk_widget_set_name(mWidget, id.c_str());
    AtkObject* accessible = gtk_widget_get_accessible(mWidget);
    atk_object_set_name(accessible, id.c_str());
    atk_object_set_accessible_id(accessible, id.c_str());
    g_signal_connect(mWidget, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(mWidget, "destroy", G_CALLBACK(onDestroy), this);
    // kObserveInitial sets the title at once; later changes of the model's title reach
    // observeValueForKeyPath.
    mWindow.addObserver(this, "title", kObserveInitial, this);
    gtk_widget_show(mWidget);
  }

  ~Shown() {
    mWindow.removeObserver(this, "title", this);
    // onDestroy nulls mWidget when the widget was destroyed from outside, and then there is
    // nothing left to destroy.
    if (mWidget == nullptr) return;
    GtkWidget* widget = std::exchange(mWidget, nullptr);
    // Disconnecting first keeps onDestroy from writing into this object while it is being deleted.
    g_signal_handlers_disconnect_by_data(widget, this);
    gtk_widget_destroy(widget);
  }

  GtkWindow* widget() const { return mWidget ? GTK_WINDOW(mWidget) : nullptr; }
  unsigned long sequence() const { return mSequence; }

  void observeValueForKeyPath(const std::string&, Observable&, const KeyValueChange&,
                              const void*) override {
    if (mWidget) gtk_window_set_title(GTK_WINDOW(mWidget), mWindow.title().c_str());
  }

 private:
  // The window manager's close button: the sheet decides, as for Escape.
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Shown*>(data);
    // Ordering the window out destroys this Shown and its mContent. The local copy keeps the view
    // tree alive until performKeyEquivalent returns. Returning TRUE stops GTK's default close.
    auto content = self->mContent;  // the handler may order the window out
    content->performKeyEquivalent(Event::keyDown(Event::kEscapeCharacter, Event::kEscapeKeyCode));
    return TRUE;
  }

  // Destroyed from outside (with its parent): forget the widget.
  static void onDestroy(GtkWidget*, gpointer data) { static_cast<Shown*>(data)->mWidget = nullptr; }

  Window& mWindow;
  std::shared_ptr<View> mContent;  // the rendered views live as long as the widgets
  unsigned long mSequence;
  GtkWidget* mWidget = nullptr;
};

// setToolkit returns the toolkit it replaces, which the destructor restores.
GtkToolkit::GtkToolkit() : mPrevious(Application::shared().setToolkit(this)) {}

GtkToolkit::~GtkToolkit() {
  // Shown windows are destroyed while this toolkit is still the application's.
  mShown.clear();
  for (auto& [window, widget] : mHostWindows)
    if (widget)
      g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
  Application::shared().setToolkit(mPrevious);
}

void GtkToolkit::setWindowWidget(Window& window, GtkWindow* widget) {
  // On re-registration, the old weak pointer is removed before the slot it points into is erased.
  if (auto it = mHostWindows.find(&window); it != mHostWindows.end()) {
    if (it->second)
      g_object_remove_weak_pointer(G_OBJECT(it->second), reinterpret_cast<gpointer*>(&it->second));
    mHostWindows.erase(it);
  }
  if (widget == nullptr) return;
  auto& slot = mHostWindows[&window];
  slot = widget;
  // The host may destroy its window at any time; the slot then reads null.
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&slot));
}

GtkWindow* GtkToolkit::windowWidget(const Window& window) const {
  // A window this toolkit shows takes precedence over a host window registered for the same model.
  if (auto it = mShown.find(&window); it != mShown.end()) return it->second->widget();
  if (auto it = mHostWindows.find(&window); it != mHostWindows.end()) return it->second;
  return nullptr;
}

GtkWindow* GtkToolkit::frontWindow() const {
  const Shown* newest = nullptr;
  // The live widget with the highest sequence wins: a window shown with 2 beats one shown with 1.
  for (const auto& [window, shown] : mShown)
    if (shown->widget() && (!newest || shown->sequence() > newest->sequence()))
      newest = shown.get();
  if (newest) return newest->widget();
  // Otherwise the first host window in map order that is still alive.
  for (const auto& [window, widget] : mHostWindows)
    if (widget) return widget;
  return nullptr;
}

void GtkToolkit::show(Window& window, Window* parent) {
  // Showing again replaces any existing Shown, and the old widget is destroyed.
  forget(window);
  GtkWindow* parentWidget = parent ? windowWidget(*parent) : nullptr;
  if (parent && !parentWidget)
    PlatformLog::format("sheet {} on a window with no GTK window: shown on its own",
                        window.identifier());
  // The pre-increment gives each showing a newer number than every earlier one.
  mShown[&window] = std::make_unique<Shown>(window, parentWidget, ++mSequence);
}

void GtkToolkit::forget(const Window& window) {
  // Out of the map before the widget goes: its destruction runs handlers.
  auto it = mShown.find(&window);
  if (it == mShown.end()) return;
  // The Shown moves into a local and is destroyed when the function returns, after the erase, so
  // handlers run during widget destruction find the map without it.
  auto shown = std::move(it->second);
  mShown.erase(it);
}

void GtkToolkit::windowDidOrderFront(Window& window) {
  show(window, nullptr);
}

void GtkToolkit::sheetDidBegin(Window& sheet, Window& parent) {
  show(sheet, &parent);
}

void GtkToolkit::windowDidOrderOut(Window& window) {
  forget(window);
}

void GtkToolkit::sheetDidEnd(Window& sheet, int) {
  forget(sheet);
}

void GtkToolkit::runCriticalAlert(const std::string& title, const std::string& message,
                                  const std::string& button) {
  GtkWidget* alert = gtk_message_dialog_new(
      frontWindow(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", message.c_str());
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(alert), button.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
  gtk_widget_set_name(alert, "criticalAlert");
  gtk_widget_set_name(ok, "criticalAlertButton");
  atk_object_set_accessible_id(gtk_widget_get_accessible(alert), "criticalAlert");
  atk_object_set_accessible_id(gtk_widget_get_accessible(ok), "criticalAlertButton");
  // Held across the run: the parent may take the alert with it when it goes.
  g_object_ref(alert);
  ++mAlertDepth;
  // gtk_dialog_run blocks in a nested main loop until the dialog responds or is destroyed.
  gtk_dialog_run(GTK_DIALOG(alert));
  --mAlertDepth;
  gtk_widget_destroy(alert);
  g_object_unref(alert);
}

bool GtkToolkit::openURL(const std::string& url) {
  GError* error = nullptr;
  // frontWindow() may be null, in which case the URI opens with no parent window.
  if (gtk_show_uri_on_window(frontWindow(), url.c_str(), GDK_CURRENT_TIME, &error)) return true;
  PlatformLog::format("cannot open {}: {}", url, error ? error->message : "unknown error");
  g_clear_error(&error);
  return false;
}

void GtkToolkit::sendEvent(const Event& event) {
  // A registered handler takes the event. Otherwise it is only logged, with its first character
  // shown as a number.
  if (mEventHandler) {
    mEventHandler(event);
    return;
  }
  PlatformLog::format("key event {} sent to the application; the host takes no events",
                      static_cast<std::uint32_t>(event.firstCharacterIgnoringModifiers()));
}

}  // namespace vn
