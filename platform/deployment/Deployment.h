#pragma once
// Deployment values: where the online service lives.
//
// Each value has a build-time default (CMake cache variable of the same name)
// and is overridden at run time by the environment variable of that name, so a
// test or a local run can point the plug-in at a service on a loopback port.
// A host value is "host[:port]" and is reached over http; a value that starts
// with "https://" selects TLS for that endpoint.

#include <string>
#include <string_view>

namespace vn {

class Deployment {
 public:
  static std::string serviceHost();   // VISTUNO_SERVICE_HOST
  static std::string uploadHost();    // VISTUNO_UPLOAD_HOST
  static std::string albumHost();     // VISTUNO_ALBUM_HOST (the name in image URLs)
  static std::string albumAddress();  // VISTUNO_ALBUM_ADDRESS (its numeric address)
  static std::string website();       // VISTUNO_WEBSITE

  // The absolute URL of `pathAndQuery` (which starts with "/") on a host value:
  // "http://" + host + path, or the https base as given + path.
  static std::string urlOn(std::string_view hostValue, std::string_view pathAndQuery);
};

}  // namespace vn
