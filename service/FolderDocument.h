#pragma once
// The album document of an account:
//   <?xml version="1.0" encoding="UTF-8"?><folders>
//   <owner handle=".." email=".."><folder id=".." permissions=".." mobile="..">
//   <name>..</name></folder>...</owner>...</folders>
// The account's own albums come first under its own owner element (present
// even without albums), then the albums others share with it, one owner
// element per owner. Every attribute and name is escaped.
// Thread: any; pure function.

#include <string>
#include <vector>

#include "Accounts.h"

namespace vn::service {

class FolderDocument {
 public:
  static std::string write(const Account& account, const std::vector<FolderEntry>& folders);
};

}  // namespace vn::service
