// The Vistuno extension of gThumb: an "Export To > Vistuno..." entry and a
// shortcut in every browser window, enabled while files are selected, that
// start an export session for the selection. gThumb loads this module and
// calls the four gthumb_extension_* functions; everything runs on gThumb's
// main thread, where a GLib source runs our run loop.

#include <map>
#include <memory>

#include "ExportSession.h"
#include "GThumb.h"
#include "runloop/GLibRunLoopSource.h"
#include "runloop/RunLoop.h"
#include "ui/gtk/GtkToolkit.h"

namespace vn::gthumb {
namespace {

constexpr const char* kAction = "export-vistuno";
constexpr const char* kDetailedAction = "win.export-vistuno";
constexpr const char* kAccelerator = "<Control><Alt>v";

// What the extension keeps while it is active: the run loop on gThumb's
// main loop, the toolkit, and one export session per browser at most.
class ExtensionHost {
 public:
  ExtensionHost() : mLoop(RunLoop::current()), mSource(mLoop) {}

  ~ExtensionHost() {
    for (auto& [browser, session] : mSessions) g_signal_handlers_disconnect_by_data(browser, this);
  }

  void startSession(GthBrowser* browser) {
    if (mSessions.contains(browser)) return;  // its sheet is up already
    auto session = std::make_unique<ExportSession>(browser, mToolkit, [this, browser] {
      // Not from inside the session's own callback: on the next pass.
      mLoop.post([this, browser] { endSession(browser); });
    });
    ExportSession& started = *session;
    mSessions.emplace(browser, std::move(session));
    // gThumb closing the window ends the session with it.
    g_signal_connect(browser, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       static_cast<ExtensionHost*>(data)->endSession(GTH_BROWSER(widget));
                     }),
                     this);
    started.begin();
  }

  void endSession(GthBrowser* browser) {
    auto it = mSessions.find(browser);
    if (it == mSessions.end()) return;
    g_signal_handlers_disconnect_by_data(browser, this);
    auto session = std::move(it->second);
    mSessions.erase(it);
  }

 private:
  RunLoop& mLoop;
  GLibRunLoopSource mSource;
  GtkToolkit mToolkit;
  std::map<GthBrowser*, std::unique_ptr<ExportSession>> mSessions;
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
