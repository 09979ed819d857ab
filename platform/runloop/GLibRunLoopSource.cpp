#include "runloop/GLibRunLoopSource.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace vn {
namespace {

// Longest wait asked of the run loop; a pass that comes back with it has
// nothing to wake for but its descriptors.
constexpr std::chrono::milliseconds kForever{std::numeric_limits<gint>::max()};

constexpr short kAlwaysReported = POLLERR | POLLHUP | POLLNVAL;

GIOCondition conditionOf(short events) {
  int condition = 0;
  if (events & POLLIN) condition |= G_IO_IN;
  if (events & POLLPRI) condition |= G_IO_PRI;
  if (events & POLLOUT) condition |= G_IO_OUT;
  if (events & POLLERR) condition |= G_IO_ERR;
  if (events & POLLHUP) condition |= G_IO_HUP;
  if (events & POLLNVAL) condition |= G_IO_NVAL;
  return static_cast<GIOCondition>(condition);
}

short eventsOf(GIOCondition condition) {
  short events = 0;
  if (condition & G_IO_IN) events |= POLLIN;
  if (condition & G_IO_PRI) events |= POLLPRI;
  if (condition & G_IO_OUT) events |= POLLOUT;
  if (condition & G_IO_ERR) events |= POLLERR;
  if (condition & G_IO_HUP) events |= POLLHUP;
  if (condition & G_IO_NVAL) events |= POLLNVAL;
  return events;
}

}  // namespace

// The GSource with our state behind it. GLib allocates the struct as raw
// memory, so the C++ state lives in an object of its own.
struct GLibRunLoopSource::Source {
  struct Entry {
    int fd;
    short events;  // of every watch on this descriptor together
    gpointer tag;
  };
  struct State {
    RunLoop* loop;
    RunLoop::Pass pass;          // what the last prepare asked GLib to wait for
    std::vector<Entry> entries;  // one unix-fd entry of the source per descriptor
  };

  GSource base;  // first: GLib hands us this address
  State* state;

  static Source* of(GSource* source) { return reinterpret_cast<Source*>(source); }

  // Makes the source's unix-fd entries match the descriptors of `pass`.
  static void syncDescriptors(GSource* source, State& state) {
    std::vector<std::pair<int, short>> wanted;
    for (const pollfd& fd : state.pass.fds) {
      auto it = std::find_if(wanted.begin(), wanted.end(),
                             [&](const auto& w) { return w.first == fd.fd; });
      if (it == wanted.end())
        wanted.emplace_back(fd.fd, fd.events);
      else
        it->second |= fd.events;
    }
    std::erase_if(state.entries, [&](const Entry& entry) {
      auto it = std::find_if(wanted.begin(), wanted.end(),
                             [&](const auto& w) { return w.first == entry.fd; });
      if (it != wanted.end()) return false;
      g_source_remove_unix_fd(source, entry.tag);
      return true;
    });
    for (const auto& [fd, events] : wanted) {
      auto it = std::find_if(state.entries.begin(), state.entries.end(),
                             [&](const Entry& e) { return e.fd == fd; });
      if (it == state.entries.end()) {
        state.entries.push_back(
            Entry{fd, events, g_source_add_unix_fd(source, fd, conditionOf(events))});
      } else if (it->events != events) {
        it->events = events;
        g_source_modify_unix_fd(source, it->tag, conditionOf(events));
      }
    }
  }

  // Copies what the last poll saw into the pass; true when any is ready.
  static bool collectReady(GSource* source, State& state) {
    bool any = false;
    for (pollfd& fd : state.pass.fds) {
      auto it = std::find_if(state.entries.begin(), state.entries.end(),
                             [&](const Entry& e) { return e.fd == fd.fd; });
      fd.revents = 0;
      if (it == state.entries.end()) continue;
      fd.revents =
          eventsOf(g_source_query_unix_fd(source, it->tag)) & (fd.events | kAlwaysReported);
      any = any || fd.revents != 0;
    }
    return any;
  }

  static gboolean prepare(GSource* source, gint* timeout) {
    State& state = *of(source)->state;
    state.pass = state.loop->preparePass(kForever);
    syncDescriptors(source, state);
    *timeout = state.pass.timeout >= kForever ? -1 : static_cast<gint>(state.pass.timeout.count());
    return state.pass.timeout == std::chrono::milliseconds::zero();
  }

  static gboolean check(GSource* source) {
    State& state = *of(source)->state;
    return collectReady(source, state) || state.loop->hasDueWork();
  }

  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    State& state = *of(source)->state;
    // check() is skipped when prepare() answered ready, so read the poll
    // again. The pass is taken: a nested iteration prepares its own.
    collectReady(source, state);
    const RunLoop::Pass pass = std::move(state.pass);
    state.pass = {};
    state.loop->dispatchPass(pass);
    return G_SOURCE_CONTINUE;
  }

  static void finalize(GSource* source) {
    delete of(source)->state;
    of(source)->state = nullptr;
  }

  static GSourceFuncs funcs;
};

GSourceFuncs GLibRunLoopSource::Source::funcs = {&GLibRunLoopSource::Source::prepare,
                                                 &GLibRunLoopSource::Source::check,
                                                 &GLibRunLoopSource::Source::dispatch,
                                                 &GLibRunLoopSource::Source::finalize,
                                                 nullptr,
                                                 nullptr};

GLibRunLoopSource::GLibRunLoopSource(RunLoop& loop, GMainContext* context, int priority)
    : mLoop(loop), mSource(g_source_new(&Source::funcs, sizeof(Source))) {
  Source::of(mSource)->state = new Source::State{&loop, {}, {}};
  g_source_set_name(mSource, "vn::RunLoop");
  g_source_set_priority(mSource, priority);
  g_source_set_can_recurse(mSource, TRUE);
  g_source_attach(mSource, context);
}

GLibRunLoopSource::~GLibRunLoopSource() {
  g_source_destroy(mSource);
  g_source_unref(mSource);
}

}  // namespace vn
