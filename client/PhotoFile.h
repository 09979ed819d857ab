#pragma once
// The photo files that subcommands take on the command line.

#include <memory>
#include <string>

#include "CMediaItem.h"

namespace vn::client {

// Why the photo file at `path` cannot be read, or "" when it can (a regular
// file that opens for reading).
std::string unreadableReason(const std::string& path);

// The media item the exporter builds for the photo file at `path` going into
// `album`: caption and client file name are the file's name; the original
// file is its absolute path (so the form's client path is its folder); size,
// date and checksum come from the file.
// REQUIRES: unreadableReason(path) is "".
std::shared_ptr<CMediaItem> mediaItemFor(const std::string& path, const std::string& album);

}  // namespace vn::client
