// The plug-in's real interface description rendered with GTK on a virtual
// display: every control is found by its id, shows its bound value, and the
// user's typing, clicking, choosing and keys reach the models the way any
// toolkit delivers them.

#include "ui/gtk/GtkToolkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "GtkTestSupport.h"
#include "TestEnvironment.h"
#include "VNExportBundle.h"
#include "VNValueTransformers.h"
#include "bundle/Bundle.h"
#include "runloop/GLibRunLoopSource.h"
#include "runloop/RunLoop.h"
#include "runloop/Timer.h"
#include "ui/Application.h"
#include "ui/Interface.h"
#include "ui/gtk/GtkRendering.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

class GtkToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("VN_DISPLAY_SKIP")) GTEST_SKIP() << skip;
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display to open";
    environment.set("LANGUAGE", "en").set("LC_ALL", std::nullopt).set("LANG", std::nullopt);
    VNRegisterValueTransformers();
    VNExportBundle::setBundlePath(VN_BUNDLE_DIR);
    bundle = Bundle::atPath(VN_BUNDLE_DIR);
    std::string error;
    interface = Interface::load(
        bundle->path() / "resources" / "Interface.json", bundle.get(),
        {{"adapter", &adapter}, {"controller", &controller}, {"settingsBox", box.get()}}, &error);
    ASSERT_TRUE(interface) << error;
    signInSheet = interface->window("signInSheet");
    progressSheet = interface->window("progressSheet");

    hostWidget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(hostWidget, "host");
    gtk_window_set_default_size(GTK_WINDOW(hostWidget), 480, 320);
    gtk_widget_show(hostWidget);
    toolkit.setWindowWidget(host, GTK_WINDOW(hostWidget));
  }

  void TearDown() override {
    for (auto* sheet : {signInSheet.get(), progressSheet.get()}) {
      if (!sheet) continue;
      sheet->orderOut();
      Application::shared().endSheet(*sheet, 0);
    }
    if (hostWidget) gtk_widget_destroy(hostWidget);
    pumpPending();
  }

  // Begins `sheet` on the host window and waits until its dialog is mapped.
  GtkWidget* beginSheet(Window& sheet) {
    EXPECT_TRUE(Application::shared().beginSheet(sheet, host,
                                                 [this](int code) { endCodes.push_back(code); }));
    GtkWidget* dialog = GTK_WIDGET(toolkit.windowWidget(sheet));
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return dialog && gtk_widget_get_mapped(dialog); }));
    if (const char* folder = std::getenv("VN_SCREENSHOT_DIR"); folder && dialog)
      saveScreenshot(dialog, std::string(folder) + "/" + sheet.identifier() + ".png");
    return dialog;
  }

  GtkWidget* widget(GtkWidget* root, const std::string& name) {
    GtkWidget* found = findWidget(root, name);
    EXPECT_NE(found, nullptr) << "no widget named " << name;
    return found;
  }

  ScopedEnvironment environment;
  RunLoop loop;
  GLibRunLoopSource source{loop};
  GtkToolkit toolkit;
  std::shared_ptr<Bundle> bundle;
  StandInAdapter adapter;
  std::shared_ptr<StandInBox> box = std::make_shared<StandInBox>(adapter);
  std::shared_ptr<Window> signInSheet;
  std::shared_ptr<Window> progressSheet;
  StandInController controller{[this] { return signInSheet.get(); }};
  std::unique_ptr<Interface> interface;
  Window host{"host"};
  GtkWidget* hostWidget = nullptr;
  std::vector<int> endCodes;
};

