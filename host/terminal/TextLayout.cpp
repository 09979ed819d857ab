/*
 * Measures and shapes terminal text by cutting it into pieces, each a whole CSI escape sequence or
 * one UTF-8 code point, and counting every piece that is not an escape as one column. Fitting,
 * padding and wrapping rest on that count, and so does alertBox, which wraps the title and message
 * and frames them with box-drawing characters.
 */
#include "terminal/TextLayout.h"

#include <algorithm>

namespace vn::terminal {
namespace {

constexpr std::string_view kEllipsis = "…";

// Length of the piece at the start of `text`: a whole escape sequence
// (ESC [ parameters final byte) or one UTF-8 code point. An invalid byte is a
// piece of its own.
std::size_t pieceLength(std::string_view text) {
  // Expects non-empty text; every caller passes a position still inside the text.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  if (lead == 0x1b && text.size() > 1 && text[1] == '[') {
    length = 2;
    while (length < text.size()) {
      const auto c = static_cast<unsigned char>(text[length++]);
      // A final byte in 0x40–0x7E ends the sequence; an unterminated one runs to the end of the
      // text.
      if (c >= 0x40 && c <= 0x7e) break;
    }
    return length;
  }
  if ((lead & 0xE0) == 0xC0)
    length = 2;
  else if ((lead & 0xF0) == 0xE0)
    length = 3;
  else if ((lead & 0xF8) == 0xF0)
    length = 4;
  // A multi-byte lead cut off at the end is clipped to what remains; continuation bytes are not
  // checked.
  return std::min(length, text.size());
}

bool isEscape(std::string_view piece) {
  return piece.size() > 1 && piece[0] == '\x1b';
}

}  // namespace

std::string styled(std::string_view style, std::string_view text) {
  std::string result(style);
  result += text;
  result += style::kReset;
  return result;
}

std::size_t columnsOf(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = pieceLength(text.substr(at));
    if (!isEscape(text.substr(at, length))) ++columns;
    at += length;
  }
  return columns;
}

std::string fitToWidth(std::string_view text, std::size_t width) {
  if (columnsOf(text) <= width) return std::string(text);
  std::string result;
  bool hasStyle = false;
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view piece = text.substr(at, pieceLength(text.substr(at)));
    at += piece.size();
    if (isEscape(piece)) {
      result += piece;
      hasStyle = true;
    } else if (columns + 1 < width) {
      result += piece;
      ++columns;
    }
  }
  // Width 0 gives only the escape sequences, plus a reset if there were any.
  if (width > 0) result += kEllipsis;
  if (hasStyle) result += style::kReset;
  return result;
}

std::string padToWidth(std::string_view text, std::size_t width) {
  std::string result(text);
  const std::size_t columns = columnsOf(text);
  if (columns < width) result.append(width - columns, ' ');
  return result;
}

std::string withoutLastCharacter(std::string_view text) {
  std::size_t end = text.size();
  // Step back over continuation bytes to the lead byte of the last code point.
  while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
  if (end > 0) --end;
  return std::string(text.substr(0, end));
}

std::vector<std::string> wrapText(std::string_view text, std::size_t width) {
  // Width 0 is treated as 1, so the cutting loop always moves forward.
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t newline = text.find('\n', start);
    std::string_view paragraph = text.substr(start, newline - start);
    std::string line;
    std::size_t lineColumns = 0;
    auto flush = [&] {
      lines.push_back(std::move(line));
      line.clear();
      lineColumns = 0;
    };
    std::size_t at = 0;
    while (at < paragraph.size()) {
      const std::size_t space = paragraph.find(' ', at);
      std::string_view word =
          paragraph.substr(at, space == std::string_view::npos ? space : space - at);
      at = space == std::string_view::npos ? paragraph.size() : space + 1;
      // Runs of spaces give empty words, which are dropped, so they collapse to one space.
      if (word.empty()) continue;
      std::size_t wordColumns = columnsOf(word);
      if (lineColumns > 0 && lineColumns + 1 + wordColumns > width) flush();
      while (wordColumns > width) {  // a word longer than a line is cut
        std::size_t cut = 0;
        // Example: width 3 and the word "abcdefg" give the lines "abc" and "def", and "g" starts
        // the next line.
        for (std::size_t columns = 0; columns < width; ++columns)
          cut += pieceLength(word.substr(cut));
        if (lineColumns > 0) flush();
        line = word.substr(0, cut);
        flush();
        word = word.substr(cut);
        wordColumns -= width;
      }
      if (word.empty()) continue;
      if (lineColumns > 0) {
        line += ' ';
        ++lineColumns;
      }
      line += word;
      lineColumns += wordColumns;
    }
    // Each paragraph ends with a flush, so an empty paragraph gives an empty line: "a\n\nb" gives
    // three lines.
    flush();
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return lines;
}

std::vector<std::string> alertBox(std::string_view title, std::string_view message,
                                  std::string_view button, std::size_t width) {
  // "│ " text " │": four columns of frame around the text.
  const std::string buttonText = "[ " + std::string(button) + " ]";
  // Widths below 24 are raised to 24, so inner is at least 20 before it shrinks.
  std::size_t inner = std::max<std::size_t>(width, 24) - 4;
  std::vector<std::string> body = wrapText(title, inner);
  body.emplace_back();
  for (std::string& line : wrapText(message, inner)) body.push_back(std::move(line));
  body.emplace_back();
  // Narrow boxes for short texts: as wide as the longest line needs.
  std::size_t used = columnsOf(buttonText);
  for (const std::string& line : body) used = std::max(used, columnsOf(line));
  // Example: width 72 gives inner 68; the title "Error", a 30-column message and the button "[ OK
  // ]" shrink it to 30, and the rule is 32 dashes.
  inner = std::min(inner, used);

  std::string rule;
  for (std::size_t i = 0; i < inner + 2; ++i) rule += "─";
  std::vector<std::string> box{"┌" + rule + "┐"};
  for (std::size_t i = 0; i < body.size(); ++i) {
    std::string text = padToWidth(fitToWidth(body[i], inner), inner);
    if (i == 0) text = styled(style::kBold, text);
    box.push_back("│ " + text + " │");
  }
  // The button is right-aligned by padding on its left; min keeps the subtraction from wrapping
  // when the button is wider than the box.
  box.push_back("│ " + padToWidth("", inner - std::min(inner, columnsOf(buttonText))) +
                fitToWidth(buttonText, inner) + " │");
  box.push_back("└" + rule + "┘");
  return box;
}

}  // namespace vn::terminal
