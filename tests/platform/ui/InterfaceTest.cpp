// The user-interface contract: the field editor and its delegate, bindings
// in both directions, sheets on windows, and interface descriptions, driven
// through the headless toolkit as a user would.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "bundle/Bundle.h"
#include "kvo/ValueTransformer.h"
#include "ui/ActionTarget.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/HeadlessToolkit.h"
#include "ui/Interface.h"
#include "ui/Window.h"

namespace {

using Log = std::vector<std::string>;

// Observable with one key, "fraction", reached through the model's "progress" key so that bindings
// can follow a two-step key path.
class Progress : public vn::Observable {
 public:
  explicit Progress(double fraction) : mFraction(fraction) {
    defineKey("fraction", [this] { return vn::Value(mFraction); });
  }
  double mFraction;
};

// A model of the kind the plug-in's controller is: keys, actions, and the
// text-field delegate, logging what it hears.
class Model : public vn::Observable, public vn::ActionTarget, public vn::TextFieldDelegate {
 public:
  // Each key pairs a getter with a setter that converts the incoming Value; bindings from the
  // interface write back through these setters.
  Model() {
    defineKey(
        "name", [this] { return vn::Value(mName); },
        [this](const vn::Value& v) { mName = v.asString(); });
    defineKey(
        "ready", [this] { return vn::Value(mReady); },
        [this](const vn::Value& v) { mReady = v.asBool(); });
    defineKey(
        "progress", [this] { return vn::Value(mProgress); },
        [this](const vn::Value& v) { mProgress = v.objectAs<Progress>(); });
    // Logs the sender's identifier, or "none" when the action is sent without a sender.
    defineAction("go", [this](vn::View* sender) {
      log.push_back("go from " + (sender ? sender->identifier() : std::string("none")));
    });
  }

  void controlTextDidBeginEditing(const vn::TextNotification& n) override {
    log.push_back("begin " + n.control.identifier());
  }
  void controlTextDidChange(const vn::TextNotification& n) override {
    log.push_back("change " + n.control.identifier() + " '" + n.fieldEditor.string() + "'");
  }
  void controlTextDidEndEditing(const vn::TextNotification& n) override {
    log.push_back("end " + n.control.identifier());
  }

  std::string mName = "anna";
  bool mReady = false;
  std::shared_ptr<Progress> mProgress = std::make_shared<Progress>(0.25);
  Log log;
};

// Doubles a number; knows the way back.
class Twice : public vn::ValueTransformer {
 public:
  // Reads any value as a double and doubles it; a fraction of 0.25 shows as 0.5 on the bar.
  vn::Value transformedValue(const vn::Value& v) const override { return v.asDouble() * 2; }
};

// Texts are keys into a bundle's interface table, and "model" names an object handed to
// loadFromText. The button binds "enabled", the bar binds "value" through the registered
// transformer, and "box" is a view outside any window.
constexpr const char* kDescription = R"({
  // comments are allowed
  "windows": [{
    "id": "sheet", "title": "SheetTitle",
    "content": [
      { "id": "nameRow", "kind": "row", "content": [
        { "id": "nameLabel", "kind": "label", "text": "NameLabel" },
        { "id": "name", "kind": "textField", "tag": 1000, "delegate": "model",
          "bind": { "value": { "to": "model", "keyPath": "name" } } } ] },
      { "id": "bar", "kind": "progressBar",
        "bind": { "value": { "to": "model", "keyPath": "progress.fraction", "transformer": "InterfaceTest.Twice" } } },
      { "id": "go", "kind": "button", "text": "Go", "keyEquivalent": "return",
        "target": "model", "action": "go",
        "bind": { "enabled": { "to": "model", "keyPath": "ready" } } },
      { "id": "size", "kind": "choice", "items": [ { "text": "Small", "tag": 0 }, { "text": "Large", "tag": 1 } ] }
    ]
  }],
  "views": [{ "id": "box", "content": [ { "id": "boxLabel", "kind": "label", "text": "BoxLabel" } ] }]
})";

class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before loading, because the description names this transformer and a name that is
    // not registered makes the load fail.
    vn::ValueTransformer::registerClass("InterfaceTest.Twice",
                                        [] { return std::make_shared<Twice>(); });
    std::string error;
    // With no bundle, texts stay as their keys, and the map gives the description's "model" its
    // object.
    interface = vn::Interface::loadFromText(kDescription, nullptr, {{"model", &model}}, &error);
    ASSERT_TRUE(interface) << error;
    sheet = interface->window("sheet");
    name = interface->control("name");
    go = interface->control("go");
  }

  // Declared before the interface, so the toolkit and the model, which bindings and the delegate
  // refer to, are destroyed after it.
  vn::HeadlessToolkit ui;
  Model model;
  std::unique_ptr<vn::Interface> interface;
  std::shared_ptr<vn::Window> sheet;
  vn::Control* name = nullptr;
  vn::Control* go = nullptr;
};

