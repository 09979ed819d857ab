#pragma once
// An object whose operations the interface can call by name: a button's
// action names an operation of its target ("onSignInSignIn"). The target
// defines each action once, in its constructor.
// Thread: the run loop's thread.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vn {

class View;

class ActionTarget {
 public:
  using Action = std::function<void(View* sender)>;

  // Runs the action of that name with `sender`; false when there is none.
  bool performAction(std::string_view name, View* sender);
  bool respondsToAction(std::string_view name) const;

 protected:
  ActionTarget() = default;
  ~ActionTarget() = default;
  void defineAction(std::string name, Action action);

 private:
  std::map<std::string, Action, std::less<>> mActions;
};

}  // namespace vn
