/*
 * Turns the toolkit's bytes into rows of cells under a cursor (mRow, mColumn). feed() splits the
 * input into escape sequences, control characters and UTF-8 characters. put() writes one character
 * per cell and wraps at mColumns, while escape() moves the cursor or erases. A sequence or
 * character cut off at the end of a feed is kept in mPending and put in front of the next feed.
 * lines(), text() and rowOf() only read the rows.
 */
#include "Screen.h"

#include <algorithm>
#include <string>

namespace vn::test {

void Screen::feed(std::string_view bytes) {
  std::string data = std::move(mPending) + std::string(bytes);
  mPending.clear();
  std::size_t at = 0;
  while (at < data.size()) {
    const auto c = static_cast<unsigned char>(data[at]);
    if (c == 0x1b) {
      // The parameters start after ESC and the byte that follows it, and end at the first byte in
      // 0x40..0x7e: "\x1b[2K" gives "2" and 'K', "\x1bOA" gives "" and 'A'. An unfinished sequence
      // waits for the next feed.
      std::size_t end = at + 2;
      while (end < data.size() && !(data[end] >= 0x40 && data[end] <= 0x7e)) ++end;
      if (at + 1 >= data.size() || end >= data.size()) {
        mPending = data.substr(at);
        return;
      }
      escape(std::string_view(data).substr(at + 2, end - at - 2), data[end]);
      at = end + 1;
    } else if (c == '\r') {
      mColumn = 0;
      ++at;
    } else if (c == '\n') {
      ++mRow;
      ++at;
    } else if (c < 0x20) {
      ++at;  // bell and the like
    } else {
      // The lead byte gives the character's length: 0xC3 gives 2 bytes, 0xE2 gives 3.
      const std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
      if (at + length > data.size()) {
        mPending = data.substr(at);
        return;
      }
      put(data.substr(at, length));
      at += length;
    }
  }
}

void Screen::escape(std::string_view parameters, char final) {
  if (!parameters.empty() && parameters[0] == '?') return;  // cursor shown or hidden
  // Empty parameters count as 0, and each move is at least 1, so "\x1b[A" goes up one row. Moving
  // up or left stops at 0.
  const std::size_t n = parameters.empty() ? 0 : std::stoul(std::string(parameters));
  switch (final) {
    case 'A':
      mRow -= std::min(mRow, std::max<std::size_t>(n, 1));
      break;
    case 'B':
      mRow += std::max<std::size_t>(n, 1);
      break;
    case 'C':
      mColumn += std::max<std::size_t>(n, 1);
      break;
    case 'D':
      mColumn -= std::min(mColumn, std::max<std::size_t>(n, 1));
      break;
    case 'K':
      // 'K' erases from the cursor to the end of the row; 'J' also drops every row below.
      if (row().size() > mColumn) row().resize(mColumn);
      break;
    case 'J':
      if (row().size() > mColumn) row().resize(mColumn);
      if (mRows.size() > mRow + 1) mRows.resize(mRow + 1);
      break;
    default:
      break;  // styles
  }
}

void Screen::put(std::string character) {
  // The wrap comes before the next character is written: in 40 columns the 41st character starts
  // the next row.
  if (mColumn >= mColumns) {
    ++mRow;
    mColumn = 0;
  }
  auto& cells = row();
  if (cells.size() <= mColumn) cells.resize(mColumn + 1, " ");
  cells[mColumn++] = std::move(character);
}

std::vector<std::string>& Screen::row() {
  if (mRows.size() <= mRow) mRows.resize(mRow + 1);
  return mRows[mRow];
}

std::vector<std::string> Screen::lines() const {
  std::vector<std::string> lines;
  for (const auto& cells : mRows) {
    std::string line;
    for (const auto& cell : cells) line += cell;
    // On an all-space row, npos + 1 wraps to 0 and the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string Screen::text() const {
  std::string text;
  for (const auto& line : lines()) text += line + "\n";
  return text;
}

int Screen::rowOf(std::string_view text) const {
  const auto rows = lines();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace vn::test
