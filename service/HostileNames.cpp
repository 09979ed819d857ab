#include "HostileNames.h"

namespace vn::service {
namespace {

// `count` times "é" (two bytes each).
std::string accents(int count) {
  std::string name;
  for (int i = 0; i < count; ++i) name += "\xC3\xA9";
  return name;
}

}  // namespace

const std::vector<std::string>& HostileNames::albums() {
  static const std::vector<std::string> names = {
      "../../../../tmp/vistuno-escape",
      "/etc/passwd",
      "..",
      "",
      "C:\\Windows\\..\\escape",
      "%2e%2e%2fencoded",
      "tab\there\nnew line\rreturn",
      // DEL, CSI and NEL as C1 controls, a right-to-left override.
      "del\x7F csi\xC2\x9B"
      "31m nel\xC2\x85 \xE2\x80\xAEgpj.exe",
      accents(50000),
  };
  return names;
}

const std::string& HostileNames::fileName() {
  static const std::string name = "../../../../tmp/\x1B[31mred\x1B[0m\x1B]0;title\x07" +
                                  std::string(1, '\0') + "nul\n" + std::string(4001, 'x') +
                                  accents(100) + ".jpg";
  return name;
}

}  // namespace vn::service