// Typed text lives in the field editor until editing ends; only then does it
// reach the control and, through the binding, the model.
TEST_F(InterfaceTest, TypedTextReachesTheModelWhenEditingEnds) {
  EXPECT_EQ(name->value(), vn::Value("anna"));  // the binding showed the model at once
  // Typing goes into the window's field editor, which becomes first responder with the control as
  // its delegate. The model hears begin and change, but its name keeps its old value.
  ASSERT_TRUE(ui.type(*name, "bert"));
  EXPECT_EQ(model.log, (Log{"begin name", "change name 'bert'"}));
  EXPECT_EQ(sheet->firstResponder(), &sheet->fieldEditor());
  EXPECT_EQ(sheet->fieldEditor().delegate(), name);
  EXPECT_EQ(model.mName, "anna");

  // What the plug-in does before acting on the fields: take the keyboard away
  // and give it back to the field being edited.
  auto* field = sheet->fieldEditor().delegate();
  // Resigning first responder ends editing, which commits "bert" to the control and, through the
  // binding, to the model. Giving the field the keyboard again starts a new edit, logged as a
  // second "begin name", with the editor holding the committed text.
  ASSERT_TRUE(sheet->makeFirstResponder(nullptr));
  ASSERT_TRUE(sheet->makeFirstResponder(field));
  EXPECT_EQ(model.mName, "bert");
  EXPECT_EQ(name->value(), vn::Value("bert"));
  EXPECT_EQ(model.log, (Log{"begin name", "change name 'bert'", "end name", "begin name"}));
  EXPECT_EQ(sheet->fieldEditor().string(), "bert");
}

TEST_F(InterfaceTest, BindingsFollowTheModelThroughKeyPathsAndTransformers) {
  auto* bar = interface->control("bar");
  // The model's 0.25 doubled by Twice.
  EXPECT_EQ(bar->value(), vn::Value(0.5));
  // Replacing the whole progress object updates the bar, because the binding follows every step of
  // "progress.fraction": 0.4 shows as 0.8.
  model.setValueForKey("progress", vn::Value(std::make_shared<Progress>(0.4)));
  EXPECT_EQ(bar->value(), vn::Value(0.8));

  EXPECT_FALSE(go->isEnabled());
  // press returns false for a disabled button and sends no action, so nothing is logged.
  EXPECT_FALSE(ui.press(*go));  // a disabled button does nothing
  model.setValueForKey("ready", true);
  EXPECT_TRUE(go->isEnabled());
  EXPECT_TRUE(ui.press(*go));
  // Return matches the button's "return" key equivalent and sends "go" a second time; 'x' matches
  // no view.
  EXPECT_TRUE(
      sheet->contentView()->performKeyEquivalent(vn::Event::keyDown(vn::Event::kReturnCharacter)));
  EXPECT_FALSE(sheet->contentView()->performKeyEquivalent(vn::Event::keyDown('x')));
  EXPECT_EQ(model.log, (Log{"go from go", "go from go"}));
}

TEST_F(InterfaceTest, DescriptionGivesIdsTagsTextsAndLayout) {
  EXPECT_EQ(sheet->title(), "SheetTitle");  // no bundle: the key itself
  EXPECT_EQ(sheet->contentView()->findViewWithTag(1000), name);
  // The box holds just its label.
  EXPECT_EQ(interface->view("box")->subviews().size(), 1u);
  EXPECT_EQ(sheet->findViewWithIdentifier("nameRow")->layout(), vn::View::Layout::kRow);
  const auto& items = interface->control("size")->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].title, "Large");
  EXPECT_EQ(items[1].tag, 1);
  // Controls know the window they were built into.
  EXPECT_EQ(name->window(), sheet.get());
}

TEST_F(InterfaceTest, TextsComeFromTheBundlesInterfaceTable) {
  // The folder holds an English interface table. LC_ALL is cleared so that LANGUAGE alone chooses
  // the language.
  vn::test::ScratchFolder folder;
  folder.write("resources/en/Interface.json", R"({"SheetTitle": "Sign in", "NameLabel": "Name:"})");
  vn::test::ScopedEnvironment environment;
  environment.set("LANGUAGE", "en").set("LC_ALL", std::nullopt);
  auto bundle = vn::Bundle::atPath(folder.path());
  std::string error;
  auto localized =
      vn::Interface::loadFromText(kDescription, bundle.get(), {{"model", &model}}, &error);
  ASSERT_TRUE(localized) << error;
  EXPECT_EQ(localized->window("sheet")->title(), "Sign in");
  EXPECT_EQ(localized->control("nameLabel")->stringValue(), "Name:");
  // "Go" is missing from the table, so the key itself is the title.
  EXPECT_EQ(localized->control("go")->title(), "Go");  // no text: the key
}

