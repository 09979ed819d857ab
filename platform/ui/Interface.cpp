/*
 * Parses a JSON interface description and builds windows, views and controls from it, wiring
 * actions, delegates and key-value bindings to the caller's named objects. loadFromText parses
 * with comments allowed and hands the tree to a Builder, which fills the new Interface's window,
 * view and binding lists in place. Any fault the Builder finds is thrown as a DescriptionError, so
 * a partly built Interface is dropped and the caller gets only null and a one-line message.
 * Lookups afterwards walk those lists in load order.
 */
#include "ui/Interface.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bundle/Bundle.h"
#include "kvo/ValueTransformer.h"
#include "ui/ActionTarget.h"
#include "ui/Binding.h"
#include "ui/Event.h"

namespace vn {
namespace {

using Json = nlohmann::json;

// A description fault: the message names the view or window where it is.
struct DescriptionError {
  // Names the window, view or binding at fault; loadFromText prefixes it with "interface
  // description: " and returns it through *error.
  std::string message;
};

// Table the static texts are looked up in; see text().
constexpr std::string_view kTextTable = "Interface";

// Maps each control "kind" to a Control kind. "column", "row" and an empty kind are handled in
// makeView; any other name is rejected there.
const std::map<std::string, Control::Kind, std::less<>> kControlKinds = {
    {"label", Control::Kind::kLabel},
    {"textField", Control::Kind::kTextField},
    {"secureTextField", Control::Kind::kSecureTextField},
    {"button", Control::Kind::kButton},
    {"checkBox", Control::Kind::kCheckBox},
    {"choice", Control::Kind::kChoice},
    {"comboBox", Control::Kind::kComboBox},
    {"progressBar", Control::Kind::kProgressBar},
};

// Only these two names may appear as "keyEquivalent"; for example "return" becomes
// Event::kReturnCharacter.
const std::map<std::string, char32_t, std::less<>> kKeyEquivalents = {
    {"return", Event::kReturnCharacter},
    {"escape", Event::kEscapeCharacter},
};

// An absent member reads as an empty string, which callers treat as "not given"; a present
// non-string is a fault. For example, a view without "id" gets the id "".
std::string stringMember(const Json& node, const char* name, const std::string& where) {
  auto it = node.find(name);
  if (it == node.end()) return "";
  if (!it->is_string()) throw DescriptionError{where + ": \"" + name + "\" is not a string"};
  return it->get<std::string>();
}

}  // namespace

// Writes straight into the Interface's private lists while it walks the description. A throw
// leaves those lists half filled, and loadFromText handles that by dropping the Interface.
class Interface::Builder {
 public:
  Builder(Interface& interface, const Bundle* bundle, const Objects& objects)
      : mInterface(interface), mBundle(bundle), mObjects(objects) {}

  // Windows are built before top-level views. Each window gets a content view whose id is the
  // window id plus ".content", so "signInSheet" gets "signInSheet.content".
  void build(const Json& description) {
    if (!description.is_object()) throw DescriptionError{"the description is not a JSON object"};
    for (const Json& node : arrayMember(description, "windows", "the description")) {
      const std::string id = stringMember(node, "id", "a window");
      const std::string where = "window \"" + id + "\"";
      auto window = std::make_shared<Window>(id, text(stringMember(node, "title", where)));
      auto content = std::make_shared<View>(id + ".content");
      addContent(*content, node, where);
      window->setContentView(std::move(content));
      mInterface.mWindows.push_back(std::move(window));
    }
    for (const Json& node : arrayMember(description, "views", "the description")) {
      const std::string id = stringMember(node, "id", "a view");
      std::shared_ptr<View> view = providedView(id);
      // For a top-level view whose id names a given View, only its "content" list is added to that
      // object; the node's kind, tag and bindings are not read for it.
      if (!view)
        view = makeView(node);
      else
        addContent(*view, node, "view \"" + id + "\"");
      mInterface.mViews.push_back(std::move(view));
    }
  }

 private:
  // An absent list reads as a shared empty array, so loops over it do nothing; a present non-array
  // is a fault.
  static const Json& arrayMember(const Json& node, const char* name, const std::string& where) {
    static const Json kEmpty = Json::array();
    auto it = node.find(name);
    if (it == node.end()) return kEmpty;
    if (!it->is_array()) throw DescriptionError{where + ": \"" + name + "\" is not a list"};
    return *it;
  }

