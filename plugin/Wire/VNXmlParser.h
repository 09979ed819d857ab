#pragma once
// A minimal XML reader for small, flat documents: it cuts a text into a flat
// list of tokens (start tags with attributes, text runs, end tags), each held
// by a VNXmlNode. It builds no tree, resolves no entities and checks nothing.
//
// Cutting the next token from a text:
//  1. without a "<" there is no further token (text after the last tag is
//     never returned);
//  2. the text before the "<", when it is not empty and does not contain a
//     carriage return followed by a tab ("\r\t"), is the token (text);
//  3. otherwise that text is dropped and the token runs from the "<" through
//     the next ">" (a tag); without a ">" there is no further token.
// Cutting runs in time linear in the length of the text.
//
// Either load() a whole document into xmlNodes(), or loadByStream() it and
// take tokens one at a time with read() and skip().
// Thread: one owner at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VNXmlNode.h"

class VNXmlParser {
 public:
  // The declaration that load() and loadByStream() drop, exactly as written.
  static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
  // load() stops after this many end tags named "file".
  static constexpr int kMaxFileEndTags = 500;

  // No nodes, no content.
  VNXmlParser() = default;

  // No nodes, content "".
  void reset();

  // reset(), then every token of `document` into xmlNodes(), starting after
  // the first kDeclaration when the document holds one, and stopping after
  // the kMaxFileEndTags-th end tag named "file".
  void load(std::string_view document);
  // reset(), then keeps `document` (after the first kDeclaration, if any) as
  // the content for read() and skip().
  void loadByStream(std::string_view document);

  // The next token of the content as a new node, removed from the content;
  // null when no token can be cut (the content is then unchanged).
  std::shared_ptr<VNXmlNode> read();
  // Removes up to `count` tokens from the content without building nodes;
  // stops early when no further token can be cut.
  void skip(std::int32_t count);

  // The text not yet consumed by read() or skip(); none before any load or
  // reset.
  std::optional<std::string> content() const;
  void setContent(std::optional<std::string> content);

  // The nodes of the last load(), in document order.
  const std::vector<std::shared_ptr<VNXmlNode>>& xmlNodes() const { return mXmlNodeVector; }

 private:
  std::optional<std::string> mContent;
  std::size_t mConsumed = 0;  // bytes of mContent already read or skipped
  std::vector<std::shared_ptr<VNXmlNode>> mXmlNodeVector;
};
