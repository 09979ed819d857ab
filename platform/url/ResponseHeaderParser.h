#pragma once
// Assembles response header blocks from the header lines libcurl hands over.
// libcurl reports every block it reads: informational ones (100 Continue),
// redirections, its own authentication round trips and the final one, each
// ended by a blank line.
// Thread: whichever owns the exchange.

#include <string_view>

#include "url/URLRequest.h"

namespace vn {

class ResponseHeaderParser {
 public:
  // Feeds one raw header line (with its line end). True at the blank line
  // that ends a block; block() then holds that block (without its URL).
  bool feed(std::string_view line);
  const URLResponse& block() const { return mBlock; }

 private:
  URLResponse mBlock;
  bool mInBlock = false;
};

}  // namespace vn