  // With no bundle, or for an empty key, the key itself is the text. Otherwise the key is looked
  // up in the "Interface" table.
  std::string text(const std::string& key) const {
    if (key.empty() || mBundle == nullptr) return key;
    return mBundle->localizedString(key, "", kTextTable);
  }

  // An unknown name and a name mapped to null are both faults. Since stringMember gives "" for a
  // missing member, a missing "to" or "target" fails here unless "" is itself a mapped name.
  Observable& object(const std::string& name, const std::string& where) const {
    auto it = mObjects.find(name);
    if (it == mObjects.end() || it->second == nullptr)
      throw DescriptionError{where + ": no object named \"" + name + "\""};
    return *it->second;
  }

  // Null when the id names no object, or names one that is not a View. The result comes from the
  // aliasing constructor on an empty owner, so it owns nothing and releasing it never deletes the
  // caller's view.
  std::shared_ptr<View> providedView(const std::string& id) const {
    auto it = mObjects.find(id);
    if (it == mObjects.end()) return nullptr;
    auto* view = dynamic_cast<View*>(it->second);
    // The plug-in hands its own view; the interface shares ownership of it.
    return view != nullptr ? std::shared_ptr<View>(std::shared_ptr<View>(), view) : nullptr;
  }

  // Children are built recursively and appended in the order listed.
  void addContent(View& parent, const Json& node, const std::string& where) {
    for (const Json& child : arrayMember(node, "content", where))
      parent.addSubview(makeView(child));
  }

  // A missing or empty kind builds a column, as "column" does; only "row" lays out as a row. The
  // tag and bindings are applied last, after the view and its children exist.
  std::shared_ptr<View> makeView(const Json& node) {
    if (!node.is_object()) throw DescriptionError{"a view is not a JSON object"};
    const std::string id = stringMember(node, "id", "a view");
    const std::string where = "view \"" + id + "\"";
    const std::string kind = stringMember(node, "kind", where);
    std::shared_ptr<View> view;
    if (kind == "column" || kind == "row" || kind.empty()) {
      view = std::make_shared<View>(id);
      view->setLayout(kind == "row" ? View::Layout::kRow : View::Layout::kColumn);
      addContent(*view, node, where);
    } else if (auto it = kControlKinds.find(kind); it != kControlKinds.end()) {
      view = makeControl(it->second, id, node, where);
    } else {
      throw DescriptionError{where + ": unknown kind \"" + kind + "\""};
    }
    if (auto tag = node.find("tag"); tag != node.end()) {
      if (!tag->is_number_integer()) throw DescriptionError{where + ": \"tag\" is not an integer"};
      view->setTag(tag->get<std::int32_t>());
    }
    if (auto bind = node.find("bind"); bind != node.end()) addBindings(*view, *bind, where);
    return view;
  }

  std::shared_ptr<Control> makeControl(Control::Kind kind, const std::string& id, const Json& node,
                                       const std::string& where) {
    auto control = std::make_shared<Control>(kind, id);
    // One localized text serves two roles: a label shows it as its value, and every other control
    // shows it as its title.
    const std::string staticText = text(stringMember(node, "text", where));
    if (kind == Control::Kind::kLabel)
      control->setValue(Value(staticText));
    else
      control->setTitle(staticText);
    // Each item needs an integer tag. For example, {"text": "Size640", "tag": 0} becomes an item
    // with the localized "Size640" and tag 0. The list is set even when it is empty.
    std::vector<Control::Item> items;
    for (const Json& item : arrayMember(node, "items", where)) {
      const auto tag = item.find("tag");
      if (tag == item.end() || !tag->is_number_integer())
        throw DescriptionError{where + ": an item has no integer \"tag\""};
      items.push_back({text(stringMember(item, "text", where)), tag->get<std::int64_t>()});
    }
    control->setItems(std::move(items));
    if (const std::string key = stringMember(node, "keyEquivalent", where); !key.empty()) {
      auto it = kKeyEquivalents.find(key);
      if (it == kKeyEquivalents.end())
        throw DescriptionError{where + ": unknown key equivalent \"" + key + "\""};
      control->setKeyEquivalent(it->second);
    }
    // An action needs a "target" object that is an ActionTarget and answers respondsToAction for
    // that name. Anything else is a fault found at load time, not at click time.
    if (const std::string action = stringMember(node, "action", where); !action.empty()) {
      auto* target =
          dynamic_cast<ActionTarget*>(&object(stringMember(node, "target", where), where));
      if (target == nullptr || !target->respondsToAction(action))
        throw DescriptionError{where + ": the target has no action \"" + action + "\""};
      control->setTarget(target, action);
    }
    // The named object must be a TextFieldDelegate; the code does not check the control's kind.
    if (const std::string name = stringMember(node, "delegate", where); !name.empty()) {
      auto* delegate = dynamic_cast<TextFieldDelegate*>(&object(name, where));
      if (delegate == nullptr)
        throw DescriptionError{where + ": \"" + name + "\" is no text field delegate"};
      control->setDelegate(delegate);
    }
    return control;
  }

