#pragma once
// Helpers for tests of the GTK toolkit on a virtual display: the plug-in's
// interface loaded from the bundle with stand-ins for the adapter and the
// controller, GTK driven until a condition holds, widgets found by name,
// key presses delivered as GTK would deliver them.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VNExportStatus.h"
#include "kvo/Observable.h"
#include "ui/ActionTarget.h"
#include "ui/Control.h"
#include "ui/Event.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace vn::test {

using Log = std::vector<std::string>;

// Iterates the default GLib main context, waiting as GTK would, until
// `condition` holds or `timeout` has passed.
bool pumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs whatever GTK has ready now (redraws, pending signals).
void pumpPending();

// The widget named `name` in `root` (itself included), internal children
// included; null when there is none.
GtkWidget* findWidget(GtkWidget* root, const std::string& name);
// The toplevel window named `name`; null when none is open.
GtkWidget* findToplevel(const std::string& name);
// Every label text under `root`, in order.
std::vector<std::string> labelTexts(GtkWidget* root);

// Saves what `toplevel` shows as a PNG file at `path` (for people to look
// at: VN_SCREENSHOT_DIR=folder makes the tests save their sheets).
void saveScreenshot(GtkWidget* toplevel, const std::string& path);

// Delivers a key press to `toplevel` as the display would: through GTK's
// event dispatch, so the window's handlers and the focused widget see it.
void pressKey(GtkWidget* toplevel, guint keyval);

// The adapter as the interface sees it: the sign-in line, the version line
// and the box's actions.
class StandInAdapter : public Observable, public ActionTarget {
 public:
  StandInAdapter();
  std::string signInAs = "Not signed in";
  std::string verInfo = "Version  1.0";
  Log log;
};

// The export image controller as the interface sees it: the sheets' keys and
// actions and the text fields' delegate. Signing in takes the keyboard away
// first, as the plug-in does, so the typed text is in the model.
class StandInController : public Observable, public ActionTarget, public TextFieldDelegate {
 public:
  explicit StandInController(std::function<Window*()> signInSheet);

  void controlTextDidBeginEditing(const TextNotification& n) override;
  void controlTextDidChange(const TextNotification& n) override;
  void controlTextDidEndEditing(const TextNotification& n) override;

  bool signedIn = false;
  std::string folderName = "Holiday";
  std::vector<std::string> existingFolders = {"Holiday", "Garden", "Family"};
  std::int64_t uploadQuality = 1;
  std::string username = "anna";
  std::string password;
  bool rememberInKeychain = true;
  std::string signInErrorMessage;
  bool signInEnabled = false;
  std::string uploadingItemName;
  std::shared_ptr<VNExportStatus> uploadStatus = VNExportStatus::create(1000);
  std::string uploadErrorMessage;
  Log log;      // what the text fields' delegate heard
  Log actions;  // the actions the buttons ran

 private:
  std::function<Window*()> mSignInSheet;
};

// The plug-in's settings box: Return and Enter are Export.
class StandInBox : public View {
 public:
  explicit StandInBox(StandInAdapter& adapter) : View("settingsBox"), mAdapter(adapter) {}
  bool performKeyEquivalent(const Event& event) override;

 private:
  StandInAdapter& mAdapter;
};

}  // namespace vn::test
