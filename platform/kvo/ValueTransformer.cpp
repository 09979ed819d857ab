/*
 * Keeps one process-wide registry, made on first use, that maps names in sorted order to either a
 * factory or a ready instance. Every access takes the registry mutex. valueTransformerForName
 * makes an instance from the factory on the first lookup and stores it, so later lookups share it.
 */
#include "kvo/ValueTransformer.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace vn {
namespace {

struct Entry {
  ValueTransformer::Factory factory;
  std::shared_ptr<ValueTransformer> instance;
};

struct Registry {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, Entry, std::less<>> entries;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void ValueTransformer::registerClass(std::string className, Factory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The instance is stored as null, so the next lookup calls the new factory.
  r.entries[std::move(className)] = Entry{std::move(factory), nullptr};
}

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer,
                                           std::string name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.entries[std::move(name)] = Entry{nullptr, std::move(transformer)};
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(std::string_view name) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  auto it = r.entries.find(name);
  if (it == r.entries.end()) return nullptr;
  if (!it->second.instance && it->second.factory) {
    // Make the instance outside the lock: a factory may consult the registry.
    Factory factory = it->second.factory;
    lock.unlock();
    auto made = factory();
    lock.lock();
    // Looks the name up again because the map may have changed while unlocked. An instance stored
    // meanwhile wins, and `made` is dropped.
    it = r.entries.find(name);
    if (it == r.entries.end()) return made;
    if (!it->second.instance) it->second.instance = std::move(made);
  }
  return it->second.instance;
}

std::vector<std::string> ValueTransformer::valueTransformerNames() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [name, entry] : r.entries) names.push_back(name);
  return names;
}

}  // namespace vn
