#pragma once
// The platform log: diagnostic lines for developers, never shown to the user.
//
// Lines go to the system log (syslog, ident "VistunoExporter"); nothing is
// written to the user's terminal. Tests install a capture to read the lines.
// Thread: any; the capture list is guarded so a host thread may log too.

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace vn {

class PlatformLog {
 public:
  // Writes one line (a trailing newline is dropped).
  static void write(std::string_view line);

  template <typename... Args>
  static void format(fmt::format_string<Args...> pattern, Args&&... args) {
    write(fmt::format(pattern, std::forward<Args>(args)...));
  }

  // While a Capture lives, every line is also kept in it (and still goes to
  // syslog). Captures nest; the innermost one receives the lines.
  class Capture {
   public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

   private:
    friend class PlatformLog;
    Capture* mOuter;
    std::vector<std::string> mLines;
  };
};

}  // namespace vn
