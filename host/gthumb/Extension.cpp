// The Vistuno extension of gThumb: an "Export To > Vistuno..." entry and a
// shortcut in every browser window, enabled while files are selected, that
// open the export dialog of the Vistuno Exporter plug-in for the selection.
// gThumb loads this module and calls the four gthumb_extension_* functions;
// everything runs on gThumb's main thread, where a GLib source runs the
// plug-in's run loop.
//
// The plug-in bundle is loaded when the entry is first chosen, from where
// `cmake --install` put it (VN_GTHUMB_BUNDLE_DIR), or from the folder that
// the environment's VISTUNO_BUNDLE names (a build tree, tests).
//
// One export at a time: the plug-in keeps its converted photos in one
// temporary folder of the user's, so a second window's entry brings the open
// export dialog to the front.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ExportSession.h"
#include "GThumb.h"
#include "PluginBundle.h"
#include "runloop/GLibRunLoopSource.h"
#include "runloop/RunLoop.h"
#include "ui/Event.h"
#include "ui/gtk/GtkToolkit.h"

namespace vn::gthumb {
namespace {

constexpr const char* kAction = "export-vistuno";
constexpr const char* kDetailedAction = "win.export-vistuno";
constexpr const char* kAccelerator = "<Control><Alt>v";

std::filesystem::path bundleFolder() {
  if (const char* given = std::getenv("VISTUNO_BUNDLE"); given && *given) return given;
  return VN_GTHUMB_BUNDLE_DIR;
}

// What the extension keeps while it is active: the run loop on gThumb's
// main loop, the toolkit, the bundle once loaded, and the export session.
class ExtensionHost {
 public:
  ExtensionHost() : mLoop(RunLoop::current()), mSource(mLoop) {
    mToolkit.setEventHandler([this](const Event& event) {
      if (mSession) mSession->takeEvent(event);
    });
    // gThumb quitting may end its main loop before a finished session's turn
    // comes: the session ends at the application's shutdown at the latest.
    if ((mApplication = g_application_get_default()))
      mShutdown = g_signal_connect_swapped(
          mApplication, "shutdown", G_CALLBACK(+[](ExtensionHost* host) { host->endSessionNow(); }),
          this);
  }

  ~ExtensionHost() {
    if (mShutdown) g_signal_handler_disconnect(mApplication, mShutdown);
    if (mReaper) g_source_remove(mReaper);
    endSessionNow();
  }

  void startSession(GthBrowser* browser) {
    if (mSession && mSession->isClosing() && !mToolkit.isRunningAlert()) endSessionNow();
    if (mSession) {
      mSession->present();
      return;
    }
    if (!loadBundle(browser)) return;
    mSession = std::make_unique<ExportSession>(browser, mToolkit, mBundle->create,
                                               [this] { sessionFinished(); });
    mSessionBrowser = browser;
    // gThumb closing the window ends the session with it.
    g_signal_connect(browser, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       static_cast<ExtensionHost*>(data)->browserGone();
                     }),
                     this);
    if (!mSession->begin()) {
      endSessionNow();
      showError(browser, "The Vistuno Exporter plug-in could not be started.");
    }
  }

 private:
  bool loadBundle(GthBrowser* browser) {
    if (mBundle) return true;
    std::string error;
    mBundle = host::PluginBundle::load(bundleFolder(), &error);
    if (!mBundle) showError(browser, "The Vistuno Exporter plug-in could not be loaded: " + error);
    return mBundle.has_value();
  }

  static void showError(GthBrowser* browser, const std::string& text) {
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(browser), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_widget_set_name(dialog, "vistunoError");
    atk_object_set_accessible_id(gtk_widget_get_accessible(dialog), "vistunoError");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }

