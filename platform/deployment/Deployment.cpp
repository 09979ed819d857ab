/*
 * Resolves where the online service lives. Each accessor reads its environment variable and falls
 * back to the build-time default macro when the variable is unset or empty. urlOn then turns such
 * a host value and a path into an absolute URL.
 */
#include "deployment/Deployment.h"

#include <cstdlib>

namespace vn {
namespace {

std::string valueOf(const char* name, const char* buildDefault) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset.
  return (value != nullptr && *value != '\0') ? std::string(value) : std::string(buildDefault);
}

}  // namespace

std::string Deployment::serviceHost() {
  return valueOf("VISTUNO_SERVICE_HOST", VN_DEFAULT_SERVICE_HOST);
}
std::string Deployment::uploadHost() {
  return valueOf("VISTUNO_UPLOAD_HOST", VN_DEFAULT_UPLOAD_HOST);
}
std::string Deployment::albumHost() {
  return valueOf("VISTUNO_ALBUM_HOST", VN_DEFAULT_ALBUM_HOST);
}
std::string Deployment::albumAddress() {
  return valueOf("VISTUNO_ALBUM_ADDRESS", VN_DEFAULT_ALBUM_ADDRESS);
}
std::string Deployment::website() {
  return valueOf("VISTUNO_WEBSITE", VN_DEFAULT_WEBSITE);
}

std::string Deployment::urlOn(std::string_view hostValue, std::string_view pathAndQuery) {
  std::string url;
  if (hostValue.starts_with("https://")) {
    url = hostValue;
    while (url.ends_with('/')) url.pop_back();
  } else {
    url = "http://";
    url += hostValue;
  }
  url += pathAndQuery;
  return url;
}

}  // namespace vn
