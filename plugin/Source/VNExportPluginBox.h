#pragma once
// The settings box the host embeds in its export dialog. It tells the adapter
// when it has been put on screen or taken off (0.1 seconds later, so that a
// box removed and put back at once fires only the last move), and it takes
// the Return and Enter keys as the Export button. The interface fills its
// content (sign-in line, version line, album name, upload size, Export).
//
// Thread: the host's main thread; the timer runs on the current run loop.
// Lifetimes: the adapter owns the box and outlives it.

#include <chrono>
#include <memory>

#include "ExportPluginBoxProtocol.h"
#include "ui/View.h"

namespace vn {
class Timer;
}

class VNExportController;

class VNExportPluginBox : public vn::View, public ExportPluginBoxProtocol {
 public:
  static constexpr auto kActivationDelay = std::chrono::milliseconds(100);

  explicit VNExportPluginBox(VNExportController* pluginCtrl);
  ~VNExportPluginBox() override;

  void viewWillMoveToSuperview(vn::View* newSuperview) override;
  // Schedules viewDidBeActivated (put on screen) or viewDidBeDeactivated
  // (taken off) 0.1 seconds from now, cancelling a call still pending.
  void viewDidMoveToSuperview() override;
  void viewDidBeActivated();
  void viewDidBeDeactivated();
  // Return (13, also 10 and 12) and Enter (3) are the Export button; any
  // other key goes to the box's controls.
  bool performKeyEquivalent(const vn::Event& event) override;

 private:
  void resetTimer();

  VNExportController* mPluginCtrl;
  bool mAddingToSuperView = false;
  std::shared_ptr<vn::Timer> mTimer;
};
