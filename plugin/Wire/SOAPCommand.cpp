#include "SOAPCommand.h"

#include <utility>

namespace {

constexpr std::string_view kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    "<SOAP-ENV:Envelope"
    " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body>";
constexpr std::string_view kEnvelopeEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
constexpr std::string_view kBodyStart = "<SOAP-ENV:Body>";
constexpr std::string_view kBodyEnd = "</SOAP-ENV:Body>";
constexpr std::string_view kPrefix = "SOAP-ENV:";
constexpr std::string_view kStringType = " xsi:type=\"xsd:string\">";

// Character data of a value: the markup characters become entities so that a
// value can never end its element early or open a new one.
void appendEscaped(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

// The next position of one character at or after a given offset, for offsets
// that never decrease. Remembering the last hit keeps the whole scan linear:
// without it, a reply such as ">>>>...<a b>" would be searched from the start
// once per character.
class NextOf {
 public:
  NextOf(std::string_view text, char c) : mText(text), mChar(c) {}
  std::size_t from(std::size_t offset) {
    if (mHit == std::string_view::npos || (mSearched && mHit >= offset)) return mHit;
    mHit = mText.find(mChar, offset);
    mSearched = true;
    return mHit;
  }

 private:
  std::string_view mText;
  char mChar;
  std::size_t mHit = 0;
  bool mSearched = false;
};

}  // namespace

void SOAPCommand::setCommandName(std::optional<std::string> name) {
  if (name == mCommandName) return;
  mCommandName = std::move(name);
}

void SOAPCommand::addParameter(std::shared_ptr<SoapParameter> parameter) {
  if (parameter) mParameters.push_back(std::move(parameter));
}

void SOAPCommand::addText(std::string name, std::optional<std::string> value) {
  mParameters.push_back(
      std::make_shared<SoapParameter>(std::move(name), std::move(value), SoapParameter::kText));
}

void SOAPCommand::addNumber(std::string name, std::int64_t value) {
  mParameters.push_back(std::make_shared<SoapParameter>(std::move(name), std::to_string(value),
                                                        SoapParameter::kNumber));
}

std::optional<std::string> SOAPCommand::getParameter(std::string_view name) const {
  for (const auto& parameter : mParameters) {
    if (parameter->name() && *parameter->name() == name) return parameter->value();
  }
  return std::nullopt;
}

std::string SOAPCommand::externalize() const {
  if (!mCommandName) throw SoapEncodingError("SOAP request without a method name");
  std::string text(kEnvelopeStart);
  text += '<';
  text += kPrefix;
  text += *mCommandName;
  text += '>';
  for (const auto& parameter : mParameters) {
    if (!parameter->name()) throw SoapEncodingError("SOAP parameter without a name");
    if (!parameter->value())
      throw SoapEncodingError("SOAP parameter '" + *parameter->name() + "' without a value");
    text += '<';
    text += *parameter->name();
    text += kStringType;
    appendEscaped(text, *parameter->value());
    text += "</";
    text += *parameter->name();
    text += '>';
  }
  text += "</";
  text += kPrefix;
  text += *mCommandName;
  text += '>';
  text += kEnvelopeEnd;
  return text;
}

bool SOAPCommand::internalize(const std::optional<std::string>& text) {
  if (!text) return false;
  std::string_view reply(*text);
  std::size_t start = reply.find(kBodyStart);
  if (start == std::string_view::npos) return false;
  std::size_t end = reply.find(kBodyEnd);
  if (end == std::string_view::npos) return false;
  start += kBodyStart.size();
  // An end tag in front of the start tag leaves no body to read.
  if (end < start) return false;
  std::string_view body = reply.substr(start, end - start);
  extractCommandName(body);
  extractParameters(body);
  return true;
}

bool SOAPCommand::extractCommandName(std::string_view body) {
  std::size_t prefix = body.find(kPrefix);
  if (prefix == std::string_view::npos) return false;
  std::size_t close = body.find('>');
  if (close == std::string_view::npos) return false;
  std::size_t nameStart = prefix + kPrefix.size();
  if (close < nameStart) return false;
  setCommandName(std::string(body.substr(nameStart, close - nameStart)));
  return true;
}

bool SOAPCommand::extractParameters(std::string_view body) {
  // Between the end of the method's start tag and the start of its end tag.
  std::size_t open = body.find('>');
  std::size_t close = body.rfind('<');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return false;
  std::string_view inner = body.substr(open + 1, close - open - 1);

  // `at` is where the unread inner text starts; each step moves it forward.
  NextOf nextLt(inner, '<');
  NextOf nextGt(inner, '>');
  NextOf nextSpace(inner, ' ');
  constexpr auto npos = std::string_view::npos;
  std::size_t at = 0;
  while (at < inner.size()) {
    std::size_t lt = nextLt.from(at);
    if (lt == npos) break;
    std::size_t nameStart = lt + 1;
    std::size_t space = nextSpace.from(at);
    if (space == npos || space < nameStart) break;  // text or white space before the tag
    std::size_t gt = nextGt.from(at);
    if (gt == npos) break;  // an unfinished tag
    if (space > gt) {
      // The first tag has no attributes (a plain element or an end tag): skip it.
      at = gt + 1;
      continue;
    }
    std::size_t valueStart = gt + 1;
    std::size_t valueEnd = nextLt.from(valueStart);
    if (valueEnd == npos) break;
    mParameters.push_back(std::make_shared<SoapParameter>(
        std::string(inner.substr(nameStart, space - nameStart)),
        std::string(inner.substr(valueStart, valueEnd - valueStart)), SoapParameter::kText));
    std::size_t after = nextGt.from(valueStart);  // normally the end of the end tag
    if (after == npos || after + 1 >= inner.size()) break;
    at = after + 1;
  }
  return true;
}
