/*
 * Keeps a tree of views with ownership going down and plain back pointers going up. Each view owns
 * its subviews, knows its superview and the window of its whole tree, and exposes hidden and
 * enabled as keyed values. addSubview and removeFromSuperview update both sides, push the window
 * down the moved subtree, and call the move hooks before and after the change.
 */
#include "ui/View.h"

#include <algorithm>

namespace vn {

// Both keys read and write the plain fields, so setValueForKey and setHidden or setEnabled reach
// the same state.
View::View(std::string identifier) : mIdentifier(std::move(identifier)) {
  defineKey(
      "hidden", [this] { return Value(mHidden); },
      [this](const Value& v) { mHidden = v.asBool(); });
  defineKey(
      "enabled", [this] { return Value(mEnabled); },
      [this](const Value& v) { mEnabled = v.asBool(); });
}

View::~View() {
  // Children may outlive this view through other owners; clearing their back pointer stops them
  // from reaching it afterwards.
  for (auto& child : mSubviews) child->mSuperview = nullptr;
}

void View::setHidden(bool hidden) {
  if (hidden != mHidden) setValueForKey("hidden", hidden);
}

void View::setEnabled(bool enabled) {
  if (enabled != mEnabled) setValueForKey("enabled", enabled);
}

void View::addSubview(std::shared_ptr<View> view) {
  // Null and the view itself are ignored. Adding a current subview again removes it and appends
  // it, which moves it to the end.
  if (!view || view.get() == this) return;
  auto keep = view;  // removing it from its old superview may drop the last other owner
  view->viewWillMoveToSuperview(this);
  if (View* old = view->mSuperview) {
    std::erase_if(old->mSubviews, [&](const auto& child) { return child == view; });
  }
  mSubviews.push_back(view);
  // The whole new subtree takes this view's window, which is null while this view is in no window.
  view->moveTo(this, mWindow);
  view->viewDidMoveToSuperview();
}

void View::removeFromSuperview() {
  View* parent = mSuperview;
  if (parent == nullptr) return;
  viewWillMoveToSuperview(nullptr);
  // Holding the parent's pointer here keeps this view alive until moveTo and the hook have run,
  // even when the parent was its last owner.
  std::shared_ptr<View> keep;
  auto it = std::find_if(parent->mSubviews.begin(), parent->mSubviews.end(),
                         [this](const auto& child) { return child.get() == this; });
  if (it != parent->mSubviews.end()) {
    keep = std::move(*it);
    parent->mSubviews.erase(it);
  }
  moveTo(nullptr, nullptr);
  viewDidMoveToSuperview();
}

Window* View::window() const {
  return mWindow;
}

void View::moveTo(View* superview, Window* window) {
  mSuperview = superview;
  setWindowOfTree(window);
}

void View::setWindowOfTree(Window* window) {
  mWindow = window;
  for (auto& child : mSubviews) child->setWindowOfTree(window);
}

View* View::findViewWithIdentifier(std::string_view identifier) {
  if (mIdentifier == identifier) return this;
  for (auto& child : mSubviews)
    if (View* found = child->findViewWithIdentifier(identifier)) return found;
  return nullptr;
}

View* View::findViewWithTag(std::int32_t tag) {
  if (mTag == tag) return this;
  for (auto& child : mSubviews)
    if (View* found = child->findViewWithTag(tag)) return found;
  return nullptr;
}

// A plain view handles no key itself. The first visible child, in order, that handles the event
// wins, and hidden subtrees are skipped.
bool View::performKeyEquivalent(const Event& event) {
  // Copy: a handler may change the view tree.
  const auto children = mSubviews;
  for (auto& child : children)
    if (!child->isHidden() && child->performKeyEquivalent(event)) return true;
  return false;
}

void View::viewWillMoveToSuperview(View*) {}
void View::viewDidMoveToSuperview() {}

}  // namespace vn
