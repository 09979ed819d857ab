#pragma once
// The records of the album document: an album (virtual folder) on the
// service and the account that owns it. Both are shared: the document and
// whoever took a record from one of its queries hold it alike.
//
// A record made by plain construction (std::make_shared) has every text and
// the owner absent; the factories give the values each states.
// Thread: one owner at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Who owns an album: the account's handle and e-mail address.
class VNSOAPVirtualFolderOwner {
 public:
  // Handle "" and e-mail "".
  static std::shared_ptr<VNSOAPVirtualFolderOwner> owner();
  static std::shared_ptr<VNSOAPVirtualFolderOwner> ownerWithName(std::optional<std::string> handle,
                                                                 std::optional<std::string> email);

  // The handle.
  const std::optional<std::string>& name() const { return mHandle; }
  void setName(std::optional<std::string> handle) { mHandle = std::move(handle); }
  const std::optional<std::string>& email() const { return mEmail; }
  void setEmail(std::optional<std::string> email) { mEmail = std::move(email); }

 private:
  std::optional<std::string> mHandle;
  std::optional<std::string> mEmail;
};

// One album. The permissions value and the mobile flag are carried as the
// document gives them and are not interpreted.
class VNSOAPVirtualFolder {
 public:
  // Identifier "", name "", not mobile, permissions 0, owner from owner().
  static std::shared_ptr<VNSOAPVirtualFolder> virtualFolder();
  static std::shared_ptr<VNSOAPVirtualFolder> virtualFolderWithID(
      std::optional<std::string> folderID, std::optional<std::string> name,
      std::shared_ptr<VNSOAPVirtualFolderOwner> owner, bool mobile, std::uint32_t permissions);

  const std::optional<std::string>& folderID() const { return mId; }
  void setFolderID(std::optional<std::string> folderID) { mId = std::move(folderID); }
  const std::optional<std::string>& name() const { return mName; }
  void setName(std::optional<std::string> name) { mName = std::move(name); }
  bool isMobile() const { return mMobile; }
  void setIsMobile(bool mobile) { mMobile = mobile; }
  std::uint32_t permissions() const { return mPermission; }
  void setPermissions(std::uint32_t permissions) { mPermission = permissions; }
  // None for an album read before any owner in its document.
  const std::shared_ptr<VNSOAPVirtualFolderOwner>& owner() const { return mOwner; }
  void setOwner(std::shared_ptr<VNSOAPVirtualFolderOwner> owner) { mOwner = std::move(owner); }

 private:
  std::optional<std::string> mId;
  std::optional<std::string> mName;
  bool mMobile = false;
  std::uint32_t mPermission = 0;
  std::shared_ptr<VNSOAPVirtualFolderOwner> mOwner;
};
