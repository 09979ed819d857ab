/*
 * Connects the host's settings box to the controller. Each move onto or off a superview becomes
 * one activation or deactivation call after kActivationDelay, and the Return-like keys start the
 * export. The direction of the move is recorded before it happens and read after it, and only the
 * latest move's timer is kept.
 */
#include "VNExportPluginBox.h"

#include "VNExportController.h"
#include "runloop/RunLoop.h"
#include "runloop/Timer.h"
#include "ui/Event.h"

VNExportPluginBox::VNExportPluginBox(VNExportController* pluginCtrl)
    : vn::View("settingsBox"), mPluginCtrl(pluginCtrl) {}

// The timer is invalidated so that a pending call, which captures this, does not reach a destroyed
// box.
VNExportPluginBox::~VNExportPluginBox() {
  resetTimer();
}

// The direction is known only before the move, because viewDidMoveToSuperview gets no argument; it
// is kept here for that call.
void VNExportPluginBox::viewWillMoveToSuperview(vn::View* newSuperview) {
  mAddingToSuperView = newSuperview != nullptr;
}

void VNExportPluginBox::viewDidMoveToSuperview() {
  resetTimer();
  const bool adding = mAddingToSuperView;
  // The lambda copies `adding`, so a later move that changes mAddingToSuperView does not change
  // this pending call. The handler's resetTimer then drops the one-shot timer.
  mTimer = vn::Timer::schedule(vn::RunLoop::current(), kActivationDelay, false,
                               [this, adding](vn::Timer&) {
                                 if (adding)
                                   viewDidBeActivated();
                                 else
                                   viewDidBeDeactivated();
                               });
}

void VNExportPluginBox::resetTimer() {
  if (mTimer) mTimer->invalidate();
  mTimer.reset();
}

void VNExportPluginBox::viewDidBeActivated() {
  resetTimer();
  if (mPluginCtrl != nullptr) mPluginCtrl->viewDidBeActivated();
}

void VNExportPluginBox::viewDidBeDeactivated() {
  resetTimer();
  if (mPluginCtrl != nullptr) mPluginCtrl->viewDidBeDeactivated();
}

bool VNExportPluginBox::performKeyEquivalent(const vn::Event& event) {
  switch (event.firstCharacterIgnoringModifiers()) {
    case vn::Event::kEnterCharacter:
    case vn::Event::kNewlineCharacter:
    case vn::Event::kFormFeedCharacter:
    case vn::Event::kReturnCharacter:
      if (mPluginCtrl != nullptr) mPluginCtrl->clickExport();
      return true;
    default:
      return vn::View::performKeyEquivalent(event);
  }
}
