#pragma once
// The album document of an account:
//   <?xml version="1.0" encoding="UTF-8"?><folders>
//   <owner handle=".." email=".."><folder id=".." permissions=".." mobile="..">
//   <name>..</name></folder>...</owner>...</folders>
// The account's own albums come first under its own owner element (present
// even without albums), then the albums others share with it, one owner
// element per owner. Every attribute and name is escaped.
//
// Faults add made-up albums to the account's own, after its real ones:
// the hostile names (HostileNames.h) with ids from 900000001 on, then
// "Album 1" to "Album N" with ids from 1000000001 on; each with
// permissions 7 and mobile 1. They exist only in the document.
// Thread: any; pure functions.

#include <cstdint>
#include <string>
#include <vector>

#include "Accounts.h"
#include "StreamedBody.h"

namespace vn::service {

// The made-up albums a document adds (faults).
struct FolderExtras {
  bool hostileNames = false;
  std::uint64_t manyFolders = 0;
};

class FolderDocument {
 public:
  // The document, made as it is sent: a great many folders cost the memory
  // of one.
  static StreamedBody stream(const Account& account, std::vector<FolderEntry> folders,
                             FolderExtras extras = {});
  // The whole document as one text.
  static std::string write(const Account& account, const std::vector<FolderEntry>& folders) {
    return stream(account, folders).text();
  }
};

}  // namespace vn::service
