#pragma once
// The plug-in bundle as the host loads it: the bundle folder (its info.json
// names the module), the module opened with dlopen, and the plug-in's creating
// call resolved by its C name.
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

  // The bundle to use: `given` when not empty, else the installed one beside
  // this program (../lib/vistuno/VistunoExporter.bundle), else the one the
  // build made. Empty when none of them exists.
  static std::filesystem::path locate(const std::filesystem::path& given);

  // Opens the bundle at `folder`; none with *error set (one line) when it is
  // not a bundle, its module cannot be loaded or lacks the creating call.
  static std::optional<PluginBundle> load(const std::filesystem::path& folder, std::string* error);
  // Reads the bundle's version without loading its module.
  static std::optional<std::string> versionOf(const std::filesystem::path& folder);
};

}  // namespace vn::host
