/*
 * Provides key-value observing: each key is defined by a getter and setter, and observers register
 * for dotted key paths such as "a.b". `willChangeValueForKey` records the old value for every
 * affected observation, and `didChangeValueForKey` pops that record and notifies, so each
 * will-change must be followed by its did-change. Keys declared as depending on others via
 * `defineAffectingKeys` are notified along with them. For a path that goes through another
 * Observable, a `Forwarder` observes the rest of the path on that child and reports each change as
 * a change of the whole path on this object. `rewire` moves the forwarder whenever the object at
 * the first key is replaced.
 */
#include "kvo/Observable.h"

#include <algorithm>

namespace vn {
namespace {

// Splits "a.b.c" into "a" and "b.c".
std::pair<std::string, std::string> splitKeyPath(std::string_view keyPath) {
  // "a" gives {"a", ""}; "a.b.c" gives {"a", "b.c"}, splitting only at the first dot.
  const auto dot = keyPath.find('.');
  if (dot == std::string_view::npos) return {std::string(keyPath), std::string()};
  return {std::string(keyPath.substr(0, dot)), std::string(keyPath.substr(dot + 1))};
}

}  // namespace

struct Observable::Observation {
  Observer* observer = nullptr;
  std::string keyPath;
  std::string firstKey;
  std::string rest;  // non-empty when the path goes on through the object at firstKey
  unsigned options = 0;
  const void* context = nullptr;
  // Cleared on removal, so loops still running over an older snapshot of the list skip the
  // observation.
  bool active = true;
  std::vector<Value> pendingOld;      // one entry per will-change not yet matched by its did
  std::shared_ptr<Observable> child;  // the object at firstKey, observed for `rest`
  std::unique_ptr<Forwarder> forwarder;
};

// Observes the rest of a key path on the intermediate object and passes each
// notification on as a change of the whole path on the owner.
class Observable::Forwarder final : public Observer {
 public:
  Forwarder(Observable& owner, std::weak_ptr<Observation> observation)
      : mOwner(owner), mObservation(std::move(observation)) {}

  // The child's key path and context are ignored; the owner's observer always sees its own full
  // key path and context.
  void observeValueForKeyPath(const std::string&, Observable&, const KeyValueChange& change,
                              const void*) override {
    // The strong reference keeps this forwarder alive even when the observer
    // removes its observation from inside the call.
    auto observation = mObservation.lock();
    if (!observation || !observation->active) return;
    observation->observer->observeValueForKeyPath(observation->keyPath, mOwner, change,
                                                  observation->context);
  }

