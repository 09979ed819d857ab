#include "VNXmlNode.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr auto npos = std::string_view::npos;

// Runs of two or more spaces as one space.
std::string collapseSpaces(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (char c : token) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// The positions of one character in a text, for finding the next one at or
// after any position in logarithmic time: the attribute loop looks ahead
// from ever new places and must not rescan the rest of the tag each time.
class Positions {
 public:
  Positions(std::string_view text, char c) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == c) mAt.push_back(i);
  }
  std::size_t next(std::size_t from) const {
    auto it = std::lower_bound(mAt.begin(), mAt.end(), from);
    return it == mAt.end() ? npos : *it;
  }

 private:
  std::vector<std::size_t> mAt;
};

}  // namespace

void VNXmlNode::load(std::string_view token) {
  const std::string text = collapseSpaces(token);
  const std::string_view t = text;
  if (t.find("</") != npos) {
    mType = kEndTag;
    const std::size_t slash = t.find('/');
    const std::size_t gt = t.find('>', slash + 1);
    if (gt != npos) mValue = std::string(t.substr(slash + 1, gt - slash - 1));
    return;
  }
  const std::size_t lt = t.find('<');
  if (lt == npos) {
    mType = kText;
    mValue = text;
    return;
  }
  mType = kStartTag;
  mParaSize = 0;
  mParaName.clear();
  mParaValue.clear();
  const std::size_t space = t.find('=') == npos ? npos : t.find(' ', lt + 1);
  if (space == npos) {
    const std::size_t gt = t.find('>', lt + 1);
    mValue = std::string(t.substr(lt + 1, gt == npos ? npos : gt - lt - 1));
    return;
  }
  mValue = std::string(t.substr(lt + 1, space - lt - 1));
  const std::size_t gt = t.find('>', space);
  loadAttributes(t.substr(space, gt == npos ? npos : gt - space));
}

// `part` starts with the space before the first name.
void VNXmlNode::loadAttributes(std::string_view part) {
  const Positions equals(part, '='), quotes(part, '"'), spaces(part, ' ');
  std::size_t start = 0;  // the space before the next name
  for (std::size_t eq = equals.next(start); eq != npos; eq = equals.next(start)) {
    mParaName.emplace_back(part.substr(start + 1, eq - start - 1));
    if (mParaSize < INT32_MAX) ++mParaSize;
    const std::size_t rest = eq + 1;
    if (equals.next(rest) == npos) {
      // The last attribute: from after the first quotation mark, if any, to
      // the next one or the end.
      const std::size_t open = quotes.next(rest);
      const std::size_t from = open == npos ? rest : open + 1;
      const std::size_t close = quotes.next(from);
      mParaValue.emplace_back(part.substr(from, close == npos ? npos : close - from));
      return;
    }
    const std::size_t open = quotes.next(rest);
    const std::size_t close = open == npos ? npos : quotes.next(open + 1);
    if (close == npos) {
      mParaValue.emplace_back();
    } else {
      mParaValue.emplace_back(part.substr(open + 1, close - open - 1));
    }
    start = spaces.next(rest);
    if (start == npos) return;
  }
}
