/*
 * Reads an envelope in a single expat pass into a Reader: the callbacks track nesting depth, keep
 * the method element's local name and add each depth-4 element as a parameter, and any failure
 * keeps its first reason and stops the parser. parse turns that reason, a missing Body or a
 * missing method element into nullopt plus the reason; otherwise it moves the method and
 * parameters into the request. Parameters keep document order with duplicates, which
 * repeatedParameter reports.
 */
#include "SoapRequest.h"

#include <expat.h>

#include <set>

namespace vn::service {
namespace {

// "soap:Body" gives "Body", "a:b:c" gives "c", and a name with no colon is returned whole.
std::string_view localName(const XML_Char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Reading state. Depth counts open elements: 1 Envelope, 2 Header or Body,
// 3 the method element, 4 a parameter.
struct Reader {
  XML_Parser parser = nullptr;
  std::string error;
  int depth = 0;
  bool inHeader = false;
  bool sawBody = false;
  bool sawMethod = false;
  bool inParameter = false;
  std::string method;
  std::vector<std::pair<std::string, std::string>> parameters;

  // Keeps the first reason, so errors raised while the parser stops cannot replace it.
  void fail(std::string reason) {
    if (error.empty()) error = std::move(reason);
    XML_StopParser(parser, XML_FALSE);
  }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto* r = static_cast<Reader*>(data);
  ++r->depth;
  std::string_view local = localName(name);
  switch (r->depth) {
    case 1:
      if (local != "Envelope") r->fail("the document is not a SOAP envelope");
      break;
    case 2:
      // A Header is accepted only before the Body, so anything after the Body, including a second
      // Body, fails.
      if (local == "Header" && !r->sawBody) {
        r->inHeader = true;
      } else if (local == "Body" && !r->sawBody) {
        r->sawBody = true;
      } else {
        r->fail("unexpected element in the envelope: " + std::string(local));
      }
      break;
    case 3:
      // Elements inside a Header are ignored at every depth.
      if (r->inHeader) break;
      if (r->sawMethod) {
        r->fail("more than one method element in the body");
        break;
      }
      r->sawMethod = true;
      r->method = std::string(local);
      break;
    case 4:
      if (r->inHeader) break;
      // The 65th parameter fails the whole request rather than being dropped.
      if (r->parameters.size() == SoapRequest::kMaxParameters) {
        r->fail("too many parameters");
        break;
      }
      // The value starts empty, so `<name/>` gives a parameter with value "".
      r->parameters.emplace_back(std::string(local), std::string());
      r->inParameter = true;
      break;
    default:
      // Markup inside a parameter fails: `<name><b>x</b></name>` is refused.
      if (!r->inHeader) r->fail("parameter values must be plain text");
  }
}

void XMLCALL onEnd(void* data, const XML_Char* /*name*/) {
  auto* r = static_cast<Reader*>(data);
  // Flags are reset by the depth being closed, before it is decremented.
  if (r->depth == 2) r->inHeader = false;
  if (r->depth == 4) r->inParameter = false;
  --r->depth;
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
  auto* r = static_cast<Reader*>(data);
  // Text outside a parameter, such as white space between elements, is dropped; expat may deliver
  // one value in several chunks, so they are appended.
  if (!r->inParameter || r->depth != 4) return;
  std::string& value = r->parameters.back().second;
  // The 64 KiB limit counts decoded bytes, after entity and character references are expanded.
  if (value.size() + static_cast<std::size_t>(length) > SoapRequest::kMaxValueBytes) {
    r->fail("parameter value too long");
    return;
  }
  value.append(text, static_cast<std::size_t>(length));
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Reader*>(data)->fail("document type declarations are not accepted");
}

void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<Reader*>(data)->fail("entity declarations are not accepted");
}

}  // namespace

std::optional<SoapRequest> SoapRequest::parse(std::string_view body, std::string* error) {
  auto setError = [&](std::string text) {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  // XML_Parse takes an int length, so larger bodies are refused before the parser is created.
  if (body.size() > static_cast<std::size_t>(INT32_MAX)) return setError("envelope too large");

  Reader reader;
  // The forced encoding overrides whatever the declaration claims, so bytes
  // that are not UTF-8 are a well-formedness error.
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) return setError("out of memory");
  reader.parser = parser;
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  XML_SetStartDoctypeDeclHandler(parser, onDoctype);
  XML_SetEntityDeclHandler(parser, onEntityDecl);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

  // The whole body goes in one final call, so a truncated document fails here.
  XML_Status status = XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
  // A reason set by a callback takes precedence over expat's own error text.
  if (status != XML_STATUS_OK && reader.error.empty()) {
    reader.error = std::string("not well-formed (") + XML_ErrorString(XML_GetErrorCode(parser)) +
                   ") at line " + std::to_string(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);

  if (!reader.error.empty()) return setError(reader.error);
  // An envelope holding only a Header ends up here.
  if (!reader.sawBody) return setError("the envelope has no Body");
  if (!reader.sawMethod) return setError("the Body holds no method element");

  SoapRequest request;
  request.mMethod = std::move(reader.method);
  request.mParameters = std::move(reader.parameters);
  return request;
}

std::optional<std::string> SoapRequest::parameter(std::string_view name) const {
  for (const auto& [n, v] : mParameters) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::string SoapRequest::repeatedParameter() const {
  std::set<std::string_view> seen;
  for (const auto& [n, v] : mParameters) {
    if (!seen.insert(n).second) return n;
  }
  return {};
}

}  // namespace vn::service
