#pragma once
// The one place that finds the plug-in's own bundle: the folder that holds the
// loadable module with this code (the module that also holds
// VNExportController), never the host's folder or the working directory.
// From it come the version ("CFBundleVersion") and every text the plug-in
// shows, looked up by key in the user's language.
//
// When the code is not inside a bundle (a test or a tool that links the
// plug-in statically), setBundlePath names the folder to use; without one, the
// bundle is empty and every text is its key.
// Thread: the host's main thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bundle/Bundle.h"

class VNExportBundle {
 public:
  VNExportBundle() = delete;

  // The plug-in's bundle; never null. Found once and kept.
  static std::shared_ptr<vn::Bundle> bundle();

  // The localized information value for `key` when the localized information
  // has it, otherwise the plain one; none when neither has it.
  static std::optional<std::string> bundleInfoForKey(std::string_view key);

  // The text of `key` in the default table of the user's language; the key
  // itself when there is no text for it.
  static std::string localizedString(std::string_view key);

  // Uses the bundle at `folder` from now on (none: find it again from the
  // module). For tests and for programs that link the plug-in statically.
  static void setBundlePath(std::optional<std::filesystem::path> folder);
};
