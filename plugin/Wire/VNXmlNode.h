#pragma once
// One token of the minimal XML reader (VNXmlParser): a start tag with its
// attributes, a run of text, or an end tag.
//
// load() fills the node from one token; it checks nothing and decodes
// nothing:
//  1. every run of two or more spaces becomes one space (tabs and line
//     breaks stay as they are);
//  2. a token containing "</" is an end tag (kEndTag): the value runs from
//     after the first "/" to the next ">" (without a ">" the value is left
//     as it was);
//  3. a token without "<" is text (kText): the value is the whole token;
//  4. anything else is a start tag (kStartTag):
//     - without "=" the value runs from after the first "<" to the next ">"
//       (or the end), so "<br/>" is named "br/";
//     - with "=" the value runs from after the first "<" to the first space
//       after it, and the attributes are read from that space to the next
//       ">": each name runs from after a space to the next "="; a value is
//       the text between the first two quotation marks after that "=" ("" when
//       there are fewer than two), except the last one (no "=" after it),
//       which runs from after the first quotation mark (if any) to the next
//       one (or the end); the next name starts at the first space after the
//       "=".
// So values must be in double quotation marks without spaces or "=" in
// them; single quotation marks are not recognised.
// Thread: one owner at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VNXmlNode {
 public:
  static constexpr std::int32_t kStartTag = 0;
  static constexpr std::int32_t kText = 1;
  static constexpr std::int32_t kEndTag = 2;

  // A start tag without a value or attributes.
  VNXmlNode() = default;

  void load(std::string_view token);

  std::int32_t type() const { return mType; }
  void setType(std::int32_t type) { mType = type; }
  // The element name for tags, the text for text nodes.
  const std::optional<std::string>& value() const { return mValue; }
  void setValue(std::optional<std::string> value) { mValue = std::move(value); }
  // The number of attribute names found.
  std::int32_t paraSize() const { return mParaSize; }
  void setParaSize(std::int32_t size) { mParaSize = size; }
  // Attribute names and values, in document order.
  const std::vector<std::string>& paraName() const { return mParaName; }
  void setParaName(std::vector<std::string> names) { mParaName = std::move(names); }
  const std::vector<std::string>& paraValue() const { return mParaValue; }
  void setParaValue(std::vector<std::string> values) { mParaValue = std::move(values); }

 private:
  void loadAttributes(std::string_view part);

  std::int32_t mType = kStartTag;
  std::optional<std::string> mValue;
  std::int32_t mParaSize = 0;
  std::vector<std::string> mParaName;
  std::vector<std::string> mParaValue;
};
