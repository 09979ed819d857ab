#pragma once
// The SOAP message codec: a method name with an ordered list of string
// parameters. externalize() writes a request envelope; internalize() reads a
// reply, after which getParameter() gives the result values by name.
//
// This is a fixed template writer and a forgiving scanner for the service's
// own flat replies, not a general XML processor:
//  - a reply parameter is recognised only when its start tag carries at least
//    one attribute (the service writes `<return xsi:type="xsd:string">`);
//  - values are taken verbatim, with no entity decoding ("&amp;" stays);
//  - white space between elements ends the scan; a self-closing parameter
//    yields an empty value and hides the element after it;
//  - only the envelope prefix "SOAP-ENV" is recognised.
// Malformed replies yield fewer parameters or none, never an error.
//
// Request:  reset(), addParameter() in the method's order, setCommandName(),
//           externalize().
// Reply:    reset(), internalize(text), getParameter(name) per result.
//
// Thread: one owner at a time; no internal locking.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "SoapParameter.h"

// Thrown by SOAPCommand::externalize when the request cannot be written.
class SoapEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SOAPCommand {
 public:
  // No method name, no parameters.
  SOAPCommand() = default;

  // Removes every parameter; the method name stays.
  void reset() { mParameters.clear(); }

  // The method name, for example "authenticate"; none allowed.
  void setCommandName(std::optional<std::string> name);
  const std::optional<std::string>& commandName() const { return mCommandName; }

  // Appends `parameter`; the list keeps a reference to it, so later changes
  // to the object show in what externalize() writes. A null pointer is ignored.
  void addParameter(std::shared_ptr<SoapParameter> parameter);
  // Appends a new text parameter (paramType 1). A none value is kept as
  // none, so externalize() refuses to write the request.
  void addText(std::string name, std::optional<std::string> value);
  // Appends a new number parameter (paramType 2) written as signed decimal
  // text. Callers narrow the value to the width the method defines first
  // (a size goes as its low 32 bits, for example).
  void addNumber(std::string name, std::int64_t value);

  const std::vector<std::shared_ptr<SoapParameter>>& parameters() const { return mParameters; }

  // The value of the first parameter, in list order, whose name equals `name`
  // exactly (case-sensitive); none when there is no such parameter.
  std::optional<std::string> getParameter(std::string_view name) const;

  // The request envelope as one line of text: XML declaration, envelope,
  // body, the method element with the envelope's prefix, and each parameter
  // typed xsd:string. In values "&", "<" and ">" are written as "&amp;",
  // "&lt;" and "&gt;"; names are written as they are.
  // Throws SoapEncodingError when the method name, a parameter name or a
  // parameter value is none.
  std::string externalize() const;

  // Reads a reply and appends its parameters (paramType 1) to the list; the
  // list is not cleared first. A reply without a "SOAP-ENV" body, or an
  // absent text (for example bytes that are not valid UTF-8), adds nothing.
  // Answers whether the text was a SOAP reply at all (it has that body).
  // Runs in time linear in the length of the text.
  bool internalize(const std::optional<std::string>& text);

  // The two steps of internalize(), given the text between <SOAP-ENV:Body>
  // and </SOAP-ENV:Body>. extractCommandName sets the method name from the
  // first "SOAP-ENV:" up to the first ">" and returns whether it did;
  // extractParameters appends the parameters and returns false when the body
  // has no method element to look into.
  bool extractCommandName(std::string_view body);
  bool extractParameters(std::string_view body);

 private:
  std::optional<std::string> mCommandName;
  std::vector<std::shared_ptr<SoapParameter>> mParameters;
};
