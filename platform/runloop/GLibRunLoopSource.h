#pragma once
// Runs a RunLoop from a GLib main context, so that the plug-in lives on a
// graphical host's main loop: the host's thread, no thread of our own, no
// locks. While the source is attached, GLib waits on the run loop's watched
// descriptors (one unix-fd entry each) together with its own, wakes for the
// run loop's next task or timer, and each time something is ready runs one
// pass of the loop (RunLoop::dispatchPass).
//
// The source may recurse: a modal GTK dialog run from inside a run-loop
// callback (an alert) iterates the context again, and the run loop keeps
// running meanwhile, as it does for a nested runUntil.
//
//   vn::RunLoop& loop = vn::RunLoop::current();
//   vn::GLibRunLoopSource source(loop);          // on the default context
//   gtk_main();                                  // timers, transfers, tasks run
//
// Lifetimes: `loop` must outlive this object; destroying it detaches the
// source (a pass under way finishes first). Thread: the thread that owns the
// run loop, which must be the one iterating `context`.

#include "runloop/RunLoop.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace vn {

class GLibRunLoopSource {
 public:
  // Attaches a source for `loop` to `context` (null: the default main
  // context) at GLib priority `priority` (0 is G_PRIORITY_DEFAULT).
  explicit GLibRunLoopSource(RunLoop& loop, GMainContext* context = nullptr, int priority = 0);
  ~GLibRunLoopSource();
  GLibRunLoopSource(const GLibRunLoopSource&) = delete;
  GLibRunLoopSource& operator=(const GLibRunLoopSource&) = delete;

  RunLoop& runLoop() const { return mLoop; }

 private:
  struct Source;

  RunLoop& mLoop;
  GSource* mSource;
};

}  // namespace vn
