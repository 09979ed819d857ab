// Key-value observing beyond the transfer status: context markers, key paths
// through objects, observers that change registrations while notified.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestValues.h"
#include "kvo/Observable.h"

namespace {

class Counter : public vn::Observable {
 public:
  Counter() {
    defineKey(
        "count", [this] { return vn::Value(mCount); },
        [this](const vn::Value& v) { mCount = v.asInt64(); });
    defineKey("twice", [this] { return vn::Value(2 * mCount); });
    defineKey("label", [this] { return vn::Value("#" + std::to_string(2 * mCount)); });
    defineAffectingKeys("twice", {"count"});
    defineAffectingKeys("label", {"twice"});  // depends on count through twice
  }
  std::int64_t mCount = 0;
};

class Holder : public vn::Observable {
 public:
  Holder() {
    defineKey(
        "counter", [this] { return vn::Value(mCounter); },
        [this](const vn::Value& v) { mCounter = v.objectAs<Counter>(); });
  }
  std::shared_ptr<Counter> mCounter = std::make_shared<Counter>();
};

class Recorder : public vn::Observer {
 public:
  void observeValueForKeyPath(const std::string& keyPath, vn::Observable&,
                              const vn::KeyValueChange& change, const void* context) override {
    // Contexts are told apart by address, not by value; both markers are zero, but as separate
    // objects their addresses differ.
    std::string marker = context == &kContextA ? " [A]" : context == &kContextB ? " [B]" : "";
    events.push_back(keyPath + " " + change.oldValue.describe() + " -> " +
                     change.newValue.describe() + marker);
    // The hook runs after the event is recorded, which lets a test change registrations from
    // inside a notification.
    if (onNotify) onNotify();
  }
  static constexpr int kContextA = 0;
  static constexpr int kContextB = 0;
  std::vector<std::string> events;
  std::function<void()> onNotify;
};
using Events = std::vector<std::string>;
constexpr unsigned kOldNew = vn::kObserveOld | vn::kObserveNew;

TEST(ObservableTest, ContextMarkerTellsObservationsApart) {
  Counter counter;
  Recorder recorder;
  counter.addObserver(&recorder, "count", kOldNew, &Recorder::kContextA);
  counter.addObserver(&recorder, "count", vn::kObserveNew, &Recorder::kContextB);
  counter.setValueForKey("count", 1);
  // The kContextA registration asks for old and new, so it shows 0; the one asking only for new
  // reports its old value as none.
  EXPECT_EQ(recorder.events, (Events{"count 0 -> 1 [A]", "count none -> 1 [B]"}));

  recorder.events.clear();
  counter.removeObserver(&recorder, "count", &Recorder::kContextA);
  counter.setValueForKey("count", 2);
  EXPECT_EQ(recorder.events, (Events{"count none -> 2 [B]"}));
  counter.removeObserver(&recorder, "count", &Recorder::kContextB);
  // Removal must name the matching context, and with both removed nothing is left registered.
  EXPECT_EQ(counter.observationCount(), 0u);
}

TEST(ObservableTest, DependentKeysFollowTransitively) {
  Counter counter;
  Recorder recorder;
  counter.addObserver(&recorder, "label", kOldNew, nullptr);
  counter.setValueForKey("count", 3);
  // count 3 changes twice from 0 to 6, which changes label from "#0" to "#6". Only label is
  // observed, so one event arrives.
  EXPECT_EQ(recorder.events, (Events{"label \"#0\" -> \"#6\""}));
  counter.removeObserver(&recorder, "label");
}

TEST(ObservableTest, KeyPathFollowsTheObjectAlongThePath) {
  Holder holder;
  Recorder recorder;
  holder.addObserver(&recorder, "counter.twice", kOldNew | vn::kObserveInitial, nullptr);
  auto first = holder.mCounter;
  EXPECT_TRUE(holder.setValueForKeyPath("counter.count", 2));

  auto second = std::make_shared<Counter>();
  second->mCount = 10;
  holder.setValueForKey("counter", second);
  first->setValueForKey("count", 7);  // no longer on the path
  second->setValueForKey("count", 11);

  // The initial option gives the first event with no old value. Setting count to 2 makes twice 4.
  // Swapping in the counter at 10 makes it 20. Setting 7 on the detached counter is ignored, and
  // setting 11 on the new one gives 22.
  EXPECT_EQ(recorder.events, (Events{
                                 "counter.twice none -> 0",
                                 "counter.twice 0 -> 4",
                                 "counter.twice 4 -> 20",
                                 "counter.twice 20 -> 22",
                             }));
  // Leaving the path removed the internal observation the holder had placed on the detached
  // counter.
  EXPECT_EQ(first->observationCount(), 0u);
  holder.removeObserver(&recorder, "counter.twice");
  EXPECT_EQ(second->observationCount(), 0u);
}

TEST(ObservableTest, ObserverMayRemoveItselfWhileNotified) {
  auto holder = std::make_unique<Holder>();
  Recorder quitter, stayer;
  holder->addObserver(&quitter, "counter.count", kOldNew, nullptr);
  holder->addObserver(&stayer, "counter.count", kOldNew, nullptr);
  // The quitter unregisters during its first notification; the stayer, registered after it, must
  // still be notified in that same round.
  quitter.onNotify = [&] { holder->removeObserver(&quitter, "counter.count"); };
  holder->setValueForKeyPath("counter.count", 1);
  holder->setValueForKeyPath("counter.count", 2);
  EXPECT_EQ(quitter.events, (Events{"counter.count 0 -> 1"}));
  EXPECT_EQ(stayer.events, (Events{"counter.count 0 -> 1", "counter.count 1 -> 2"}));

  // The holder goes first; the counter it held must not call into it later.
  auto counter = holder->mCounter;
  // After the holder is destroyed, its counter keeps no observation back into it, so the next set
  // notifies nobody.
  holder.reset();
  counter->setValueForKey("count", 3);
  EXPECT_EQ(counter->observationCount(), 0u);
  EXPECT_EQ(stayer.events.size(), 2u);
}

TEST(ObservableTest, UnknownAndReadOnlyKeysChangeNothing) {
  Holder holder;
  Recorder recorder;
  holder.addObserver(&recorder, "counter.twice", kOldNew, nullptr);
  EXPECT_FALSE(holder.setValueForKey("nothing", 1));
  // twice has no setter and count has no deeper key, so every one of these writes reports false.
  EXPECT_FALSE(holder.setValueForKeyPath("counter.twice", 1));
  EXPECT_FALSE(holder.setValueForKeyPath("counter.count.deeper", 1));
  EXPECT_EQ(holder.valueForKeyPath("counter.count.deeper"), vn::Value());
  EXPECT_EQ(holder.valueForKeyPath("nothing"), vn::Value());
  EXPECT_TRUE(recorder.events.empty());
  holder.removeObserver(&recorder, "counter.twice");
}

TEST(ObservableTest, ManualNotificationsNest) {
  Counter counter;
  Recorder recorder;
  counter.addObserver(&recorder, "count", kOldNew, nullptr);
  counter.willChangeValueForKey("count");
  counter.mCount = 1;
  counter.willChangeValueForKey("count");
  counter.mCount = 2;
  counter.didChangeValueForKey("count");
  counter.didChangeValueForKey("count");
  // Each will captures an old value: the outer captures 0 and the inner captures 1. The inner did
  // reports first, as 1 -> 2, and the outer reports 0 -> 2.
  EXPECT_EQ(recorder.events, (Events{"count 1 -> 2", "count 0 -> 2"}));
  counter.removeObserver(&recorder, "count");
}

}  // namespace
