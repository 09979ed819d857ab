#pragma once
// SOAP message texts for tests: the envelope around a request as the plug-in
// writes it, and replies as the service writes them. The texts are spelled
// out here as literals, so a test that compares with them does not depend on
// the code it tests.

#include <string>
#include <utility>
#include <vector>

namespace vn::test {

// Everything in a request before the method element.
inline const std::string kSoapRequestHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body>";

// Everything in a reply from the service before the response element.
inline const std::string kSoapReplyHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<SOAP-ENV:Body>";

// Everything after the method or response element, in requests and replies.
inline const std::string kSoapEnvelopeTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// A request around the method element `methodElement` (given in full, e.g.
// "<SOAP-ENV:m>...</SOAP-ENV:m>").
inline std::string soapRequest(const std::string& methodElement) {
  return kSoapRequestHead + methodElement + kSoapEnvelopeTail;
}

// One parameter element as both sides write it. `value` goes in as given, so
// a test passes it already escaped.
inline std::string soapResult(const std::string& name, const std::string& value) {
  return "<" + name + " xsi:type=\"xsd:string\">" + value + "</" + name + ">";
}

using SoapParameters = std::vector<std::pair<std::string, std::string>>;

// The parameter elements of `parameters`, in order.
inline std::string soapResults(const SoapParameters& parameters) {
  std::string text;
  for (const auto& [name, value] : parameters) text += soapResult(name, value);
  return text;
}

// The service's reply to `method` with `content` inside its response element.
inline std::string soapReply(const std::string& method, const std::string& content) {
  return kSoapReplyHead + "<ns1:" + method + "Response xmlns:ns1=\"urn:vistuno\">" + content +
         "</ns1:" + method + "Response>" + kSoapEnvelopeTail;
}

}  // namespace vn::test
