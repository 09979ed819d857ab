#pragma once
// Something a window can make its first responder: the object that takes the
// keyboard. Views and the window's field editor are responders.
// Thread: the run loop's thread.

namespace vn {

class Responder {
 public:
  virtual bool acceptsFirstResponder() const { return false; }
  // Asked when the window makes this object its first responder; false refuses.
  virtual bool becomeFirstResponder() { return true; }
  // Asked when the window takes the keyboard away; false refuses (and the
  // window keeps this responder).
  virtual bool resignFirstResponder() { return true; }

 protected:
  ~Responder() = default;
};

}  // namespace vn
