// Any bytes as a SOAP request: reading never crashes, and a reply that echoes
// what was read is always well-formed XML that reads back to the same values.

#include <expat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "SoapReply.h"
#include "SoapRequest.h"

namespace {

struct Collect {
  int depth = 0;
  std::string text;  // character data of the result elements
};

bool wellFormed(const std::string& xml, std::string* text) {
  Collect c;
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &c);
  XML_SetElementHandler(
      p, [](void* d, const XML_Char*, const XML_Char**) { ++static_cast<Collect*>(d)->depth; },
      [](void* d, const XML_Char*) { --static_cast<Collect*>(d)->depth; });
  XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* s, int n) {
    auto* c = static_cast<Collect*>(d);
    if (c->depth == 4) c->text.append(s, static_cast<std::size_t>(n));
  });
  bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(p);
  *text = c.text;
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto request = vn::service::SoapRequest::parse(body, &error);
  if (!request) {
    if (error.empty()) std::abort();
    return 0;
  }
  vn::service::SoapReply reply("echo", "Fuzz");
  std::string expected;
  for (const auto& [name, value] : request->parameters()) {
    reply.addString("value", value);
    expected += value;
  }
  std::string text;
  if (!wellFormed(reply.text(), &text)) std::abort();
  // CR is written as a character reference, so even it comes back unchanged.
  if (text != expected) std::abort();
  return 0;
}
