#include "FolderDocument.h"

#include "Text.h"

namespace vn::service {

std::string FolderDocument::write(const Account& account, const std::vector<FolderEntry>& folders) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><folders>";
  auto openOwner = [&](const std::string& handle, const std::string& email) {
    out += "<owner handle=\"" + xmlEscapeAttribute(handle) + "\" email=\"" +
           xmlEscapeAttribute(email) + "\">";
  };
  openOwner(account.handle, account.email);
  const std::string* handle = &account.handle;
  const std::string* email = &account.email;
  for (const auto& f : folders) {
    if (f.ownerHandle != *handle || f.ownerEmail != *email) {
      out += "</owner>";
      openOwner(f.ownerHandle, f.ownerEmail);
      handle = &f.ownerHandle;
      email = &f.ownerEmail;
    }
    out += "<folder id=\"" + std::to_string(f.albumId) + "\" permissions=\"" +
           std::to_string(f.permissions) + "\" mobile=\"" + (f.mobile ? "1" : "0") + "\"><name>" +
           xmlEscapeText(f.name) + "</name></folder>";
  }
  out += "</owner></folders>";
  return out;
}

}  // namespace vn::service
