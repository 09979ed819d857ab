/*
 * Runs one export dialog for a gThumb browser. begin() builds the export manager and the plug-in,
 * puts the plug-in's settings box in a modal GTK dialog and watches the box's size choice. The
 * Close response, the window's delete event and an Escape key event all go through close().
 * close() cancels a run, hides the dialog and calls the finished callback only once. The
 * destructor undoes begin() in reverse and destroys the plug-in before the manager it was made
 * with.
 */
#include "ExportSession.h"

#include "GThumb.h"
#include "SelectedPhotos.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/View.h"
#include "ui/gtk/GtkRendering.h"
#include "ui/gtk/GtkToolkit.h"

namespace vn::gthumb {
namespace {

constexpr const char* kDialogName = "vistunoExport";
constexpr const char* kCloseButtonName = "closeExport";
constexpr const char* kSizeChoice = "uploadSize";

// The size choice's tags and the box each one converts to (none: the files
// themselves are sent).
std::optional<int> sideForSizeTag(std::int64_t tag) {
  // Tags 0 and 1 give square boxes; any other tag, such as 2, gives no box, so nothing is
  // converted ahead.
  if (tag == 0) return 640;
  if (tag == 1) return 1280;
  return std::nullopt;
}

// The same string becomes the GTK widget name, the accessible name and the accessible id, so a
// lookup by any of them finds the widget.
void nameWidget(GtkWidget* widget, const char* name) {
  gtk_widget_set_name(widget, name);
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  atk_object_set_name(accessible, name);
  atk_object_set_accessible_id(accessible, name);
}

}  // namespace

ExportSession::ExportSession(GthBrowser* browser, GtkToolkit& toolkit,
                             ExportPluginCreateFunction create, std::function<void()> finished)
    : mBrowser(browser), mToolkit(toolkit), mCreate(create), mFinished(std::move(finished)) {}

ExportSession::~ExportSession() {
  // Removing the observer first keeps size changes during teardown from reaching
  // observeValueForKeyPath and the manager.
  if (mSizeChoice) mSizeChoice->removeObserver(this, "value", this);
  // A run cut short (gThumb closing) leaves no converted photos behind.
  if (mPlugin) mPlugin->cancelExport();
  // The content view holds the box without owning it, so it must be detached while the plug-in
  // that owns it still exists.
  if (View* box = mPlugin ? mPlugin->settingsView() : nullptr) box->removeFromSuperview();
  // The rendered widgets go before the views they show.
  if (mDialog) {
    GtkWidget* dialog = std::exchange(mDialog, nullptr);
    // Disconnecting first keeps the destroy handler from writing into this session while it is
    // being destroyed.
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_widget_destroy(dialog);
  }
  mToolkit.setWindowWidget(mExportWindow, nullptr);
  // The plug-in goes before the manager because it was created with a raw pointer to it.
  mPlugin.reset();
  mManager.reset();
}

bool ExportSession::begin() {
  mManager = std::make_unique<GThumbExportManager>(selectedPhotos(mBrowser),
                                                   currentFolderName(mBrowser), mExportWindow);
  // mCreate may return null; whatever it returns is owned by mPlugin from here on.
  mPlugin.reset(mCreate(mManager.get()));
  View* box = mPlugin ? mPlugin->settingsView() : nullptr;
  // Without a plug-in or a settings box, nothing is shown; the manager stays until the session is
  // destroyed.
  if (!box) {
    mPlugin.reset();
    return false;
  }
  const std::string title = mPlugin->name();
  mExportWindow.setTitle(title);

  mDialog = gtk_dialog_new();
  nameWidget(mDialog, kDialogName);
  gtk_window_set_title(GTK_WINDOW(mDialog), title.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(mDialog), GTK_WINDOW(mBrowser));
  gtk_window_set_modal(GTK_WINDOW(mDialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(mDialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(mDialog), FALSE);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(mDialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_pack_start(GTK_BOX(area), GtkRendering::render(*box), TRUE, TRUE, 0);
  GtkWidget* close =
      gtk_dialog_add_button(GTK_DIALOG(mDialog), g_dgettext("gtk30", "_Close"), GTK_RESPONSE_CLOSE);
  nameWidget(close, kCloseButtonName);
  // Close, Escape and the window manager's close button all end the session.
  g_signal_connect(mDialog, "response", G_CALLBACK(+[](GtkDialog*, int, gpointer data) {
                     static_cast<ExportSession*>(data)->close();
                   }),
                   this);
  g_signal_connect(mDialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     static_cast<ExportSession*>(data)->close();
                     // Returning TRUE stops GTK from destroying the dialog; close() only hides it,
                     // and the destructor destroys it.
                     return TRUE;
                   }),
                   this);
  // gThumb may destroy the dialog with its window before the session ends.
  g_signal_connect(mDialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // Only the pointer is cleared, so present() and the destructor skip a widget
                     // that no longer exists.
                     static_cast<ExportSession*>(data)->mDialog = nullptr;
                   }),
                   this);
  // The GTK window is linked before the box is added, so sheets opened from the box attach to this
  // dialog.
  mToolkit.setWindowWidget(mExportWindow, GTK_WINDOW(mDialog));

  // Putting the box into the dialog's window opens the sign-in sheet 0.1 s
  // later, unless signed in. The plug-in owns the box.
  mExportWindow.contentView()->addSubview(std::shared_ptr<View>(std::shared_ptr<View>(), box));
  // The cast gives null when no such view exists or when it is not a Control; nothing is watched
  // then.
  mSizeChoice = dynamic_cast<Control*>(box->findViewWithIdentifier(kSizeChoice));
  if (mSizeChoice) mSizeChoice->addObserver(this, "value", kObserveInitial, this);
  gtk_widget_show(mDialog);
  return true;
}

void ExportSession::present() {
  if (mDialog) gtk_window_present(GTK_WINDOW(mDialog));
}

void ExportSession::close() {
  // Several close paths can fire for one dismissal; mClosing is never reset, so finished runs
  // once.
  if (mClosing) return;
  mClosing = true;
  if (mPlugin) mPlugin->cancelExport();
  if (mDialog) gtk_widget_hide(mDialog);
  mFinished();
}

void ExportSession::takeEvent(const Event& event) {
  if (event.type() == Event::Type::kKeyDown &&
      event.firstCharacterIgnoringModifiers() == Event::kEscapeCharacter)
    close();
}

void ExportSession::observeValueForKeyPath(const std::string&, Observable&, const KeyValueChange&,
                                           const void*) {
  // A non-number value, such as an empty choice, starts nothing.
  if (!mSizeChoice || !mSizeChoice->value().isNumber()) return;
  if (const auto side = sideForSizeTag(mSizeChoice->value().asInt64()))
    mManager->convertAhead(*side, *side);
}

}  // namespace vn::gthumb
