#pragma once
// The plug-in's error log: one plain-text line per failure that the plug-in's
// own code catches, appended to "KXErrorLog.txt" in the user's Documents
// folder (see vn::UserDirectories::documentsDirectory), lines ended by CR LF.
//
//   Error log file opened: <short date>, <short time>\r\n\r\n      (header)
//   <short date>, <short time> : SOAP/VNSoapClient, Line 412\r\n   (entry)
//
// Reporting is off until InitErrorReporting() and after
// TerminateErrorReporting(); while it is off every report is discarded and no
// file is touched. The file is opened, appended to and closed for every line,
// so other processes see each entry at once.
//
// The convention that feeds it: a method guards its body; where it detects a
// failure it throws its own source line as std::int32_t; the handler calls
// ReportError(file, line) with the method's source path
// ("Source/VNExportImageController"), and a catch-all calls
// ReportError(file, handlerLine, 0).
//
// All members are static; no operation lets an exception or error escape.
// Thread: the plug-in's one thread; the static state is not locked.

#include <cstdint>

class CReportError {
 public:
  CReportError() = default;
  ~CReportError() = default;

  // Replaces any earlier log file by one holding the header (date and time in
  // the user's locale) and switches reporting on. Does nothing when reporting
  // is already on. Reporting is on afterwards even when the file could not be
  // written.
  static void InitErrorReporting();
  // Switches reporting off.
  static void TerminateErrorReporting();
  static bool ErrorReportingIsOn();

  // The log file's full path once a write has found it, else nullptr. The
  // pointer stays valid for the life of the process; its text changes when a
  // later write finds the file elsewhere.
  static const char* GetErrorFilepath();

  // Appends `text` and CR LF when reporting is on and `text` is not null.
  static void ReportError(const char* text);
  // Appends the entry "<date> : <file>, Line <line>" (date and time in ICU's
  // default locale). A null `file` names this facility,
  // "Source/Diagnostics/ReportError". The message is not part of the entry.
  static void ReportError(const char* message, const char* file, std::int32_t line);
  // The entry for `file` and `line`; the message is "Error number = <n>".
  static void ReportError(const char* file, std::int32_t line, std::uint32_t errorNumber);
  // The entry for `file` and `line`, without a message.
  static void ReportError(const char* file, std::int32_t line);

  // Runs `body`, the guarded body of a method of the plug-in. A failure the
  // body detects is thrown as its error-log line (a named std::int32_t
  // constant) and reported under `file`; anything else thrown is reported
  // with `otherLine` and error number 0. Nothing escapes. Returns true when
  // the body ran to its end.
  template <typename Body>
  static bool RunGuarded(const char* file, std::int32_t otherLine, Body&& body) noexcept {
    try {
      body();
      return true;
    } catch (std::int32_t line) {
      ReportError(file, line);
    } catch (...) {
      ReportError(file, otherLine, 0);
    }
    return false;
  }

  // Declared for formatted trace lines; writes nothing.
  static void TraceError(const char* format, ...);

  // Finds the log file (and the Documents folder), creating it when missing;
  // with `createNew` an existing file is deleted and created anew, empty.
  // Then appends the bytes of `text`. Stops silently on a null text or any
  // failure.
  static void WriteStringToErrorFile(const char* text, bool createNew);
  // Finds or creates the log file as above and records its path for
  // GetErrorFilepath(). False when the Documents folder is unusable, the
  // file cannot be created, or the path is longer than 2047 bytes.
  static bool OpenErrorLogFile(bool createNew);

 private:
  static bool s_bErrorReportingEnabled;
  static bool s_bErrorFilepathInitialized;
  static char s_strErrorFilepath[2048];
  static const char* const s_szDefaultLogFilename;
};
