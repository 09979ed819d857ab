#pragma once
// A view: one element of a window's content, with its subviews. Views are
// toolkit-independent model objects; a toolkit renders them and observes their
// keys, and the interface binds their keys to the plug-in's models. Code never
// draws.
//
// Observable keys of every view: "hidden" and "enabled" (bool). Controls add
// theirs (Control.h).
//
// A view moving in or out of a superview is told before and after
// (viewWillMoveToSuperview, viewDidMoveToSuperview), as the plug-in's settings
// box needs to notice it was put on screen.
//
// Ownership: a view owns its subviews (shared); the superview and the window
// are plain back pointers, cleared when the view is removed.
// Thread: the run loop's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kvo/Observable.h"
#include "ui/Responder.h"

namespace vn {

class Event;
class Window;

class View : public Observable, public Responder {
 public:
  // How a container lays out its subviews; plain views are columns.
  enum class Layout { kColumn, kRow };

  explicit View(std::string identifier = "");
  ~View() override;

  // The view's name in the interface description; toolkits use it as the
  // widget's name, tests find views by it.
  const std::string& identifier() const { return mIdentifier; }
  std::int32_t tag() const { return mTag; }
  void setTag(std::int32_t tag) { mTag = tag; }
  Layout layout() const { return mLayout; }
  void setLayout(Layout layout) { mLayout = layout; }

  bool isHidden() const { return mHidden; }
  void setHidden(bool hidden);
  bool isEnabled() const { return mEnabled; }
  void setEnabled(bool enabled);

  View* superview() const { return mSuperview; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return mSubviews; }
  // Appends `view` (taken out of its old superview first).
  void addSubview(std::shared_ptr<View> view);
  void removeFromSuperview();
  // The window whose content holds this view; null when none does.
  Window* window() const;

  // This view or the first descendant (depth first) with that identifier.
  View* findViewWithIdentifier(std::string_view identifier);
  // This view or the first descendant with that tag.
  View* findViewWithTag(std::int32_t tag);

  // A key pressed while the view is on screen; true when handled. The base
  // offers the event to each subview in order.
  virtual bool performKeyEquivalent(const Event& event);

  // Told before the view moves to `newSuperview` (null: it is being removed)
  // and after it has moved. Empty by default.
  virtual void viewWillMoveToSuperview(View* newSuperview);
  virtual void viewDidMoveToSuperview();

 private:
  friend class Window;
  void moveTo(View* superview, Window* window);
  void setWindowOfTree(Window* window);

  std::string mIdentifier;
  std::int32_t mTag = 0;
  Layout mLayout = Layout::kColumn;
  bool mHidden = false;
  bool mEnabled = true;
  View* mSuperview = nullptr;
  Window* mWindow = nullptr;  // set on the root of a window's content and its descendants
  std::vector<std::shared_ptr<View>> mSubviews;
};

}  // namespace vn
