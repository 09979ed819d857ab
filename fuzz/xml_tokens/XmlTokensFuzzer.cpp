// Arbitrary bytes for the minimal XML reader: no crash, no out-of-bounds
// read, every start tag with as many values as names, and reading token by
// token gives the same nodes as loading the whole text.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "VNXmlParser.h"

namespace {

std::string describe(const VNXmlNode& node) {
  if (node.type() == VNXmlNode::kStartTag &&
      (node.paraName().size() != node.paraValue().size() ||
       static_cast<std::size_t>(node.paraSize()) != node.paraName().size()))
    std::terminate();
  std::string out = std::to_string(node.type()) + node.value().value_or("\x01");
  for (std::size_t i = 0; i < node.paraName().size(); ++i)
    out += "\x02" + node.paraName()[i] + "\x03" + node.paraValue()[i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  VNXmlParser whole;
  whole.load(text);

  VNXmlParser stream;
  stream.loadByStream(text);
  for (const auto& node : whole.xmlNodes()) {
    const auto next = stream.read();
    if (!next || describe(*next) != describe(*node)) std::terminate();
  }

  // skip() moves through the same tokens as read().
  VNXmlParser skipping;
  skipping.loadByStream(text);
  skipping.skip(static_cast<std::int32_t>(whole.xmlNodes().size()));
  if (skipping.content() != stream.content()) std::terminate();
  return 0;
}
