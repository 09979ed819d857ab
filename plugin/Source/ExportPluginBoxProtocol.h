#pragma once
// What the host asks of the plug-in's settings box.
// Thread: the host's main thread.

namespace vn {
class Event;  // the user-interface contract's key event
}

class ExportPluginBoxProtocol {
 public:
  // A key pressed while the box is on screen; true when the box handled it.
  virtual bool performKeyEquivalent(const vn::Event& event) = 0;

 protected:
  ~ExportPluginBoxProtocol() = default;
};
