// Arbitrary bytes as an album document: reading must neither crash nor read
// out of bounds, the queries must agree with the list, and reading the same
// bytes again must give the same albums (no state carried over).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "VNSOAPVirtualFolderInfo.h"

namespace {

std::vector<std::string> describe(const VNSOAPVirtualFolderInfo& info) {
  std::vector<std::string> out;
  for (const auto& folder : info.virtualFolders()) {
    std::string line = folder->folderID().value_or("?") + "|" + folder->name().value_or("?") + "|" +
                       std::to_string(folder->permissions()) + "|" +
                       (folder->isMobile() ? "m" : "-");
    if (const auto& owner = folder->owner())
      line += "|" + owner->name().value_or("?") + "|" + owner->email().value_or("?");
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto info = VNSOAPVirtualFolderInfo::virtualFolderInfo();
  std::optional<vn::XMLParseError> error;
  info->parseXMLContent(bytes, &error);
  const auto first = describe(*info);

  // Each album is found by its owner's handle and e-mail address.
  std::size_t asked = 0;
  for (const auto& folder : info->virtualFolders()) {
    if (!folder->owner() || ++asked > 8) continue;
    for (const auto& user : {folder->owner()->name(), folder->owner()->email()}) {
      const auto names = info->virtualFolderNamesWithOwner(user);
      const auto records = info->virtualFoldersWithOwner(user);
      if (names.size() != records.size()) std::terminate();
      bool found = false;
      for (const auto& record : records) found |= record == folder;
      if (!found) std::terminate();
    }
  }
  if (!info->virtualFolderNamesWithOwner(std::nullopt).empty()) std::terminate();

  info->parseXMLContent(bytes);
  if (describe(*info) != first) std::terminate();
  return 0;
}
