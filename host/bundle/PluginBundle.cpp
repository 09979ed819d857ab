/*
 * Opens a plug-in bundle in steps: a folder is one when it holds a regular info.json, whose
 * CFBundleExecutable names the module to dlopen, and whose creating call dlsym resolves. load
 * stops at the first step that fails and leaves a one-line reason in *error.
 */
#include "PluginBundle.h"

#include <dlfcn.h>

#include <system_error>

#include "bundle/Bundle.h"

namespace vn::host {

bool PluginBundle::isBundle(const std::filesystem::path& folder) {
  // The error_code overload keeps an unreadable folder from throwing; is_regular_file then reports
  // false.
  std::error_code error;
  return !folder.empty() && std::filesystem::is_regular_file(folder / "info.json", error);
}

std::optional<std::string> PluginBundle::versionOf(const std::filesystem::path& folder) {
  if (!isBundle(folder)) return std::nullopt;
  return Bundle::atPath(folder)->infoValue("CFBundleVersion");
}

std::optional<PluginBundle> PluginBundle::load(const std::filesystem::path& folder,
                                               std::string* error) {
  if (!isBundle(folder)) {
    *error = folder.string() + " is not a plug-in bundle (no info.json)";
    return std::nullopt;
  }
  const auto bundle = Bundle::atPath(folder);
  const auto module = bundle->infoValue("CFBundleExecutable");
  // A name holding '/' is rejected, so the module is always a file directly inside the bundle
  // folder.
  if (!module || module->empty() || module->find('/') != std::string::npos) {
    *error = folder.string() + "/info.json names no module";
    return std::nullopt;
  }
  const std::filesystem::path modulePath = folder / *module;
  // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than at a later
  // call.
  void* handle = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    *error = "cannot load " + modulePath.string() + ": " + (reason ? reason : "unknown reason");
    return std::nullopt;
  }
  auto create =
      reinterpret_cast<ExportPluginCreateFunction>(::dlsym(handle, kExportPluginCreateSymbol));
  if (create == nullptr) {
    *error = modulePath.string() + " has no " + kExportPluginCreateSymbol;
    return std::nullopt;
  }
  PluginBundle loaded;
  loaded.folder = folder;
  loaded.version = bundle->infoValue("CFBundleVersion").value_or("");
  loaded.create = create;
  return loaded;
}

}  // namespace vn::host
