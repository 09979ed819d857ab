/*
 * Maps a numeric flag to the localized sign-out or sign-in title; other values pass through.
 */
#include "VNSignInTrans.h"

#include "VNExportBundle.h"

vn::Value VNSignInTrans::transformedValue(const vn::Value& value) const {
  if (!value.isNumber()) return value;
  return VNExportBundle::localizedString(value.asBool() ? "VNSignOut" : "VNSignIn");
}