 private:
  // A plain reference: the owner's destructor and `removeObserver` detach the forwarder from the
  // child, so the child never calls it after the owner is gone.
  Observable& mOwner;
  std::weak_ptr<Observation> mObservation;
};

Observable::Observable() = default;

Observable::~Observable() {
  for (auto& observation : mObservations) {
    observation->active = false;
    if (observation->child) {
      observation->child->removeObserver(observation->forwarder.get(), observation->rest,
                                         observation->forwarder.get());
    }
  }
}

Value Observable::valueForKey(std::string_view key) const {
  auto it = mProperties.find(std::string(key));
  // A missing key and a key with no getter both read as an empty Value.
  if (it == mProperties.end() || !it->second.getter) return Value();
  return it->second.getter();
}

bool Observable::hasKey(std::string_view key) const {
  return mProperties.contains(std::string(key));
}

bool Observable::setValueForKey(std::string_view key, const Value& value) {
  auto it = mProperties.find(std::string(key));
  if (it == mProperties.end() || !it->second.setter) return false;
  // Copy the setter: an observer could redefine keys during the notification.
  Setter setter = it->second.setter;
  changeValueForKey(key, [&] { setter(value); });
  return true;
}

Value Observable::valueForKeyPath(std::string_view keyPath) const {
  auto [first, rest] = splitKeyPath(keyPath);
  Value value = valueForKey(first);
  if (rest.empty()) return value;
  auto child = value.objectAs<Observable>();
  // A path through a value that is not an Observable reads as an empty Value rather than failing.
  return child ? child->valueForKeyPath(rest) : Value();
}

bool Observable::setValueForKeyPath(std::string_view keyPath, const Value& value) {
  auto [first, rest] = splitKeyPath(keyPath);
  if (rest.empty()) return setValueForKey(first, value);
  auto child = valueForKey(first).objectAs<Observable>();
  // Only the object at the last key is changed and notifies; objects earlier in the path see no
  // change.
  return child && child->setValueForKeyPath(rest, value);
}

void Observable::addObserver(Observer* observer, std::string keyPath, unsigned options,
                             const void* context) {
  if (observer == nullptr) return;
  // Registering the same observer, path and context twice creates two observations, each notified
  // and removed separately.
  auto observation = std::make_shared<Observation>();
  observation->observer = observer;
  std::tie(observation->firstKey, observation->rest) = splitKeyPath(keyPath);
  observation->keyPath = std::move(keyPath);
  observation->options = options;
  observation->context = context;
  if (!observation->rest.empty()) {
    // The forwarder holds only a weak reference to its observation, so the two do not keep each
    // other alive.
    observation->forwarder = std::make_unique<Forwarder>(*this, observation);
    rewire(*observation);
  }
  mObservations.push_back(observation);
  if (options & kObserveInitial) {
    KeyValueChange change;
    // The initial call has no old value, and carries the new value only when kObserveNew is set.
    if (options & kObserveNew) change.newValue = valueForKeyPath(observation->keyPath);
    observer->observeValueForKeyPath(observation->keyPath, *this, change, context);
  }
}

void Observable::removeObserver(Observer* observer, std::string_view keyPath, const void* context) {
  // Searches newest first and removes a single match, so duplicate registrations are undone one
  // per call, latest first.
  for (auto it = mObservations.rbegin(); it != mObservations.rend(); ++it) {
    Observation& observation = **it;
    if (observation.observer != observer || observation.keyPath != keyPath ||
        observation.context != context)
      continue;
    observation.active = false;
    if (observation.child) {
      observation.child->removeObserver(observation.forwarder.get(), observation.rest,
                                        observation.forwarder.get());
      observation.child.reset();
    }
    // `std::next(it).base()` turns the reverse iterator into the forward iterator of the same
    // element.
    mObservations.erase(std::next(it).base());
    return;
  }
}

void Observable::removeObserver(Observer* observer, std::string_view keyPath) {
  for (auto it = mObservations.rbegin(); it != mObservations.rend(); ++it) {
    if ((*it)->observer == observer && (*it)->keyPath == keyPath) {
      // Takes the context of the newest matching registration, so that one is removed.
      removeObserver(observer, keyPath, (*it)->context);
      return;
    }
  }
}

std::size_t Observable::observationCount() const {
  return mObservations.size();
}

void Observable::willChangeValueForKey(std::string_view key) {
  const auto keys = keysChangedWith(key);
  // Copies the shared pointers, so observers that add or remove observations during a callback do
  // not invalidate this loop.
  const auto snapshot = mObservations;
  for (const auto& observation : snapshot) {
    if (!observation->active) continue;
    if (std::find(keys.begin(), keys.end(), observation->firstKey) == keys.end()) continue;
    // An entry is pushed even without kObserveOld, so every will-change has exactly one entry for
    // its did-change to pop. Matching is on the first key only, so an observer of "a.b" is
    // notified when "a" changes.
    observation->pendingOld.push_back(
        (observation->options & kObserveOld) ? valueForKeyPath(observation->keyPath) : Value());
  }
}

void Observable::didChangeValueForKey(std::string_view key) {
  const auto keys = keysChangedWith(key);
  const auto snapshot = mObservations;
  // Walks the changed key first, then its dependents, in the order `keysChangedWith` found them.
  for (const auto& changedKey : keys) {
    for (const auto& observation : snapshot) {
      if (observation->firstKey != changedKey) continue;
      // An observation added after the will-change has nothing pending.
      if (!observation->active || observation->pendingOld.empty()) continue;
      KeyValueChange change;
      // Takes the newest entry, so nested will/did pairs on the same key match from the inside
      // out.
      change.oldValue = std::move(observation->pendingOld.back());
      observation->pendingOld.pop_back();
      // Rewiring before reading the new value means the new value and later notifications both
      // come from the object now at the first key.
      if (!observation->rest.empty()) rewire(*observation);
      if (observation->options & kObserveNew)
        change.newValue = valueForKeyPath(observation->keyPath);
      observation->observer->observeValueForKeyPath(observation->keyPath, *this, change,
                                                    observation->context);
    }
  }
}

std::vector<std::string> Observable::keyPathsForValuesAffectingValueForKey(
    std::string_view key) const {
  for (const auto& [dependent, affecting] : mAffectingKeys)
    if (dependent == key) return affecting;
  return {};
}

void Observable::defineKey(std::string key, Getter getter, Setter setter) {
  // Defining an existing key replaces both its getter and its setter.
  mProperties[std::move(key)] = Property{std::move(getter), std::move(setter)};
}

void Observable::defineAffectingKeys(std::string key, std::vector<std::string> affectingKeys) {
  for (auto& [dependent, affecting] : mAffectingKeys) {
    if (dependent == key) {
      affecting = std::move(affectingKeys);
      return;
    }
  }
  mAffectingKeys.emplace_back(std::move(key), std::move(affectingKeys));
}

// Example: if "total" depends on "price" and "label" depends on "total", changing "price" gives
// ["price", "total", "label"]. The duplicate check keeps a circular dependency from looping
// forever.
std::vector<std::string> Observable::keysChangedWith(std::string_view key) const {
  std::vector<std::string> keys{std::string(key)};
  // Breadth first: a key that depends on a changed key has changed too.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (const auto& [dependent, affecting] : mAffectingKeys) {
      if (std::find(affecting.begin(), affecting.end(), keys[i]) == affecting.end()) continue;
      if (std::find(keys.begin(), keys.end(), dependent) == keys.end()) keys.push_back(dependent);
    }
  }
  return keys;
}

void Observable::rewire(Observation& observation) {
  auto child = valueForKey(observation.firstKey).objectAs<Observable>();
  // Does nothing when the same object is still in place, so the forwarder is never registered
  // twice on one child.
  if (child == observation.child) return;
  if (observation.child) {
    observation.child->removeObserver(observation.forwarder.get(), observation.rest,
                                      observation.forwarder.get());
  }
  observation.child = std::move(child);
  if (observation.child) {
    // kObserveInitial is removed so attaching to a new child does not forward a change that never
    // happened. The forwarder also serves as the context, which lets the exact registration be
    // found and removed later.
    observation.child->addObserver(observation.forwarder.get(), observation.rest,
                                   observation.options & ~kObserveInitial,
                                   observation.forwarder.get());
  }
}

}  // namespace vn
