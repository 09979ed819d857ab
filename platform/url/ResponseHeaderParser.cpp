/*
 * Builds URLResponse blocks from libcurl's header lines. A status line opens a block, field lines
 * fill it, and the blank line closes it; feed() answers true only at that blank line. Lines seen
 * outside a block that are not status lines are ignored.
 */
#include "url/ResponseHeaderParser.h"

namespace vn {

bool ResponseHeaderParser::feed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!mInBlock) {
    if (!line.starts_with("HTTP/")) return false;
    mInBlock = true;
    mBlock = URLResponse{};
    // "HTTP/1.1 200 OK": three digits after the first space.
    const auto space = line.find(' ');
    // Example: in "HTTP/2 404" the space is at index 6 and the line has 10 characters, so 404 is
    // read. A non-digit leaves the status at 0, but the block is still open.
    if (space != std::string_view::npos && line.size() >= space + 4) {
      long status = 0;
      for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return false;
        status = status * 10 + (c - '0');
      }
      mBlock.statusCode = status;
    }
    return false;
  }
  if (line.empty()) {
    mInBlock = false;
    return true;
  }
  // A continuation is joined to the previous value with one space. Such a line before any field
  // falls through to the colon check below.
  if ((line.front() == ' ' || line.front() == '\t') && !mBlock.headers.empty()) {
    // A folded continuation of the previous field.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    mBlock.headers.back().second += " ";
    mBlock.headers.back().second += line;
    return false;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  mBlock.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return false;
}

}  // namespace vn
