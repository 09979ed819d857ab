#pragma once
// Measuring and fitting UTF-8 text for a terminal of a given width. A column
// is one code point; escape sequences (styles) take none. Characters that a
// terminal shows two columns wide are counted as one, so a line of them may
// come out wider than asked: rare in these texts, and only the look suffers.
// Plain functions on values.

#include <string>
#include <string_view>
#include <vector>

namespace vn::terminal {

// Styles of the toolkit's output (select graphic rendition sequences).
namespace style {
inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kDim = "\x1b[2m";
inline constexpr std::string_view kReverse = "\x1b[7m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kReset = "\x1b[0m";
}  // namespace style

// `text` between `style` and a reset.
std::string styled(std::string_view style, std::string_view text);

// Columns `text` takes.
std::size_t columnsOf(std::string_view text);

// `text` cut to at most `width` columns, ending in "…" when cut. Styles are
// kept and reset at the end.
std::string fitToWidth(std::string_view text, std::size_t width);

// `text` padded with spaces to at least `width` columns.
std::string padToWidth(std::string_view text, std::size_t width);

// `text` without its last code point.
std::string withoutLastCharacter(std::string_view text);

// `text` broken into lines of at most `width` columns at spaces (a word
// longer than a line is cut). Line breaks in `text` are kept. No styles.
std::vector<std::string> wrapText(std::string_view text, std::size_t width);

// A boxed alert at most `width` columns wide: the title, the message wrapped,
// and the button in brackets at the right.
std::vector<std::string> alertBox(std::string_view title, std::string_view message,
                                  std::string_view button, std::size_t width);

}  // namespace vn::terminal
