#pragma once
// Writes SOAP replies in the service's own style, which clients read with a
// forgiving string scanner rather than an XML parser:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <SOAP-ENV:Envelope (SOAP-ENV, xsd, xsi, SOAP-ENC declarations, encodingStyle)>
//   <SOAP-ENV:Body><ns1:METHODResponse xmlns:ns1="urn:SERVICE">
//   <NAME xsi:type="xsd:string|xsd:int">VALUE</NAME>...
//   </ns1:METHODResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>
// all on one line with no white space between elements. Every result carries an
// attribute (the scanner only recognises elements that have one) and its text
// is escaped as XML requires, so "&" arrives as "&amp;".
// Thread: any; the object is a plain value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vn::service {

class SoapReply {
 public:
  static constexpr std::string_view kEnvelopeNamespace =
      "http://schemas.xmlsoap.org/soap/envelope/";
  static constexpr std::string_view kEncodingNamespace =
      "http://schemas.xmlsoap.org/soap/encoding/";

  // A reply to `method`, answered by `service` (the response element's namespace).
  SoapReply(std::string method, std::string service)
      : mMethod(std::move(method)), mService(std::move(service)) {}

  SoapReply& addString(std::string name, std::string value);
  SoapReply& addInt(std::string name, std::int64_t value);

  // The whole reply document.
  std::string text() const;
  // The document cut where the value of the result `name` goes, that value
  // left out: text() is first + value + second. All of text() in first when
  // there is no such result.
  std::pair<std::string, std::string> textAround(std::string_view name) const;
  // The value of the result `name`, if the reply has one.
  std::optional<std::string> value(std::string_view name) const;

  // A SOAP fault document ("SOAP-ENV:Client" or "SOAP-ENV:Server") in the same
  // style, with "faultcode" and "faultstring" results.
  static std::string fault(std::string_view faultCode, std::string_view faultString);

 private:
  struct Result {
    std::string name;
    std::string type;
    std::string value;
  };
  std::string mMethod;
  std::string mService;
  std::vector<Result> mResults;
};

}  // namespace vn::service