TEST_F(GtkToolkitTest, SignInSheetIsADialogOnTheHostWindowShowingTheBoundValues) {
  GtkWidget* dialog = beginSheet(*signInSheet);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(GTK_IS_DIALOG(dialog));
  EXPECT_STREQ(gtk_widget_get_name(dialog), "signInSheet");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Sign in to Vistuno");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(hostWidget));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));

  // Every control of the description, by id, as widget and accessible name.
  for (const char* id : {"signInPrompt", "userNameLabel", "userName", "passwordLabel", "password",
                         "remember", "signInError", "learnMore", "cancelSignIn", "signIn"}) {
    SCOPED_TRACE(id);
    GtkWidget* found = widget(dialog, id);
    if (!found) continue;
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(found)), id);
    EXPECT_EQ(GtkRendering::viewOf(found), signInSheet->findViewWithIdentifier(id));
  }
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget(dialog, "userName"))), "anna");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(dialog, "remember"))));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget(dialog, "signIn"))), "Sign In");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(dialog, "userNameLabel"))), "User name:");
  EXPECT_FALSE(gtk_widget_get_sensitive(widget(dialog, "signIn")));  // signInEnabled is false

  // Model changes show at once.
  controller.setValueForKey("signInErrorMessage", Value("The password is wrong."));
  controller.setValueForKey("signInEnabled", true);
  controller.setValueForKey("rememberInKeychain", false);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(dialog, "signInError"))),
               "The password is wrong.");
  EXPECT_TRUE(gtk_widget_get_sensitive(widget(dialog, "signIn")));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(dialog, "remember"))));
  signInSheet->setTitle("Sign in again");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Sign in again");

  // Ordering the sheet out takes the dialog away.
  signInSheet->orderOut();
  Application::shared().endSheet(*signInSheet, 1);
  EXPECT_EQ(toolkit.windowWidget(*signInSheet), nullptr);
  EXPECT_EQ(findToplevel("signInSheet"), nullptr);
  EXPECT_EQ(endCodes, std::vector<int>{1});
}

// Typed text lives in the window's field editor while the entry has the
// focus; moving the focus commits it to the model, as on any toolkit.
TEST_F(GtkToolkitTest, TypingReachesTheModelWhenTheFocusMoves) {
  GtkWidget* dialog = beginSheet(*signInSheet);
  GtkWidget* userName = widget(dialog, "userName");
  GtkWidget* password = widget(dialog, "password");
  ASSERT_TRUE(userName && password);

  gtk_widget_grab_focus(userName);
  ASSERT_TRUE(pumpUntil([&] { return signInSheet->fieldEditor().delegate() != nullptr; }));
  EXPECT_EQ(signInSheet->fieldEditor().delegate(), signInSheet->findViewWithIdentifier("userName"));
  gtk_entry_set_text(GTK_ENTRY(userName), "bert");
  EXPECT_EQ(signInSheet->fieldEditor().string(), "bert");
  EXPECT_EQ(controller.username, "anna");  // not yet: the edit is under way

  gtk_widget_grab_focus(password);
  ASSERT_TRUE(pumpUntil([&] { return controller.username == "bert"; }));
  gtk_entry_set_text(GTK_ENTRY(password), "secret");
  EXPECT_EQ(controller.log, (Log{"begin userName", "change userName", "end userName",
                                 "begin password", "change password"}));

  // A secure entry never shows its text.
  EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(password)));
  const std::string shown = pango_layout_get_text(gtk_entry_get_layout(GTK_ENTRY(password)));
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;

  // Sign In (enabled by the model) runs the action; the password being typed
  // reaches the model first because the action commits the edit.
  controller.setValueForKey("signInEnabled", true);
  gtk_button_clicked(GTK_BUTTON(widget(dialog, "signIn")));
  EXPECT_EQ(controller.actions, Log{"signIn bert / secret"});
}

TEST_F(GtkToolkitTest, ButtonsActOnlyWhenTheModelEnablesThem) {
  GtkWidget* dialog = beginSheet(*signInSheet);
  gtk_button_clicked(GTK_BUTTON(widget(dialog, "signIn")));  // disabled: nothing
  gtk_button_clicked(GTK_BUTTON(widget(dialog, "learnMore")));
  controller.setValueForKey("signInEnabled", true);
  gtk_button_clicked(GTK_BUTTON(widget(dialog, "signIn")));
  EXPECT_EQ(controller.actions, (Log{"learnMore", "signIn anna / "}));
}

