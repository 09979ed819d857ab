/*
 * Turns the service's tab-separated store listing into StoredPhoto records, and computes the photo
 * checksum in the same way the upload helper does.
 */
#include "StoreListing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

namespace vn::test {

// An empty line yields no fields and fails the test. A non-numeric size or checksum makes stoull
// or stoul throw instead.
std::vector<StoredPhoto> parseStoreListing(const std::string& text) {
  std::vector<StoredPhoto> photos;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (fields.size() != 5) {
      ADD_FAILURE() << "not a listing line: " << line;
      continue;
    }
    photos.push_back({fields[0], fields[1], std::stoull(fields[2]),
                      static_cast<std::uint32_t>(std::stoul(fields[3])), fields[4]});
  }
  return photos;
}

// The mask keeps 31 bits, e.g. a CRC of 0x80000001 becomes 1.
std::uint32_t photoChecksum(const std::string& bytes) {
  return static_cast<std::uint32_t>(
             ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size())) &
         0x7fffffffu;
}

}  // namespace vn::test
