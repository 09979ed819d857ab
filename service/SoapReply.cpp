/*
 * Writes reply documents by string concatenation: add calls store named, typed results as text in
 * order, and textAround renders them between a shared envelope head and tail, escaping values only
 * at render time. fault uses the same head and tail but writes faultcode and faultstring inside
 * SOAP-ENV:Fault, with no method response element.
 */
#include "SoapReply.h"

#include "Text.h"

namespace vn::service {
namespace {

// Every namespace declaration and the encodingStyle attribute sit in one run with no white space,
// as the clients' scanner expects.
std::string envelopeStart() {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  s += "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"";
  s += SoapReply::kEnvelopeNamespace;
  s += "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
  s += " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  s += " xmlns:SOAP-ENC=\"";
  s += SoapReply::kEncodingNamespace;
  s += "\" SOAP-ENV:encodingStyle=\"";
  s += SoapReply::kEncodingNamespace;
  s += "\"><SOAP-ENV:Body>";
  return s;
}

constexpr std::string_view kEnvelopeEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

void openResult(std::string& out, std::string_view name, std::string_view type) {
  out += '<';
  out += name;
  out += " xsi:type=\"";
  out += type;
  out += "\">";
}

void closeResult(std::string& out, std::string_view name) {
  out += "</";
  out += name;
  out += '>';
}

// Only the value is escaped; names and types are written raw, so they must already be valid in
// XML.
void appendResult(std::string& out, std::string_view name, std::string_view type,
                  std::string_view value) {
  openResult(out, name, type);
  out += xmlEscapeText(value);
  closeResult(out, name);
}

}  // namespace

SoapReply& SoapReply::addString(std::string name, std::string value) {
  mResults.push_back({std::move(name), "xsd:string", std::move(value)});
  return *this;
}

SoapReply& SoapReply::addInt(std::string name, std::int64_t value) {
  mResults.push_back({std::move(name), "xsd:int", std::to_string(value)});
  return *this;
}

std::string SoapReply::text() const {
  return textAround({}).first;
}

// Output switches to the second string at the first result named `name`: its opening tag ends
// first and its closing tag starts second. Later results with the same name are written whole, and
// an empty name never splits.
std::pair<std::string, std::string> SoapReply::textAround(std::string_view name) const {
  std::pair<std::string, std::string> parts;
  std::string* out = &parts.first;
  *out = envelopeStart();
  *out += "<ns1:" + mMethod + "Response xmlns:ns1=\"urn:" + mService + "\">";
  for (const auto& r : mResults) {
    if (out == &parts.first && !name.empty() && r.name == name) {
      openResult(*out, r.name, r.type);
      out = &parts.second;
      closeResult(*out, r.name);
    } else {
      appendResult(*out, r.name, r.type, r.value);
    }
  }
  *out += "</ns1:" + mMethod + "Response>";
  *out += kEnvelopeEnd;
  return parts;
}

// Returns the first match's unescaped value.
std::optional<std::string> SoapReply::value(std::string_view name) const {
  for (const auto& r : mResults) {
    if (r.name == name) return r.value;
  }
  return std::nullopt;
}

std::string SoapReply::fault(std::string_view faultCode, std::string_view faultString) {
  std::string out = envelopeStart();
  out += "<SOAP-ENV:Fault>";
  appendResult(out, "faultcode", "xsd:string", faultCode);
  appendResult(out, "faultstring", "xsd:string", faultString);
  out += "</SOAP-ENV:Fault>";
  out += kEnvelopeEnd;
  return out;
}

}  // namespace vn::service
