/*
 * Keeps the plug-in's error log in static state only. InitErrorReporting writes a header into a
 * fresh file and turns reporting on. Each ReportError overload builds one line and passes it to
 * WriteStringToErrorFile, which has OpenErrorLogFile find or create the file and record its path,
 * then appends through a short-lived std::FILE. Every path catches all exceptions, so a failing
 * log never reaches the caller.
 */
#include "ReportError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cf_String.h"
#include "dates/DateFormat.h"
#include "files/UserDirectories.h"

namespace {

constexpr const char* kOwnSourceName = "Source/Diagnostics/ReportError";

// Short date and short time of now, in the user's locale or ICU's default.
std::optional<std::string> now(bool userLocale) {
  using vn::DateFormat;
  // The clock is read once, and kShort for both styles gives date and time together; a formatter
  // that returns none makes the whole result none.
  auto when = DateFormat::Clock::now();
  auto date =
      userLocale
          ? DateFormat::formatForUser(when, DateFormat::Style::kShort, DateFormat::Style::kShort)
          : DateFormat::formatDefault(when, DateFormat::Style::kShort, DateFormat::Style::kShort);
  if (!date) return std::nullopt;
  return cf_String::GetStdString(date);
}

}  // namespace

bool CReportError::s_bErrorReportingEnabled = false;
bool CReportError::s_bErrorFilepathInitialized = false;
char CReportError::s_strErrorFilepath[2048] = {};
const char* const CReportError::s_szDefaultLogFilename = "KXErrorLog.txt";

void CReportError::InitErrorReporting() {
  try {
    if (s_bErrorReportingEnabled) return;
    // Without a date the header is still written as "Error log file opened: " and the two CR LF
    // pairs; true asks for the file to be deleted and made anew.
    std::string header = "Error log file opened: " + now(true).value_or(std::string()) + "\r\n\r\n";
    WriteStringToErrorFile(header.c_str(), true);
  } catch (...) {
  }
  // This is set after the try block, so reporting is on even when the header write threw or
  // failed; each later line tries again to find the file.
  s_bErrorReportingEnabled = true;
}

void CReportError::TerminateErrorReporting() {
  s_bErrorReportingEnabled = false;
}

bool CReportError::ErrorReportingIsOn() {
  return s_bErrorReportingEnabled;
}

const char* CReportError::GetErrorFilepath() {
  return s_bErrorFilepathInitialized ? s_strErrorFilepath : nullptr;
}

void CReportError::ReportError(const char* text) {
  try {
    if (!s_bErrorReportingEnabled || text == nullptr) return;
    std::string line = std::string(text) + "\r\n";
    WriteStringToErrorFile(line.c_str(), false);
  } catch (...) {
  }
}

void CReportError::ReportError(const char* /*message*/, const char* file, std::int32_t line) {
  try {
    if (!s_bErrorReportingEnabled) return;
    auto date = now(false);
    // No date means no entry: the line is dropped rather than written without its time.
    if (!date) return;
    std::string entry = *date + " : " + (file != nullptr ? file : kOwnSourceName) + ", Line " +
                        std::to_string(line);
    ReportError(entry.c_str());
  } catch (...) {
  }
}

void CReportError::ReportError(const char* file, std::int32_t line, std::uint32_t errorNumber) {
  if (!s_bErrorReportingEnabled) return;
  char message[256] = {};
  std::snprintf(message, sizeof message, "Error number = %ld", static_cast<long>(errorNumber));
  ReportError(message, file, line);
}

void CReportError::ReportError(const char* file, std::int32_t line) {
  ReportError(nullptr, file, line);
}

void CReportError::TraceError(const char* /*format*/, ...) {}

void CReportError::WriteStringToErrorFile(const char* text, bool createNew) {
  try {
    if (text == nullptr) return;
    if (!OpenErrorLogFile(createNew) || !s_bErrorFilepathInitialized) return;
    // Mode "ab" appends, so each line goes to the end even if another process wrote in the
    // meantime; the file is closed right after.
    std::FILE* file = std::fopen(s_strErrorFilepath, "abe");
    if (file == nullptr) return;
    std::fwrite(text, 1, std::strlen(text), file);
    std::fclose(file);
  } catch (...) {
  }
}

bool CReportError::OpenErrorLogFile(bool createNew) {
  try {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = vn::UserDirectories::documentsDirectory(error);
    if (error) return false;
    fs::path path = folder / s_szDefaultLogFilename;

    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (createNew) {
      // Delete and create rather than truncate: a link of that name is
      // replaced by a plain file instead of emptying what it points to.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
      // O_EXCL makes the open fail if a file of that name appeared again after the unlink, so the
      // header goes only into a file this call created.
      flags |= O_EXCL;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return false;
    ::close(fd);

    // A path of 2048 bytes or more, or one holding a NUL, clears the flag, so GetErrorFilepath
    // then returns nullptr.
    s_bErrorFilepathInitialized = cf_String::GetFileSystemRepresentation(
        path.native(), s_strErrorFilepath, sizeof s_strErrorFilepath);
    return s_bErrorFilepathInitialized;
  } catch (...) {
    return false;
  }
}
