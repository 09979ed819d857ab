/*
 * Implements the token cutting shared by both modes. load() cuts the whole text at once into node
 * objects. loadByStream() keeps the text, and read() and skip() then advance the byte offset
 * mConsumed into it instead of erasing what they consumed. Both modes begin after the first
 * declaration, found by afterDeclaration().
 */
#include "VNXmlParser.h"

namespace {

constexpr auto npos = std::string_view::npos;

// Cuts the next token from `text` at `*pos`; on success `*pos` moves past it.
std::optional<std::string_view> cutToken(std::string_view text, std::size_t* pos) {
  const std::size_t lt = text.find('<', *pos);
  if (lt == npos) return std::nullopt;
  // Example: for "ab<c>" from 0 the first cut returns "ab" with *pos at 2, the next returns "<c>"
  // with *pos at 5, and the third finds no "<" and returns none.
  const std::string_view prefix = text.substr(*pos, lt - *pos);
  if (!prefix.empty() && prefix.find("\r\t") == npos) {
    *pos = lt;
    return prefix;
  }
  const std::size_t gt = text.find('>', lt);
  if (gt == npos) return std::nullopt;
  *pos = gt + 1;
  return text.substr(lt, gt - lt + 1);
}

// Where reading starts: after the first declaration, or at the start.
std::string_view afterDeclaration(std::string_view document) {
  const std::size_t at = document.find(VNXmlParser::kDeclaration);
  return at == npos ? document : document.substr(at + VNXmlParser::kDeclaration.size());
}

}  // namespace

void VNXmlParser::reset() {
  mXmlNodeVector.clear();
  // emplace() makes the content an empty string, not none, so content() reports "" and read()
  // reaches cutToken.
  mContent.emplace();
  mConsumed = 0;
}

void VNXmlParser::load(std::string_view document) {
  reset();
  const std::string_view text = afterDeclaration(document);
  int fileEndTags = 0;
  std::size_t pos = 0;
  // The loop ends at the first text with no further "<" or with an unclosed tag; anything after
  // that point is ignored.
  while (const auto token = cutToken(text, &pos)) {
    auto node = std::make_shared<VNXmlNode>();
    node->load(*token);
    mXmlNodeVector.push_back(node);
    // The counter only grows for end tags named "file", because && stops before the increment
    // otherwise.
    if (node->type() == VNXmlNode::kEndTag && node->value() == "file" &&
        ++fileEndTags == kMaxFileEndTags)
      break;
  }
}

void VNXmlParser::loadByStream(std::string_view document) {
  reset();
  mContent = std::string(afterDeclaration(document));
}

std::shared_ptr<VNXmlNode> VNXmlParser::read() {
  if (!mContent) return nullptr;
  // Cutting on a copy means mConsumed moves only once a token has been cut and loaded.
  std::size_t pos = mConsumed;
  const auto token = cutToken(*mContent, &pos);
  if (!token) return nullptr;
  auto node = std::make_shared<VNXmlNode>();
  node->load(*token);
  mConsumed = pos;
  return node;
}

void VNXmlParser::skip(std::int32_t count) {
  if (!mContent) return;
  for (std::int32_t i = 0; i < count; ++i) {
    // cutToken writes the position only when it returns a token, so a failed cut consumes nothing.
    if (!cutToken(*mContent, &mConsumed)) return;
  }
}

std::optional<std::string> VNXmlParser::content() const {
  if (!mContent) return std::nullopt;
  // The kept string is never shortened; the unread tail is copied out from the offset.
  return mContent->substr(mConsumed);
}

void VNXmlParser::setContent(std::optional<std::string> content) {
  mContent = std::move(content);
  // Offsets into the old content mean nothing for the new one, so reading restarts at 0.
  mConsumed = 0;
}
