#pragma once
// Value transformers: turn a model value into what a control shows (a byte
// count into "1.50 MB", a flag into a button title). The interface names a
// transformer by its class name; the registry answers that name with a shared
// instance, made on first use from the factory registered for the name.
//
// Thread: the registry is guarded, so registration may happen at load time on
// any thread; transformers themselves run on the run loop's thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kvo/Value.h"

namespace vn {

class ValueTransformer {
 public:
  using Factory = std::function<std::shared_ptr<ValueTransformer>()>;

  virtual ~ValueTransformer() = default;

  virtual Value transformedValue(const Value& value) const = 0;
  // Whether reverseTransformedValue is meaningful. False unless overridden.
  virtual bool allowsReverseTransformation() const { return false; }
  // The value unchanged unless overridden.
  virtual Value reverseTransformedValue(const Value& value) const { return value; }

  // Registers `factory` under `className`, replacing an earlier registration
  // (and any instance made from it).
  static void registerClass(std::string className, Factory factory);
  // Registers a ready instance under `name`.
  static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, std::string name);
  // The instance for `name`, made on first use; null when nothing is registered.
  static std::shared_ptr<ValueTransformer> valueTransformerForName(std::string_view name);
  // Registered names, sorted.
  static std::vector<std::string> valueTransformerNames();
};

}  // namespace vn
