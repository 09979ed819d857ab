#pragma once
// Key-value coding and observing: models expose named keys that the interface
// reads, writes and observes; the code changes a model and every bound control
// learns of it through a change notification. Code never writes into controls.
//
// A model derives from Observable and, in its constructor, defines its keys
// (defineKey) with a getter and, for writable keys, a setter, and declares which
// keys affect a derived key (defineAffectingKeys). A change made through
// setValueForKey / setValueForKeyPath, or wrapped in changeValueForKey, tells
// the observers of that key and of every key that depends on it, with the old
// and the new value as each observer asked for.
//
// Observers may observe a key path through objects ("uploadStatus.progress"):
// they hear of a change of any key along the path, and the observation follows
// the object when an intermediate key is given a new one.
//
// Thread: one thread (the run loop's). Observers may add or remove
// observations, and change other keys, from inside a notification.
// Lifetimes: an observer is not owned; it must be removed (removeObserver)
// before it is destroyed. The observed object may go first.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvo/Value.h"

namespace vn {

class Observable;

// What an observer asks to receive.
enum KeyValueObservingOptions : unsigned {
  kObserveNew = 1u << 0,      // the change carries the new value
  kObserveOld = 1u << 1,      // the change carries the old value
  kObserveInitial = 1u << 2,  // one notification at once, when the observer is added
};

struct KeyValueChange {
  Value newValue;  // none unless kObserveNew was given
  Value oldValue;  // none unless kObserveOld was given (and for the initial notification)
};

class Observer {
 public:
  // `keyPath` is the path the observer registered, `object` the object it was
  // registered on, `context` the marker it gave. An observer that registers
  // with a private marker of its own can tell its notifications from others'.
  virtual void observeValueForKeyPath(const std::string& keyPath, Observable& object,
                                      const KeyValueChange& change, const void* context) = 0;

 protected:
  ~Observer() = default;
};

class Observable : public Object {
 public:
  Observable();
  ~Observable() override;
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  // --- Key-value coding
  // The value of a defined key; none for an unknown key.
  Value valueForKey(std::string_view key) const;
  // Whether `key` is defined.
  bool hasKey(std::string_view key) const;
  // Sets a writable key through its setter, between will- and did-change
  // notifications. Returns false (and changes nothing) for an unknown or
  // read-only key.
  bool setValueForKey(std::string_view key, const Value& value);
  // "a.b.c": the key "a" of this object, then "b" of the Observable found
  // there, and so on. None (or false) when a step is not an Observable.
  Value valueForKeyPath(std::string_view keyPath) const;
  bool setValueForKeyPath(std::string_view keyPath, const Value& value);

  // --- Observing
  // REQUIRES: observer != nullptr; `*observer` stays alive until removed.
  void addObserver(Observer* observer, std::string keyPath, unsigned options, const void* context);
  // Removes the most recent matching observation; nothing when none matches.
  void removeObserver(Observer* observer, std::string_view keyPath, const void* context);
  void removeObserver(Observer* observer, std::string_view keyPath);
  // Number of observations registered on this object (for tests and checks).
  std::size_t observationCount() const;

  // Manual notification: brackets a change of `key` that did not go through
  // setValueForKey. Calls nest; every will must be matched by one did.
  void willChangeValueForKey(std::string_view key);
  void didChangeValueForKey(std::string_view key);

  // The keys declared as affecting `key` (defineAffectingKeys).
  std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key) const;

 protected:
  using Getter = std::function<Value()>;
  using Setter = std::function<void(const Value&)>;

  // Defines `key`; without a setter the key is read-only for key-value coding.
  // The setter only stores: notifications are sent around it.
  void defineKey(std::string key, Getter getter, Setter setter = {});
  // Every change of one of `affectingKeys` is also a change of `key`.
  void defineAffectingKeys(std::string key, std::vector<std::string> affectingKeys);

  // Runs `mutate` between will- and did-change notifications of `key`; for
  // setters called directly from code, so that they notify like key-value
  // coding does.
  template <typename Mutate>
  void changeValueForKey(std::string_view key, Mutate&& mutate) {
    willChangeValueForKey(key);
    mutate();
    didChangeValueForKey(key);
  }

 private:
  struct Property {
    Getter getter;
    Setter setter;
  };
  struct Observation;
  class Forwarder;

  // `key` and every key that depends on it, directly or through other keys.
  std::vector<std::string> keysChangedWith(std::string_view key) const;
  void rewire(Observation& observation);

  std::unordered_map<std::string, Property> mProperties;
  // In declaration order, so that dependent keys are notified in a fixed order.
  std::vector<std::pair<std::string, std::vector<std::string>>> mAffectingKeys;
  std::vector<std::shared_ptr<Observation>> mObservations;
};

}  // namespace vn