TEST_F(InterfaceTest, SheetsBeginOnceAndEndWithTheirReturnCode) {
  vn::Window host("host");
  vn::Window other("other");
  std::vector<int> ended;
  // beginSheet refuses a window already shown as a sheet and a host that already has one; the
  // shared Application holds this state.
  ASSERT_TRUE(
      vn::Application::shared().beginSheet(*sheet, host, [&](int code) { ended.push_back(code); }));
  EXPECT_FALSE(vn::Application::shared().beginSheet(*sheet, other, nullptr));  // already a sheet
  EXPECT_FALSE(vn::Application::shared().beginSheet(other, host, nullptr));    // host has one
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(host.attachedSheet(), sheet.get());

  // orderOut only hides the sheet. endSheet then calls the handler with 1 and detaches it, and the
  // second endSheet finds nothing attached, so the handler runs once.
  sheet->orderOut();
  vn::Application::shared().endSheet(*sheet, 1);
  vn::Application::shared().endSheet(*sheet, 0);  // no longer attached: nothing
  EXPECT_EQ(ended, (std::vector<int>{1}));
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(host.attachedSheet(), nullptr);
  EXPECT_EQ(ui.log(), (Log{"begin sheet on host", "out sheet", "end sheet 1"}));
}

// Each faulty description must fail with a message that contains the expected phrase, and must
// leave no observation on the model, so bindings made before the fault are undone.
TEST(InterfaceDescriptionTest, FaultsAreNamedAndNothingIsBuilt) {
  struct Case {
    const char* name;
    const char* description;
    const char* message;
  };
  const Case cases[] = {
      {"not JSON", "{", "not valid JSON"},
      {"not an object", "[]", "not a JSON object"},
      {"unknown kind", R"({"windows":[{"id":"w","content":[{"id":"x","kind":"slider"}]}]})",
       "view \"x\": unknown kind \"slider\""},
      {"unknown object",
       R"({"views":[{"id":"v","content":[{"id":"b","kind":"button","target":"nobody","action":"go"}]}]})",
       "view \"b\": no object named \"nobody\""},
      {"unknown action",
       R"({"views":[{"id":"v","content":[{"id":"b","kind":"button","target":"model","action":"fly"}]}]})",
       "the target has no action \"fly\""},
      {"unknown transformer",
       R"({"views":[{"id":"v","content":[{"id":"l","kind":"label","bind":{"value":{"to":"model","keyPath":"name","transformer":"Nope"}}}]}]})",
       "no value transformer named \"Nope\""},
      {"unknown view key",
       R"({"views":[{"id":"v","content":[{"id":"l","kind":"label","bind":{"colour":{"to":"model","keyPath":"name"}}}]}]})",
       "the view has no such key"},
      {"tag not a number",
       R"({"views":[{"id":"v","content":[{"id":"l","kind":"label","tag":"7"}]}]})",
       "\"tag\" is not an integer"},
  };
  // One model for all cases, so a binding left by any case would show in the count.
  Model model;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(vn::Interface::loadFromText(c.description, nullptr, {{"model", &model}}, &error),
              nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(model.observationCount(), 0u);  // no binding left behind
  }
}

// The settings box notices when it is put into a window and taken out.
class MovingView : public vn::View {
 public:
  // to is null when the view is about to be removed.
  void viewWillMoveToSuperview(vn::View* to) override {
    log.push_back(to ? "will move in" : "will move out");
  }
  // Called after the move, when superview() already reflects it.
  void viewDidMoveToSuperview() override { log.push_back(superview() ? "in" : "out"); }
  Log log;
};

TEST(ViewTest, MovesInAndOutAreAnnouncedAndTheWindowFollows) {
  vn::Window host("host");
  auto box = std::make_shared<MovingView>();
  host.contentView()->addSubview(box);
  // The view's window follows its superview chain and is cleared when it leaves.
  EXPECT_EQ(box->window(), &host);
  box->removeFromSuperview();
  EXPECT_EQ(box->window(), nullptr);
  EXPECT_EQ(box->log, (Log{"will move in", "in", "will move out", "out"}));
}

TEST(ApplicationTest, EventsAlertsAndAddressesGoToTheToolkit) {
  vn::HeadlessToolkit ui;
  // Each call is passed to the toolkit, which logs it in order.
  vn::Application::shared().sendEvent(
      vn::Event::keyDown(vn::Event::kEscapeCharacter, vn::Event::kEscapeKeyCode));
  vn::Application::shared().runCriticalAlert("Title", "2 of 5", "OK");
  vn::Application::shared().openURL("http://www.vistuno.example/");
  EXPECT_EQ(ui.log(), (Log{"event keyDown 27 53", "alert Title | 2 of 5 | OK",
                           "open http://www.vistuno.example/"}));
}

}  // namespace
