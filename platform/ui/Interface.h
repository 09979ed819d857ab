#pragma once
// An interface loaded from its description: the windows and views a plug-in
// shows, built as models (Window, View, Control) and bound to the plug-in's
// objects through key-value observing. The description is data (JSON); it
// stands where a compiled interface file would.
//
//   { "windows": [ { "id": "signInSheet", "title": "SignInTitle", "content": [ VIEW... ] } ],
//     "views":   [ { "id": "settingsBox", "content": [ VIEW... ] } ] }
//
//   VIEW: { "id": "userName", "kind": "textField", "tag": 1000,
//           "text": "UserNameLabel",                  static text (label value,
//                                                      button or check box title)
//           "items": [ { "text": "Size640", "tag": 0 } ],          (choice)
//           "keyEquivalent": "return" | "escape",                  (button)
//           "target": "controller", "action": "onSignInSignIn",    (button)
//           "delegate": "controller",                              (text field)
//           "bind": { "value": { "to": "controller", "keyPath": "username",
//                                "transformer": "VNSignInTrans" }, ... },
//           "content": [ VIEW... ] }                               (column, row)
//
// Kinds: column, row (containers), label, textField, secureTextField, button,
// checkBox, choice, comboBox, progressBar. Bindable keys: value, title,
// contentValues, enabled, hidden. Static texts are keys looked up in the
// bundle's "Interface" table of the user's language.
//
// A binding shows the model's value (through the named value transformer) in
// the control at once and on every change; for "value" it also writes what
// the user changed back to the model (through the reverse transformation when
// the transformer allows one).
//
// Objects: the description names the plug-in's objects ("controller",
// "adapter"); the caller maps each name to the object. A top-level view whose
// id names a given object that is a View is filled in rather than created (the
// plug-in's own settings box).
//
// Lifetimes: every named object must outlive the Interface (its bindings
// observe them and are removed when the Interface goes). Windows and views may
// outlive it; they are then no longer bound.
// Thread: the run loop's thread.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Control.h"
#include "ui/Window.h"

namespace vn {

class Bundle;
class Binding;
class Observable;

class Interface {
 public:
  using Objects = std::map<std::string, Observable*, std::less<>>;

  // Reads and builds the description in `file`. Texts come from `bundle`
  // (null: the keys themselves). Null with *error set (one line naming the
  // place) for a file that cannot be read or parsed, an unknown kind, object,
  // action or transformer.
  static std::unique_ptr<Interface> load(const std::filesystem::path& file, const Bundle* bundle,
                                         const Objects& objects, std::string* error);
  // The same from the text of a description.
  static std::unique_ptr<Interface> loadFromText(std::string_view text, const Bundle* bundle,
                                                 const Objects& objects, std::string* error);
  ~Interface();

  // The window or top-level view with that id; null when there is none.
  std::shared_ptr<Window> window(std::string_view id) const;
  std::shared_ptr<View> view(std::string_view id) const;
  // The control with that id in any window or top-level view; null when none.
  Control* control(std::string_view id) const;

  const std::vector<std::shared_ptr<Window>>& windows() const { return mWindows; }
  const std::vector<std::shared_ptr<View>>& views() const { return mViews; }

 private:
  class Builder;
  Interface();

  std::vector<std::shared_ptr<Window>> mWindows;
  std::vector<std::shared_ptr<View>> mViews;
  std::vector<std::unique_ptr<Binding>> mBindings;
};

}  // namespace vn
