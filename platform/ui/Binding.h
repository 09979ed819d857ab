#pragma once
// One binding of a view's key to a key path of a model: the view shows the
// model's value (transformed when a transformer is given) at once and after
// every change; a control's "value" binding also carries what the user
// changes back to the model (Control::setValueSink), reverse-transformed when
// the transformer allows it.
//
// Lifetimes: the view and the model must outlive the binding; destroying the
// binding removes its observation and the control's value sink.
// Thread: the run loop's thread.

#include <memory>
#include <string>

#include "kvo/Observable.h"

namespace vn {

class ValueTransformer;
class View;

class Binding final : public Observer {
 public:
  Binding(View& view, std::string viewKey, Observable& model, std::string keyPath,
          std::shared_ptr<ValueTransformer> transformer);
  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  void observeValueForKeyPath(const std::string& keyPath, Observable& object,
                              const KeyValueChange& change, const void* context) override;

 private:
  void showModelValue();
  void writeModelValue(const Value& viewValue);

  View& mView;
  std::string mViewKey;
  Observable& mModel;
  std::string mKeyPath;
  std::shared_ptr<ValueTransformer> mTransformer;
  bool mWritesBack = false;
};

}  // namespace vn
