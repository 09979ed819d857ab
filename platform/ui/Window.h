#pragma once
// A window: a title, a content view, a first responder and a field editor.
// The plug-in's sheets are windows that the application attaches to the host
// window (Application::beginSheet). Like views, windows are toolkit-independent
// models: a toolkit shows them when they begin as sheets and hides them when
// they are ordered out.
//
// Observable keys: "title" (text), "visible" (bool).
//
// First responder: making a text field first responder starts editing it in
// the window's field editor, which then is the first responder (its delegate()
// is the text field); taking the keyboard away (makeFirstResponder(nullptr) or
// another responder) ends the editing and commits the text.
//
// Thread: the run loop's thread. A window destroyed while shown is first
// ordered out, and a sheet's session ended (without calling its end handler).

#include <functional>
#include <memory>
#include <string>

#include "kvo/Observable.h"
#include "ui/FieldEditor.h"
#include "ui/View.h"

namespace vn {

class Window : public Observable {
 public:
  explicit Window(std::string identifier = "", std::string title = "");
  ~Window() override;

  const std::string& identifier() const { return mIdentifier; }
  const std::string& title() const { return mTitle; }
  void setTitle(std::string title);

  // The root of the window's views; never null.
  const std::shared_ptr<View>& contentView() const { return mContentView; }
  // Replaces the content (the old content leaves the window).
  void setContentView(std::shared_ptr<View> view);
  // The view with this identifier in the content, or null.
  View* findViewWithIdentifier(std::string_view identifier) const;

  bool isVisible() const { return mVisible; }
  // Shows the window on its own (not as a sheet).
  void makeKeyAndOrderFront();
  // Hides the window. A sheet stays attached until its session ends.
  void orderOut();

  Responder* firstResponder() const { return mFirstResponder; }
  // Gives `responder` the keyboard: the current one must resign (an edit in
  // progress is committed), then `responder` must accept. A text field hands
  // the keyboard to the field editor. null leaves no responder. False when the
  // current responder refuses to resign or `responder` refuses; with a refusal
  // from `responder` the window is left without one.
  bool makeFirstResponder(Responder* responder);
  FieldEditor& fieldEditor() { return mFieldEditor; }

  // The sheet attached to this window, and the window this one is attached
  // to as a sheet; null when none.
  Window* attachedSheet() const { return mAttachedSheet; }
  Window* sheetParent() const { return mSheetParent; }

 private:
  friend class Application;
  void setVisible(bool visible);

  std::string mIdentifier;
  std::string mTitle;
  std::shared_ptr<View> mContentView;
  bool mVisible = false;
  Responder* mFirstResponder = nullptr;
  FieldEditor mFieldEditor;
  Window* mAttachedSheet = nullptr;
  Window* mSheetParent = nullptr;
  std::function<void(int)> mSheetDidEnd;
};

}  // namespace vn
