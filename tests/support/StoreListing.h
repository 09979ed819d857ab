#pragma once
// What the stand-in service holds, as its store listing says it
// (`GET /control/photos?user=NAME` and `vistuno-service --list DIR --user
// NAME` print the same lines: album, file name, size, checksum and key,
// separated by tabs), and the checksum the plug-in sends with each photo.
// Thread: any.

#include <cstdint>
#include <string>
#include <vector>

namespace vn::test {

// One photo as the service lists it.
struct StoredPhoto {
  std::string album;
  std::string fileName;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::string key;
};

// The photos of a listing, in its order; a line that is not a listing line
// fails the test and is left out.
std::vector<StoredPhoto> parseStoreListing(const std::string& text);

// CRC-32 of `bytes` with the top bit cleared, as the plug-in sends it and the
// service keeps it.
std::uint32_t photoChecksum(const std::string& bytes);

}  // namespace vn::test