// Return and Escape in a sheet go to the buttons with those key equivalents,
// whichever widget has the focus; the window manager's close is Escape.
TEST_F(GtkToolkitTest, SheetKeysGoToTheButtonsWithThoseKeyEquivalents) {
  GtkWidget* dialog = beginSheet(*signInSheet);
  gtk_widget_grab_focus(widget(dialog, "password"));
  controller.setValueForKey("signInEnabled", true);
  struct Case {
    const char* name;
    guint keyval;
    const char* logged;
  };
  const Case cases[] = {
      {"Return", GDK_KEY_Return, "signIn anna / "},
      {"Escape", GDK_KEY_Escape, "cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller.actions.clear();
    pressKey(dialog, c.keyval);
    EXPECT_EQ(controller.actions, Log{c.logged});
  }

  controller.actions.clear();
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
  gtk_main_do_event(close);
  gdk_event_free(close);
  EXPECT_EQ(controller.actions, Log{"cancel"});
  EXPECT_EQ(toolkit.windowWidget(*signInSheet),
            GTK_WINDOW(dialog));  // still there: the model decides
}

TEST_F(GtkToolkitTest, ProgressSheetFollowsTheTransferStatus) {
  GtkWidget* dialog = beginSheet(*progressSheet);
  for (const char* id : {"currentPhoto", "progressBar", "transferred", "rate", "timeRemaining",
                         "uploadError", "stop"})
    widget(dialog, id);
  auto* bar = GTK_PROGRESS_BAR(widget(dialog, "progressBar"));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(bar), 0.0);

  controller.setValueForKey("uploadingItemName", Value("IMG_0001.JPG"));
  controller.uploadStatus->setTransBytes(250);
  EXPECT_NEAR(gtk_progress_bar_get_fraction(bar), 0.25, 1e-6);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(dialog, "currentPhoto"))), "IMG_0001.JPG");
  const std::string transferred = gtk_label_get_text(GTK_LABEL(widget(dialog, "transferred")));
  EXPECT_FALSE(transferred.empty());

  // A new status object for the next run is followed through the key path.
  controller.setValueForKey("uploadStatus", Value(VNExportStatus::create(400)));
  controller.uploadStatus->setTransBytes(400);
  EXPECT_NEAR(gtk_progress_bar_get_fraction(bar), 1.0, 1e-6);
  EXPECT_NE(gtk_label_get_text(GTK_LABEL(widget(dialog, "transferred"))), transferred);

  gtk_button_clicked(GTK_BUTTON(widget(dialog, "stop")));
  EXPECT_EQ(controller.actions, Log{"stop"});
}

// The settings box, embedded by the host in its own window.
TEST_F(GtkToolkitTest, SettingsBoxShowsAndChangesTheControllerAndTakesReturnAsExport) {
  GtkWidget* rendered = GtkRendering::render(*box);
  gtk_container_add(GTK_CONTAINER(hostWidget), rendered);
  gtk_widget_show(rendered);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(rendered); }));

  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(rendered, "signInLine"))), "Not signed in");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(rendered, "versionLine"))), "Version  1.0");
  const std::string signInTitle =
      gtk_button_get_label(GTK_BUTTON(widget(rendered, "signInButton")));
  controller.setValueForKey("signedIn", true);
  EXPECT_NE(gtk_button_get_label(GTK_BUTTON(widget(rendered, "signInButton"))), signInTitle);
  adapter.setValueForKey("signInAs", Value("Signed in as anna"));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(rendered, "signInLine"))), "Signed in as anna");

  // Album name: the controller's name in the entry, its albums as completions.
  auto* album = GTK_COMBO_BOX(widget(rendered, "albumName"));
  GtkWidget* albumEntry = gtk_bin_get_child(GTK_BIN(album));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(albumEntry)), "Holiday");
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(album), nullptr), 3);
  gtk_combo_box_set_active(album, 2);
  EXPECT_EQ(controller.folderName, "Family");
  gtk_entry_set_text(GTK_ENTRY(albumEntry), "Trip 2024");
  EXPECT_EQ(controller.folderName, "Trip 2024");
  controller.setValueForKey("existingFolders", Value(std::vector<std::string>{"Only"}));
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(album), nullptr), 1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(albumEntry)), "Trip 2024");  // the typed name stays

  // Upload size: the item whose tag the model holds.
  auto* size = GTK_COMBO_BOX(widget(rendered, "uploadSize"));
  EXPECT_STREQ(gtk_combo_box_get_active_id(size), "1");
  gtk_combo_box_set_active_id(size, "2");
  EXPECT_EQ(controller.uploadQuality, 2);
  controller.setValueForKey("uploadQuality", Value(0));
  EXPECT_STREQ(gtk_combo_box_get_active_id(size), "0");

  // Keys while the focus is in the box: Return and Enter are Export (even in
  // the album entry, which would otherwise take Return); Escape is left to
  // the host.
  gtk_widget_grab_focus(albumEntry);
  struct Case {
    const char* name;
    guint keyval;
    Log logged;
  };
  const Case cases[] = {
      {"Return", GDK_KEY_Return, {"clickExport"}},
      {"keypad Enter", GDK_KEY_KP_Enter, {"clickExport"}},
      {"Escape", GDK_KEY_Escape, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter.log.clear();
    pressKey(hostWidget, c.keyval);
    EXPECT_EQ(adapter.log, c.logged);
  }
  gtk_button_clicked(GTK_BUTTON(widget(rendered, "exportButton")));
  gtk_button_clicked(GTK_BUTTON(widget(rendered, "signInButton")));
  EXPECT_EQ(adapter.log, (Log{"clickExport", "onBoxSignIn"}));

  // Destroying the widgets ends their observations of the views.
  Control* albumControl = interface->control("albumName");
  const auto observed = albumControl->observationCount();
  gtk_widget_destroy(rendered);
  EXPECT_EQ(albumControl->observationCount(), observed - 5);
  controller.setValueForKey("folderName", Value("after"));  // nothing left to update
}