  // nlohmann::json keeps object members sorted by key, so bindings are created in key order, for
  // example "enabled" before "value", whatever order the file lists them in.
  void addBindings(View& view, const Json& bindings, const std::string& where) {
    if (!bindings.is_object()) throw DescriptionError{where + ": \"bind\" is not an object"};
    for (const auto& [viewKey, spec] : bindings.items()) {
      const std::string bindingPlace = where + " binding \"" + viewKey + "\"";
      // The key must already be defined on the view, for example "hidden" or "enabled" from View.
      if (!view.hasKey(viewKey))
        throw DescriptionError{bindingPlace + ": the view has no such key"};
      if (!spec.is_object()) throw DescriptionError{bindingPlace + ": not an object"};
      Observable& model = object(stringMember(spec, "to", bindingPlace), bindingPlace);
      const std::string keyPath = stringMember(spec, "keyPath", bindingPlace);
      if (keyPath.empty()) throw DescriptionError{bindingPlace + ": no \"keyPath\""};
      std::shared_ptr<ValueTransformer> transformer;
      // A transformer is optional, but a name the registry cannot resolve is a fault rather than
      // being ignored.
      if (const std::string name = stringMember(spec, "transformer", bindingPlace); !name.empty()) {
        transformer = ValueTransformer::valueTransformerForName(name);
        if (!transformer)
          throw DescriptionError{bindingPlace + ": no value transformer named \"" + name + "\""};
      }
      // The Interface owns each Binding; they last until its destructor clears them.
      mInterface.mBindings.push_back(
          std::make_unique<Binding>(view, viewKey, model, keyPath, std::move(transformer)));
    }
  }

  Interface& mInterface;
  const Bundle* mBundle;
  const Objects& mObjects;
};

Interface::Interface() = default;

Interface::~Interface() {
  // Bindings first: they observe the named objects and the views.
  mBindings.clear();
}

// Reads the whole file as bytes and defers to loadFromText. A file that cannot be opened gives
// null with a message naming the path.
std::unique_ptr<Interface> Interface::load(const std::filesystem::path& file, const Bundle* bundle,
                                           const Objects& objects, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read the interface description " + file.string();
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return loadFromText(text.str(), bundle, objects, error);
}

std::unique_ptr<Interface> Interface::loadFromText(std::string_view text, const Bundle* bundle,
                                                   const Objects& objects, std::string* error) {
  // Created before parsing so the Builder can fill it. On either exception, the unique_ptr frees
  // it together with any bindings already made.
  std::unique_ptr<Interface> interface(new Interface());
  try {
    // The third argument keeps exceptions on, so a syntax error lands in the first catch; the
    // fourth lets the description contain comments.
    const Json description = Json::parse(text, nullptr, true, /*ignore_comments=*/true);
    Builder(*interface, bundle, objects).build(description);
  } catch (const Json::exception& e) {
    if (error) *error = std::string("the interface description is not valid JSON: ") + e.what();
    return nullptr;
  } catch (const DescriptionError& e) {
    if (error) *error = "interface description: " + e.message;
    return nullptr;
  }
  return interface;
}

// Linear search in load order; when ids repeat, the first match wins.
std::shared_ptr<Window> Interface::window(std::string_view id) const {
  for (const auto& window : mWindows)
    if (window->identifier() == id) return window;
  return nullptr;
}

std::shared_ptr<View> Interface::view(std::string_view id) const {
  for (const auto& view : mViews)
    if (view->identifier() == id) return view;
  return nullptr;
}

// Windows are searched before top-level views, each tree depth first with the root first. Only the
// first view with the id in each tree is checked; if it is not a Control, the search goes on with
// the next tree.
Control* Interface::control(std::string_view id) const {
  for (const auto& window : mWindows)
    if (auto* control = dynamic_cast<Control*>(window->findViewWithIdentifier(id))) return control;
  for (const auto& view : mViews)
    if (auto* control = dynamic_cast<Control*>(view->findViewWithIdentifier(id))) return control;
  return nullptr;
}

}  // namespace vn