  // The session asked to end. It may be inside a call of the plug-in (its
  // Escape key event), so it goes from the main loop; and not while an alert
  // of the plug-in runs a nested loop, which returns into the plug-in.
  void sessionFinished() {
    if (mReaper) return;
    mReaper = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* host = static_cast<ExtensionHost*>(data);
          if (host->mToolkit.isRunningAlert()) return G_SOURCE_CONTINUE;
          host->mReaper = 0;
          host->endSessionNow();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // The browser window is being destroyed (closed, or gThumb quitting, after
  // which the main loop may not run again): the run is cancelled and, unless
  // an alert of the plug-in is up, the session ends at once.
  void browserGone() {
    if (!mSession) return;
    g_signal_handlers_disconnect_by_data(std::exchange(mSessionBrowser, nullptr), this);
    if (mToolkit.isRunningAlert()) {
      mSession->close();
      return;
    }
    endSessionNow();
  }

  void endSessionNow() {
    if (mReaper) g_source_remove(std::exchange(mReaper, 0));
    if (mSessionBrowser)
      g_signal_handlers_disconnect_by_data(std::exchange(mSessionBrowser, nullptr), this);
    mSession.reset();
  }

  RunLoop& mLoop;
  GLibRunLoopSource mSource;
  GtkToolkit mToolkit;
  std::optional<host::PluginBundle> mBundle;
  std::unique_ptr<ExportSession> mSession;
  GthBrowser* mSessionBrowser = nullptr;
  guint mReaper = 0;                     // the idle source that ends a finished session
  GApplication* mApplication = nullptr;  // gThumb's
  gulong mShutdown = 0;
};

ExtensionHost* gHost = nullptr;

void activateExport(GSimpleAction*, GVariant*, gpointer browser) {
  if (gHost) gHost->startSession(GTH_BROWSER(browser));
}

const GActionEntry kActions[] = {
    {kAction, activateExport, nullptr, nullptr, nullptr, {0, 0, 0}},
};

// gth-browser-construct: the action, the menu entry and the shortcut.
void browserConstructed(GthBrowser* browser) {
  g_action_map_add_action_entries(G_ACTION_MAP(browser), kActions, G_N_ELEMENTS(kActions), browser);
  const GthMenuEntry entries[] = {{"Vistuno...", kDetailedAction, kAccelerator, nullptr}};
  gth_menu_manager_append_entries(gth_browser_get_menu_manager(browser, "exporters.web-exporters"),
                                  entries, G_N_ELEMENTS(entries));
  // Only when gThumb has not given the keys to something else.
  GPtrArray* shortcuts = gth_window_get_shortcuts(GTH_WINDOW(browser));
  if (!shortcuts ||
      !gth_shortcut_array_find_by_accel(shortcuts, GTH_SHORTCUT_CONTEXT_BROWSER_VIEWER,
                                        GTH_SHORTCUT_VIEWER_CONTEXT_ANY, kAccelerator)) {
    GthShortcut shortcut{};
    shortcut.action_name = const_cast<char*>(kAction);
    shortcut.description = const_cast<char*>("Export to Vistuno");
    shortcut.context = GTH_SHORTCUT_CONTEXT_BROWSER_VIEWER;
    shortcut.category = const_cast<char*>(GTH_SHORTCUT_CATEGORY_GENERAL);
    shortcut.default_accelerator = const_cast<char*>(kAccelerator);
    gth_window_add_shortcuts(GTH_WINDOW(browser), &shortcut, 1);
  }
  gth_window_enable_action(GTH_WINDOW(browser), kAction, FALSE);
}

// gth-browser-update-sensitivity: the entry works only with a selection.
void updateSensitivity(GthBrowser* browser) {
  gth_window_enable_action(GTH_WINDOW(browser), kAction, selectionCount(browser) > 0);
}

}  // namespace
}  // namespace vn::gthumb

extern "C" {

G_MODULE_EXPORT void gthumb_extension_activate(void) {
  using namespace vn::gthumb;
  if (!gHost) gHost = new ExtensionHost();
  gth_hook_add_callback("gth-browser-construct", 10, G_CALLBACK(browserConstructed), nullptr);
  gth_hook_add_callback("gth-browser-update-sensitivity", 10, G_CALLBACK(updateSensitivity),
                        nullptr);
}

G_MODULE_EXPORT void gthumb_extension_deactivate(void) {
  using namespace vn::gthumb;
  gth_hook_remove_callback("gth-browser-construct", G_CALLBACK(browserConstructed));
  gth_hook_remove_callback("gth-browser-update-sensitivity", G_CALLBACK(updateSensitivity));
  delete gHost;
  gHost = nullptr;
}

G_MODULE_EXPORT gboolean gthumb_extension_is_configurable(void) {
  return FALSE;
}

G_MODULE_EXPORT void gthumb_extension_configure(GtkWindow*) {}

}  // extern "C"