TEST_F(GtkToolkitTest, HiddenViewsStayHiddenWhenTheHostShowsAll) {
  auto* error = dynamic_cast<Control*>(signInSheet->findViewWithIdentifier("signInError"));
  ASSERT_NE(error, nullptr);
  error->setHidden(true);
  GtkWidget* dialog = beginSheet(*signInSheet);
  gtk_widget_show_all(dialog);
  EXPECT_FALSE(gtk_widget_get_visible(widget(dialog, "signInError")));
  error->setHidden(false);
  EXPECT_TRUE(gtk_widget_get_visible(widget(dialog, "signInError")));
}

// The alert is modal (a nested main loop); the plug-in's run loop keeps
// running while it is up: here a run-loop timer dismisses it.
TEST_F(GtkToolkitTest, AlertIsModalAndTheRunLoopKeepsRunning) {
  std::vector<std::string> seen;
  auto dismiss = Timer::schedule(loop, 50ms, true, [&](Timer& timer) {
    GtkWidget* alert = findToplevel("criticalAlert");
    if (!alert) return;
    seen = labelTexts(alert);
    gtk_button_clicked(GTK_BUTTON(findWidget(alert, "criticalAlertButton")));
    timer.invalidate();
  });
  bool returned = false;
  loop.post([&] {  // from the run loop, as the plug-in calls it
    Application::shared().runCriticalAlert("Upload incomplete", "2 of 5 photos were not uploaded.",
                                           "OK");
    returned = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return returned; }, 20s));
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Upload incomplete"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "2 of 5 photos were not uploaded."), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "OK"), seen.end());
  EXPECT_EQ(findToplevel("criticalAlert"), nullptr);
}

TEST_F(GtkToolkitTest, EventsGoToTheHostsHandler) {
  std::vector<char32_t> received;
  toolkit.setEventHandler(
      [&](const Event& event) { received.push_back(event.firstCharacterIgnoringModifiers()); });
  Application::shared().sendEvent(Event::keyDown(Event::kEscapeCharacter, Event::kEscapeKeyCode));
  EXPECT_EQ(received, std::vector<char32_t>{Event::kEscapeCharacter});
}

// The host closes its window while a sheet is up (the application quits):
// the dialog goes with it and the sheet's end is still safe.
TEST_F(GtkToolkitTest, HostWindowClosedUnderASheet) {
  beginSheet(*signInSheet);
  gtk_widget_destroy(std::exchange(hostWidget, nullptr));
  pumpPending();
  EXPECT_EQ(toolkit.windowWidget(*signInSheet), nullptr);
  EXPECT_EQ(toolkit.windowWidget(host), nullptr);
  signInSheet->orderOut();
  Application::shared().endSheet(*signInSheet, 0);
  // A new sheet on the vanished window still shows, on its own.
  beginSheet(*progressSheet);
  EXPECT_NE(findToplevel("progressSheet"), nullptr);
}

}  // namespace
}  // namespace vn::test
