/*
 * Finds the plug-in's bundle once, from an address inside this module, and caches it in one shared
 * pointer that setBundlePath may replace or clear.
 */
#include "VNExportBundle.h"

#include "log/PlatformLog.h"

namespace {

// A function-local static, so the cache exists from its first use; bundle() and setBundlePath
// share it.
std::shared_ptr<vn::Bundle>& currentBundle() {
  static std::shared_ptr<vn::Bundle> bundle;
  return bundle;
}

// An address inside this module: every plug-in class, VNExportController
// included, is linked into the same module as this function.
void anchorInPluginModule() {}

}  // namespace

std::shared_ptr<vn::Bundle> VNExportBundle::bundle() {
  auto& bundle = currentBundle();
  if (!bundle) {
    const void* anchor = reinterpret_cast<const void*>(&anchorInPluginModule);
    if (auto folder = vn::Bundle::bundleFolderOfModuleContaining(anchor)) {
      bundle = vn::Bundle::atPath(*folder);
    } else {
      auto module = vn::Bundle::modulePathContaining(anchor);
      vn::PlatformLog::format("VNExportBundle: {} is not inside a bundle; texts show their keys",
                              module ? module->string() : std::string("the plug-in module"));
      // An empty path gives the empty bundle whose texts are their own keys, and keeps bundle()
      // from returning null.
      bundle = vn::Bundle::atPath({});
    }
  }
  return bundle;
}

std::optional<std::string> VNExportBundle::bundleInfoForKey(std::string_view key) {
  return bundle()->objectForInfoDictionaryKey(key);
}

std::string VNExportBundle::localizedString(std::string_view key) {
  return bundle()->localizedString(key, "", "");
}

void VNExportBundle::setBundlePath(std::optional<std::filesystem::path> folder) {
  currentBundle() = folder ? vn::Bundle::atPath(std::move(*folder)) : nullptr;
}
