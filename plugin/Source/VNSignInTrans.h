#pragma once
// Titles the settings box's sign-in button from the signed-in flag (a number,
// read as boolean): the text of "VNSignOut" while signed in, of "VNSignIn"
// otherwise.
// Thread: the host's main thread (texts come from the bundle).

#include "kvo/ValueTransformer.h"

class VNSignInTrans : public vn::ValueTransformer {
 public:
  // None gives none; an input of another kind than the one above is returned
  // unchanged. No reverse transformation.
  vn::Value transformedValue(const vn::Value& value) const override;
};
