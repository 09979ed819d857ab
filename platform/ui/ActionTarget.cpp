/*
 * Keeps actions in a map with transparent comparison, so a string_view name is found without
 * building a string.
 */
#include "ui/ActionTarget.h"

namespace vn {

bool ActionTarget::performAction(std::string_view name, View* sender) {
  auto it = mActions.find(name);
  if (it == mActions.end()) return false;
  Action action = it->second;  // the action may redefine actions
  action(sender);
  return true;
}

bool ActionTarget::respondsToAction(std::string_view name) const {
  return mActions.find(name) != mActions.end();
}

void ActionTarget::defineAction(std::string name, Action action) {
  // Defining a name again replaces its earlier action.
  mActions[std::move(name)] = std::move(action);
}

}  // namespace vn
