#include "GtkTestSupport.h"

namespace vn::test {

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the blocking iteration at the deadline at the latest.
  const guint wake = g_timeout_add(
      static_cast<guint>(timeout.count()), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
  // The condition is checked before any iteration, so a condition that already holds returns at
  // once without blocking.
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  // The wake source is removed if it has not fired yet, so it cannot end a later blocking
  // iteration early.
  if (GSource* source = g_main_context_find_source_by_id(nullptr, wake)) g_source_destroy(source);
  return met;
}

void pumpPending() {
  // FALSE keeps each iteration non-blocking; the loop stops at the first pass that dispatches
  // nothing.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

namespace {

// Walks in pre-order. When visit returns true, the walk skips that widget's children but still
// visits its siblings. gtk_container_forall also reaches internal children such as a combo box's
// entry.
void collect(GtkWidget* widget, const std::function<bool(GtkWidget*)>& visit) {
  if (visit(widget)) return;
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          // The std::function travels as a gpointer through the C callback; the callback only
          // reads it.
          collect(child, *static_cast<const std::function<bool(GtkWidget*)>*>(data));
        },
        const_cast<std::function<bool(GtkWidget*)>*>(&visit));
}

}  // namespace

GtkWidget* findWidget(GtkWidget* root, const std::string& name) {
  GtkWidget* found = nullptr;
  if (root == nullptr) return nullptr;
  collect(root, [&](GtkWidget* widget) {
    // The null check keeps the first match in pre-order. Once something is found, every later
    // visit returns true, so no further subtrees are descended.
    if (found == nullptr && name == gtk_widget_get_name(widget)) found = widget;
    return found != nullptr;
  });
  return found;
}

GtkWidget* findToplevel(const std::string& name) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  // The loop skips hidden windows. The list is freed below, but the windows in it are not
  // unreferenced.
  for (GList* item = toplevels; item && !found; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (name == gtk_widget_get_name(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(toplevels);
  return found;
}

std::vector<std::string> labelTexts(GtkWidget* root) {
  std::vector<std::string> texts;
  collect(root, [&](GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    // Returning false descends everywhere, so nested labels are collected in pre-order.
    return false;
  });
  return texts;
}

void saveScreenshot(GtkWidget* toplevel, const std::string& path) {
  // Let the window draw itself first.
  gtk_widget_queue_draw(toplevel);
  // Pumping runs the queued draw, and the display sync waits for the server before the pixels are
  // read back.
  pumpPending();
  gdk_display_sync(gtk_widget_get_display(toplevel));
  GdkWindow* window = gtk_widget_get_window(toplevel);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                 gdk_window_get_height(window));
  // The read-back returns null when it captures nothing; in that case no file is written, and save
  // errors are discarded because no GError is passed.
  if (pixbuf) {
    gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
  }
}

void pressKey(GtkWidget* toplevel, guint keyval) {
  // Realizing first ensures the toplevel has a GdkWindow to address the event to.
  gtk_widget_realize(toplevel);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // The extra reference is balanced by gdk_event_free, which releases the event's window.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Dispatch is synchronous, so handlers have run by the time this returns.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

StandInAdapter::StandInAdapter() {
  // signInAs can be read and written; verInfo below is read-only, and each action only appends its
  // own name to log.
  defineKey(
      "signInAs", [this] { return Value(signInAs); },
      [this](const Value& v) { signInAs = v.asString(); });
  defineKey("verInfo", [this] { return Value(verInfo); });
  defineAction("onBoxSignIn", [this](View*) { log.push_back("onBoxSignIn"); });
  defineAction("clickExport", [this](View*) { log.push_back("clickExport"); });
}

// The key string and the member share one name, for example VN_BOOL_KEY(signedIn) binds "signedIn"
// to signedIn.
#define VN_STRING_KEY(name) \
  defineKey(                \
      #name, [this] { return Value(name); }, [this](const Value& v) { name = v.asString(); })
#define VN_BOOL_KEY(name) \
  defineKey(              \
      #name, [this] { return Value(name); }, [this](const Value& v) { name = v.asBool(); })

StandInController::StandInController(std::function<Window*()> signInSheet)
    : mSignInSheet(std::move(signInSheet)) {
  VN_BOOL_KEY(signedIn);
  VN_STRING_KEY(folderName);
  defineKey(
      "existingFolders", [this] { return Value(existingFolders); },
      [this](const Value& v) { existingFolders = v.asStringList(); });
  defineKey(
      "uploadQuality", [this] { return Value(uploadQuality); },
      [this](const Value& v) { uploadQuality = v.asInt64(); });
  VN_STRING_KEY(username);
  VN_STRING_KEY(password);
  VN_BOOL_KEY(rememberInKeychain);
  VN_STRING_KEY(signInErrorMessage);
  VN_BOOL_KEY(signInEnabled);
  VN_STRING_KEY(uploadingItemName);
  defineKey(
      "uploadStatus", [this] { return Value(uploadStatus); },
      [this](const Value& v) { uploadStatus = v.objectAs<VNExportStatus>(); });
  VN_STRING_KEY(uploadErrorMessage);
  defineAction("onSignInLearnMore", [this](View*) { actions.push_back("learnMore"); });
  defineAction("onSignInCancel", [this](View*) { actions.push_back("cancel"); });
  defineAction("onSignInSignIn", [this](View*) {
    // Resigning first responder ends the edit, which commits the field's text into username or
    // password. The editing field then gets focus back. With typed "bert" and "secret", the entry
    // logged below reads "signIn bert / secret".
    if (Window* sheet = mSignInSheet()) {
      // Commit the field being edited and give it the keyboard back.
      Responder* editing = sheet->fieldEditor().delegate();
      sheet->makeFirstResponder(nullptr);
      if (editing) sheet->makeFirstResponder(editing);
    }
    actions.push_back("signIn " + username + " / " + password);
  });
  defineAction("onProgressStop", [this](View*) { actions.push_back("stop"); });
}

#undef VN_STRING_KEY
#undef VN_BOOL_KEY

void StandInController::controlTextDidBeginEditing(const TextNotification& n) {
  // Each callback appends its phase and the control's identifier, such as "begin userName", giving
  // tests an ordered trace.
  log.push_back("begin " + n.control.identifier());
}

void StandInController::controlTextDidChange(const TextNotification& n) {
  log.push_back("change " + n.control.identifier());
}

void StandInController::controlTextDidEndEditing(const TextNotification& n) {
  log.push_back("end " + n.control.identifier());
}

bool StandInBox::performKeyEquivalent(const Event& event) {
  // Enter, newline, form feed and return all run clickExport and consume the key; any other key
  // falls through to the View base.
  switch (event.firstCharacterIgnoringModifiers()) {
    case Event::kEnterCharacter:
    case Event::kNewlineCharacter:
    case Event::kFormFeedCharacter:
    case Event::kReturnCharacter:
      mAdapter.performAction("clickExport", this);
      return true;
    default:
      return View::performKeyEquivalent(event);
  }
}

}  // namespace vn::test
