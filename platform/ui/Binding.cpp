#include "ui/Binding.h"

#include "kvo/ValueTransformer.h"
#include "ui/Control.h"

namespace vn {

Binding::Binding(View& view, std::string viewKey, Observable& model, std::string keyPath,
                 std::shared_ptr<ValueTransformer> transformer)
    : mView(view),
      mViewKey(std::move(viewKey)),
      mModel(model),
      mKeyPath(std::move(keyPath)),
      mTransformer(std::move(transformer)) {
  if (auto* control = dynamic_cast<Control*>(&mView); control && mViewKey == "value") {
    mWritesBack = true;
    control->setValueSink([this](const Value& value) { writeModelValue(value); });
  }
  // The initial notification shows the model's value at once.
  mModel.addObserver(this, mKeyPath, kObserveInitial, this);
}

Binding::~Binding() {
  mModel.removeObserver(this, mKeyPath, this);
  if (mWritesBack) static_cast<Control&>(mView).setValueSink(nullptr);
}

void Binding::observeValueForKeyPath(const std::string&, Observable&, const KeyValueChange&,
                                     const void*) {
  // Read the value afresh: a change of an object on the path carries the
  // object, not the value at the end of the path.
  showModelValue();
}

void Binding::showModelValue() {
  Value value = mModel.valueForKeyPath(mKeyPath);
  if (mTransformer) value = mTransformer->transformedValue(value);
  mView.setValueForKey(mViewKey, value);
}

void Binding::writeModelValue(const Value& viewValue) {
  Value value = viewValue;
  if (mTransformer && mTransformer->allowsReverseTransformation())
    value = mTransformer->reverseTransformedValue(value);
  mModel.setValueForKeyPath(mKeyPath, value);
}

}  // namespace vn
