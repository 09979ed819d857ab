/*
 * Wraps expat. Each parse() creates a fresh expat parser and registers the file-local callbacks,
 * which receive a Reading on parse()'s stack through the user-data pointer. parse() then feeds the
 * document and turns an expat failure into an XMLParseError for the delegate. The callbacks reach
 * the delegate only through Reading::notify, which catches an exception, stops expat and keeps the
 * exception so that parse() rethrows it. The CDATA start and end handlers set inCDATA, and
 * onCharacters uses it to send text to foundCDATA or to foundCharacters.
 */
#include "xml/XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace vn {
namespace {

// What the expat callbacks need while one document is read.
struct Reading {
  XMLParser* parser = nullptr;
  XMLParserDelegate* delegate = nullptr;
  XML_Parser expat = nullptr;
  bool inCDATA = false;
  // Holds the first exception a delegate threw; once it is set, notify makes no further delegate
  // calls.
  std::exception_ptr delegateException;

  // Runs a delegate call; an exception stops the reading and is rethrown by
  // parse(), so that it never unwinds through expat's C frames.
  template <typename Call>
  void notify(Call&& call) {
    if (delegate == nullptr || delegateException) return;
    try {
      call(*delegate);
    } catch (...) {
      delegateException = std::current_exception();
      // Stopping without resume makes the current XML_Parse return an error, which ends the
      // feeding loop.
      XML_StopParser(expat, XML_FALSE);
    }
  }
};

// One shared empty value is passed for the namespace URI and the qualified name of every element.
const std::optional<std::string> kNone;

void XMLCALL onStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* reading = static_cast<Reading*>(data);
  reading->notify([&](XMLParserDelegate& delegate) {
    XMLAttributes map;
    // expat gives names and values alternately, ending with a null name; the map orders attributes
    // by name, not by their order in the document.
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) map.emplace(a[0], a[1]);
    delegate.didStartElement(*reading->parser, name, kNone, kNone, map);
  });
}

void XMLCALL onEndElement(void* data, const XML_Char* name) {
  auto* reading = static_cast<Reading*>(data);
  reading->notify([&](XMLParserDelegate& delegate) {
    delegate.didEndElement(*reading->parser, name, kNone, kNone);
  });
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
  auto* reading = static_cast<Reading*>(data);
  // The text is not NUL-terminated, so the view is built from expat's length.
  const std::string_view piece(text, static_cast<std::size_t>(length));
  reading->notify([&](XMLParserDelegate& delegate) {
    if (reading->inCDATA) {
      delegate.foundCDATA(*reading->parser, piece);
    } else {
      delegate.foundCharacters(*reading->parser, piece);
    }
  });
}

void XMLCALL onStartCDATA(void* data) {
  static_cast<Reading*>(data)->inCDATA = true;
}

void XMLCALL onEndCDATA(void* data) {
  static_cast<Reading*>(data)->inCDATA = false;
}

struct ExpatDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool XMLParser::parse(std::string_view document) {
  // Clearing the error first means a successful parse leaves no error from an earlier one.
  mError.reset();
  // The deleter frees the expat parser on every return and on the rethrow.
  std::unique_ptr<XML_ParserStruct, ExpatDeleter> expat(XML_ParserCreate(nullptr));
  if (!expat) {
    mError = XMLParseError{std::string(XMLParseError::kExpatDomain), XML_ERROR_NO_MEMORY,
                           "out of memory", 0, 0};
    if (iDelegate != nullptr) iDelegate->parseErrorOccurred(*this, *mError);
    return false;
  }
  Reading reading;
  reading.parser = this;
  reading.delegate = iDelegate;
  reading.expat = expat.get();
  XML_SetUserData(expat.get(), &reading);
  XML_SetElementHandler(expat.get(), &onStartElement, &onEndElement);
  XML_SetCharacterDataHandler(expat.get(), &onCharacters);
  XML_SetCdataSectionHandler(expat.get(), &onStartCDATA, &onEndCDATA);
  // No external entity handler is set, so external entities are skipped, and
  // parameter entities (the external DTD with them) are never read.
  XML_SetParamEntityParsing(expat.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // expat takes lengths as int: feed a large document in pieces.
  constexpr std::size_t kPiece = std::size_t(1) << 30;
  XML_Status status = XML_STATUS_OK;
  do {
    // Each piece is at most 2^30 bytes, which fits an int. A 3 GiB document goes in as three 1 GiB
    // pieces, the third marked final; an empty document makes one call of length 0 marked final.
    const std::size_t length = std::min(document.size(), kPiece);
    const bool last = length == document.size();
    status = XML_Parse(expat.get(), document.data(), static_cast<int>(length),
                       last ? XML_TRUE : XML_FALSE);
    document.remove_prefix(length);
  } while (status == XML_STATUS_OK && !document.empty());

  // A delegate exception takes precedence over expat's error: parseErrorOccurred is not called and
  // mError stays empty.
  if (reading.delegateException) std::rethrow_exception(reading.delegateException);
  if (status == XML_STATUS_OK) return true;
  const XML_Error code = XML_GetErrorCode(expat.get());
  const XML_LChar* text = XML_ErrorString(code);
  // XML_ErrorString can return null, so a fixed text stands in; line and column are where expat
  // stopped.
  mError =
      XMLParseError{std::string(XMLParseError::kExpatDomain), code, text ? text : "XML error",
                    XML_GetCurrentLineNumber(expat.get()), XML_GetCurrentColumnNumber(expat.get())};
  if (iDelegate != nullptr) iDelegate->parseErrorOccurred(*this, *mError);
  return false;
}

}  // namespace vn
