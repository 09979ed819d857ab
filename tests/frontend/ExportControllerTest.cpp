// The host adapter: what it answers the host, the settings box's moves and
// keys, the sign-in line, and how a run ends (Escape or the alert).

#include "FrontEnd.h"
#include "VNExportPluginBox.h"
#include "ui/Event.h"

namespace vn::test {
namespace {

using Log = std::vector<std::string>;

// Expectations take their wording from the plug-in bundle's localized strings, so these tests
// follow the bundle rather than fixed English text.
std::string text(const char* key) {
  return VNExportBundle::localizedString(key);
}

class ExportControllerTest : public FrontEndTest {};

TEST_F(ExportControllerTest, AnswersTheHostsQuestions) {
  start();
  EXPECT_EQ(adapter().requiredFileType(), "jpg");
  EXPECT_FALSE(adapter().wantsDestinationPrompt());
  EXPECT_EQ(adapter().getDestinationPath(), "");
  EXPECT_EQ(adapter().defaultFileName(), "Vistuno");
  EXPECT_EQ(adapter().defaultDirectory(), "~/Pictures/");
  EXPECT_FALSE(adapter().treatSingleSelectionDifferently());
  EXPECT_FALSE(adapter().handlesMovieFiles());
  EXPECT_FALSE(adapter().validateUserCreatedPath("/tmp"));
  EXPECT_EQ(adapter().name(), "Vistuno Exporter");
  EXPECT_EQ(adapter().signInAs(), text("VNNotSignedIn"));
  EXPECT_EQ(adapter().verInfo(),
            text("VNVersion") + "  " + VNExportBundle::bundleInfoForKey("CFBundleVersion").value());
  EXPECT_EQ(control("versionLine").stringValue(), adapter().verInfo());
  EXPECT_EQ(adapter().settingsView()->identifier(), "settingsBox");
  EXPECT_EQ(adapter().firstView(), &control("albumName"));
  // The progress record is read only while it is locked. Before any run, a zero sum means both
  // counters are still zero.
  adapter().lockProgress();
  const ExportProgressRecord& record = *adapter().progress();
  EXPECT_EQ(record.currentItem + record.totalItems, 0u);
  EXPECT_FALSE(record.message.has_value());
  adapter().unlockProgress();
}

// A box taken off and put back within 0.1 s fires only the last move.
TEST_F(ExportControllerTest, OnlyTheLastMoveOfTheBoxCounts) {
  start();
  // This shared_ptr points at the adapter's own view but owns nothing, so adding it to and
  // removing it from the host window's view tree can never delete the view.
  auto box = std::shared_ptr<vn::View>(std::shared_ptr<vn::View>(), adapter().settingsView());
  mHost.hostWindow.contentView()->addSubview(box);
  box->removeFromSuperview();  // off again at once: nothing opens
  // Waiting twice the activation delay and running the loop once shows that the move made by a box
  // already taken off was dropped, not just postponed.
  mClock.advance(VNExportPluginBox::kActivationDelay * 2);
  mLoop.runOnce(0ms);
  EXPECT_TRUE(mUi.log().empty());

  mHost.hostWindow.contentView()->addSubview(box);
  box->removeFromSuperview();
  mHost.hostWindow.contentView()->addSubview(box);  // the last move: on screen
  // The delay counts from the last addSubview. At 1 ms short of kActivationDelay nothing has
  // opened, and the next millisecond begins the sign-in sheet.
  mClock.advance(VNExportPluginBox::kActivationDelay - 1ms);
  mLoop.runOnce(0ms);
  EXPECT_TRUE(mUi.log().empty());  // not yet
  mClock.advance(1ms);
  mLoop.runOnce(0ms);
  EXPECT_EQ(mUi.log(), (Log{"begin signInSheet on host"}));
}

TEST_F(ExportControllerTest, ReturnAndEnterExportOtherKeysGoToTheBox) {
  start();
  addPhotos(1);
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  auto& box = *adapter().settingsView();
  struct Case {
    const char* name;
    char32_t character;
    bool exports;
  };
  const Case cases[] = {
      {"Return", vn::Event::kReturnCharacter, true},
      {"Enter", vn::Event::kEnterCharacter, true},
      {"newline", vn::Event::kNewlineCharacter, true},
      {"form feed", vn::Event::kFormFeedCharacter, true},
      {"a letter", 'x', false},
      {"Escape", vn::Event::kEscapeCharacter, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mUi.clearLog();
    // performKeyEquivalent claims only the four exporting characters. A letter and Escape stay
    // with the box and start nothing.
    EXPECT_EQ(box.performKeyEquivalent(vn::Event::keyDown(c.character)), c.exports);
    if (c.exports) {
      ASSERT_TRUE(runUntil([&] { return runEnded(); }, 30s));
      // Each exporting key runs a whole export, which ends by posting Escape to the host as its
      // last event.
      EXPECT_EQ(mUi.log().back(), "event keyDown 27 53");
    } else {
      EXPECT_TRUE(mUi.log().empty());
    }
  }
}

TEST_F(ExportControllerTest, TheSignInLineFollowsTheController) {
  start();
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  EXPECT_EQ(control("signInLine").stringValue(), text("VNSignInAs") + " demo");
  EXPECT_EQ(control("signInButton").title(), text("VNSignOut"));
  // Signing out only clears the local state, so the line and the button change without running the
  // loop.
  mUi.press(control("signInButton"));  // signs out at once, no request
  EXPECT_EQ(control("signInLine").stringValue(), text("VNNotSignedIn"));
  EXPECT_EQ(control("signInButton").title(), text("VNSignIn"));
}

TEST_F(ExportControllerTest, ARunWithPhotosGivenUpEndsWithTheAlert) {
  start();
  addPhotos(5);
  // The host refuses two of the five photos, which gives the "2 of 5" count in the alert.
  mHost.refuseExport = {1, 3};
  showSettingsBox();
  ASSERT_TRUE(signIn("demo", "demo"));
  exportAndWait();
  ASSERT_EQ(mUi.alerts().size(), 1u);
  EXPECT_EQ(mUi.alerts()[0].title, text("VNUploadErrResultPanelTitle"));
  EXPECT_EQ(mUi.alerts()[0].message, "2 of 5 photos could not be uploaded to Vistuno.");
  EXPECT_EQ(mUi.alerts()[0].button, "OK");
  // A run that ends with the alert posts no Escape, unlike a run in which every photo went
  // through.
  EXPECT_TRUE(mUi.events().empty());  // no Escape
}

}  // namespace
}  // namespace vn::test
