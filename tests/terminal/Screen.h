#pragma once
// What a user would see on a terminal: a small model of a screen that takes
// the toolkit's output (text, carriage return, line feed, cursor up and down,
// erase to the end of the line or screen) and keeps the rows. Styles are
// ignored; rows grow without limit (no scrolling). A character written past
// the last column goes to the start of the next row, as a terminal wraps.

#include <string>
#include <string_view>
#include <vector>

namespace vn::test {

class Screen {
 public:
  explicit Screen(std::size_t columns) : mColumns(columns) {}

  void feed(std::string_view bytes);

  // The rows, trailing spaces dropped.
  std::vector<std::string> lines() const;
  // The rows joined by "\n".
  std::string text() const;
  bool shows(std::string_view text) const { return this->text().find(text) != std::string::npos; }
  // The first row that contains `text`, or -1.
  int rowOf(std::string_view text) const;

 private:
  void escape(std::string_view parameters, char final);
  void put(std::string character);
  std::vector<std::string>& row();

  std::size_t mColumns;
  std::vector<std::vector<std::string>> mRows{1};  // one UTF-8 character per cell
  std::size_t mRow = 0;
  std::size_t mColumn = 0;
  std::string mPending;  // an escape sequence or character cut between two feeds
};

}  // namespace vn::test
