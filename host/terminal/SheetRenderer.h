#pragma once
// What the terminal toolkit shows for one sheet while it is up, and what it
// does with the keys the user presses meanwhile. The base observes every
// view of the sheet ("hidden", and a control's "value", "enabled" and
// "title") and calls changed() when one changes; subclasses draw.
//
// The toolkit makes one when a sheet begins and closes it when the sheet is
// ordered out or ends. A key handler may end the sheet (a button's action
// does), so the toolkit holds a strong reference to the renderer around
// handleKey, and a closed renderer ignores everything.
//
// Thread: the run loop's thread. The sheet must outlive the renderer's open
// time (the application's rule for sheets).

#include "kvo/Observable.h"
#include "terminal/KeyDecoder.h"
#include "ui/Window.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vn::terminal {

class SheetRenderer : public Observer {
 public:
  explicit SheetRenderer(Window& sheet);
  virtual ~SheetRenderer();
  SheetRenderer(const SheetRenderer&) = delete;
  SheetRenderer& operator=(const SheetRenderer&) = delete;

  Window& sheet() const { return mSheet; }
  bool isClosed() const { return mClosed; }

  virtual void handleKey(const Key& /*key*/) {}
  // Stops observing and takes the drawing down (finished() says how).
  void close();

  void observeValueForKeyPath(const std::string& keyPath, Observable& object,
                              const KeyValueChange& change, const void* context) override;

 protected:
  virtual void changed() = 0;
  // The last word on screen when the sheet goes.
  virtual void finished() {}
  // Offers a key-down of `character` to the sheet's views, as a window does
  // with a key that no text field takes; true when a button took it.
  bool pressKeyEquivalent(char32_t character, std::uint16_t keyCode);

 private:
  void stopObserving();

  Window& mSheet;
  bool mClosed = false;
  // Shared: a view removed from the sheet meanwhile must stay alive until
  // its observation is removed.
  std::vector<std::pair<std::shared_ptr<View>, const char*>> mObserved;
};

}  // namespace vn::terminal
