#pragma once
// The plug-in bundle as a host loads it: the bundle folder (its info.json
// names the module), the module opened with dlopen, and the plug-in's creating
// call resolved by its C name. Both hosts (vistuno-export and the gThumb
// extension) load the bundle this way.
//
// The module stays loaded until the process ends (RTLD_NODELETE): the
// platform library keeps objects of the plug-in (value transformers) that
// must not outlive its code.
// Thread: the host's main thread.

#include <filesystem>
#include <optional>
#include <string>

#include "ExportPluginProtocol.h"

namespace vn::host {

struct PluginBundle {
  std::filesystem::path folder;
  std::string version;  // CFBundleVersion
  ExportPluginCreateFunction create = nullptr;

  // Whether `folder` holds a bundle (an info.json), without loading anything.
  static bool isBundle(const std::filesystem::path& folder);
  // Opens the bundle at `folder`; none with *error set (one line) when it is
  // not a bundle, its module cannot be loaded or lacks the creating call.
  static std::optional<PluginBundle> load(const std::filesystem::path& folder, std::string* error);
  // Reads the bundle's version without loading its module.
  static std::optional<std::string> versionOf(const std::filesystem::path& folder);
};

}  // namespace vn::host
