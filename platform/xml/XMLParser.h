#pragma once
// An event-driven XML reader: it reads a whole document and reports what it
// finds, in document order, to a delegate (start and end tags, character
// data, CDATA sections, the first error).
//
// The reader is deliberately plain, for documents from outside the system:
//  - namespaces are not processed: an element's name is the name as written
//    ("x:folder" stays "x:folder"), "xmlns" declarations are ordinary
//    attributes, and the namespace URI and qualified name are never given;
//  - external entities and an external DTD are never loaded; character and
//    internal entity references arrive decoded;
//  - expat's protection against entity amplification ("billion laughs") is
//    on: a document whose entities expand without measure ends in an error;
//  - the document's own encoding declaration is honoured (UTF-8, UTF-16,
//    ISO-8859-1, US-ASCII); the delegate always receives UTF-8.
//
// Reading stops at the first error; everything reported before it stands.
// Thread: one owner at a time. The delegate is not owned and must outlive
// parse(); it must not destroy the reader from inside a callback.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vn {

class XMLParser;

using XMLAttributes = std::map<std::string, std::string>;

// Why a document could not be read.
struct XMLParseError {
  static constexpr std::string_view kExpatDomain = "vn.expat";

  std::string domain;  // kExpatDomain: `code` is an XML_Error
  long code = 0;
  std::string description;  // readable, for logs
  std::uint64_t line = 0;   // where the reader stopped, 1-based
  std::uint64_t column = 0;
};

// Every operation is optional: the defaults ignore the event.
class XMLParserDelegate {
 public:
  // A start tag (or an empty-element tag, which is followed by its end tag).
  // `namespaceURI` and `qualifiedName` are always none: namespaces are not
  // processed, so `elementName` is the name as written.
  virtual void didStartElement(XMLParser& /*parser*/, const std::string& /*elementName*/,
                               const std::optional<std::string>& /*namespaceURI*/,
                               const std::optional<std::string>& /*qualifiedName*/,
                               const XMLAttributes& /*attributes*/) {}
  virtual void didEndElement(XMLParser& /*parser*/, const std::string& /*elementName*/,
                             const std::optional<std::string>& /*namespaceURI*/,
                             const std::optional<std::string>& /*qualifiedName*/) {}
  // A piece of character data outside CDATA sections; one run of text may
  // arrive in several pieces.
  virtual void foundCharacters(XMLParser& /*parser*/, std::string_view /*characters*/) {}
  // A piece of the text of a CDATA section; it never reaches foundCharacters.
  virtual void foundCDATA(XMLParser& /*parser*/, std::string_view /*text*/) {}
  // The error that ended the reading; nothing is reported after it.
  virtual void parseErrorOccurred(XMLParser& /*parser*/, const XMLParseError& /*error*/) {}

 protected:
  ~XMLParserDelegate() = default;
};

class XMLParser {
 public:
  // `delegate` may be null (the document is then only checked).
  explicit XMLParser(XMLParserDelegate* delegate) : iDelegate(delegate) {}
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // Reads `document` from the start; true when it is well-formed. May be
  // called again for another document.
  bool parse(std::string_view document);

  // The error of the last parse(), if it failed.
  const std::optional<XMLParseError>& parserError() const { return mError; }

 private:
  XMLParserDelegate* iDelegate;
  std::optional<XMLParseError> mError;
};

}  // namespace vn
