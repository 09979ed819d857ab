// The sign-in sheet as a form on a real pseudo-terminal: what the user sees,
// and what reaches the models through the field editor and the bindings.

#include <gtest/gtest.h>

#include <string>

#include "Session.h"

namespace vn::test {
namespace {

using FormTest = TerminalTest;

TEST_F(FormTest, TypedFieldsCommitThroughTheBindingsAndThePasswordIsNeverShown) {
  Session s;
  s.controller.set("username", "demo");  // remembered: the field comes filled in
  s.begin("signInSheet");
  ASSERT_TRUE(s.waitForText("Sign in to Vistuno"));
  EXPECT_TRUE(s.pty.screen().shows("  User name: [demo "));
  // The keyboard starts in the first empty field.
  EXPECT_TRUE(s.pty.screen().shows("> Password: [_"));

  // Sign In is disabled while the password is empty: Return does nothing.
  s.pty.type("\r");
  s.pty.type("s3cret");
  ASSERT_TRUE(s.waitFor([&] { return s.controller.get("signInEnabled").asBool(); }));
  EXPECT_TRUE(s.controller.log.empty());
  EXPECT_EQ(s.controller.get("password"), Value(""));  // still being typed

  // Up to the user name: the password commits; the typed name lives in the
  // field editor until the keyboard moves on.
  s.pty.type(
      "\x1b[A\x7f\x7f\x7f\x7f"
      "anna");
  ASSERT_TRUE(s.waitForText("> User name: [anna_"));
  EXPECT_EQ(s.controller.get("password"), Value("s3cret"));
  EXPECT_EQ(s.controller.get("username"), Value("demo"));
  s.pty.type("\t");
  ASSERT_TRUE(s.waitForText("> Password: [_"));
  EXPECT_EQ(s.controller.get("username"), Value("anna"));

  s.pty.type("\r");
  ASSERT_TRUE(s.waitFor([&] { return !s.controller.log.empty(); }));
  EXPECT_EQ(s.controller.log, (std::vector<std::string>{"signIn anna s3cret"}));
  EXPECT_EQ(s.pty.output().find("s3cret"), std::string::npos);
  // Nor is its length shown.
  EXPECT_TRUE(s.pty.screen().shows("> Password: [_" + std::string(23, ' ') + "]"));
}

TEST_F(FormTest, CheckBoxAndErrorLine) {
  Session s;
  s.begin("signInSheet");
  ASSERT_TRUE(s.waitForText("> User name: [_"));
  EXPECT_TRUE(s.pty.screen().shows("[x] Remember my password"));
  EXPECT_TRUE(s.pty.screen().shows("Enter: Sign In   Esc: Cancel"));

  s.pty.type("\t\t ");  // to the check box, and Space
  ASSERT_TRUE(s.waitForText("> [ ] Remember my password"));
  EXPECT_EQ(s.controller.get("rememberInKeychain"), Value(false));
  s.pty.type("y");
  ASSERT_TRUE(s.waitForText("> [x] Remember my password"));
  EXPECT_EQ(s.controller.get("rememberInKeychain"), Value(true));
  s.pty.type("n");
  ASSERT_TRUE(s.waitForText("> [ ] Remember my password"));
  EXPECT_EQ(s.controller.get("rememberInKeychain"), Value(false));

  // The error line shows while there is an error, under the check box.
  s.controller.set("signInErrorMessage", "The user name or password is wrong.");
  ASSERT_TRUE(s.waitForText("The user name or password is wrong."));
  EXPECT_EQ(s.pty.screen().rowOf("The user name or password is wrong."),
            s.pty.screen().rowOf("Remember my password") + 1);
  s.controller.set("signInErrorMessage", "");
  ASSERT_TRUE(s.waitFor([&] { return !s.pty.screen().shows("The user name"); }));
}

TEST_F(FormTest, FocusWrapsAroundAndSkipsWhatTakesNoKeyboard) {
  Session s;
  Window& sheet = s.begin("signInSheet");
  ASSERT_TRUE(s.waitForText("> User name: [_"));
  // User name, password, check box, Learn More, Cancel; Sign In is disabled
  // and labels take no keyboard.
  s.pty.type("\x1b[Z");  // Shift-Tab from the first: the last
  ASSERT_TRUE(s.waitFor([&] { return sheet.firstResponder() == &s.control("cancelSignIn"); }));
  s.pty.type("\x1b[B");
  ASSERT_TRUE(s.waitFor([&] { return sheet.fieldEditor().delegate() == &s.control("userName"); }));
  s.pty.type("\x1b[B\x1b[B\x1b[B ");  // to Learn More, and Space presses it
  ASSERT_TRUE(s.waitFor([&] { return s.controller.logged("learnMore"); }));
}

TEST_F(FormTest, CancellingErasesTheForm) {
  Session s;
  Window& sheet = s.begin("signInSheet");
  ASSERT_TRUE(s.waitForText("User name:"));
  s.pty.type("\x1b");
  ASSERT_TRUE(s.waitFor([&] { return !s.pty.screen().shows("User name:"); }));
  EXPECT_EQ(s.controller.log, (std::vector<std::string>{"cancel"}));
  EXPECT_EQ(s.host.attachedSheet(), nullptr);
  EXPECT_FALSE(sheet.isVisible());
}

TEST_F(FormTest, TheTerminalHangingUpCancelsTheForm) {
  Session s;
  s.begin("signInSheet");
  s.pty.hangUp();
  ASSERT_TRUE(s.waitFor([&] { return s.controller.logged("cancel"); }));
}

}  // namespace
}  // namespace vn::test
