/*
 * Sends each line to syslog and, when a capture is installed, also to the innermost capture. A
 * mutex guards the one-time openlog, the capture chain and each capture's lines.
 */
#include "log/PlatformLog.h"

#include <syslog.h>

#include <mutex>

namespace vn {
namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

PlatformLog::Capture*& innermostCapture() {
  static PlatformLog::Capture* capture = nullptr;
  return capture;
}

}  // namespace

void PlatformLog::write(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::string text(line);
  std::lock_guard lock(logMutex());
  static const bool opened = [] {
    openlog("VistunoExporter", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  syslog(LOG_NOTICE, "%s", text.c_str());
  if (Capture* capture = innermostCapture()) capture->mLines.push_back(std::move(text));
}

PlatformLog::Capture::Capture() {
  std::lock_guard lock(logMutex());
  // Each capture remembers the one it hides, and its destructor restores it, so captures must end
  // in the reverse order of their creation.
  mOuter = innermostCapture();
  innermostCapture() = this;
}

PlatformLog::Capture::~Capture() {
  std::lock_guard lock(logMutex());
  innermostCapture() = mOuter;
}

std::vector<std::string> PlatformLog::Capture::lines() const {
  std::lock_guard lock(logMutex());
  return mLines;
}

bool PlatformLog::Capture::contains(std::string_view fragment) const {
  std::lock_guard lock(logMutex());
  for (const auto& line : mLines)
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace vn
