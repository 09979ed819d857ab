/*
 * Builds the album and owner records with std::make_shared and sets every field from the factory's
 * arguments. The default factories pass empty texts, so their fields are present but empty rather
 * than absent.
 */
#include "VNSOAPVirtualFolder.h"

std::shared_ptr<VNSOAPVirtualFolderOwner> VNSOAPVirtualFolderOwner::owner() {
  return ownerWithName("", "");
}

std::shared_ptr<VNSOAPVirtualFolderOwner> VNSOAPVirtualFolderOwner::ownerWithName(
    std::optional<std::string> handle, std::optional<std::string> email) {
  auto owner = std::make_shared<VNSOAPVirtualFolderOwner>();
  owner->mHandle = std::move(handle);
  owner->mEmail = std::move(email);
  return owner;
}

std::shared_ptr<VNSOAPVirtualFolder> VNSOAPVirtualFolder::virtualFolder() {
  // Each call makes a new owner, so default albums never share an owner record.
  return virtualFolderWithID("", "", VNSOAPVirtualFolderOwner::owner(), false, 0);
}

std::shared_ptr<VNSOAPVirtualFolder> VNSOAPVirtualFolder::virtualFolderWithID(
    std::optional<std::string> folderID, std::optional<std::string> name,
    std::shared_ptr<VNSOAPVirtualFolderOwner> owner, bool mobile, std::uint32_t permissions) {
  auto folder = std::make_shared<VNSOAPVirtualFolder>();
  folder->mId = std::move(folderID);
  folder->mName = std::move(name);
  folder->mOwner = std::move(owner);
  folder->mMobile = mobile;
  folder->mPermission = permissions;
  return folder;
}
