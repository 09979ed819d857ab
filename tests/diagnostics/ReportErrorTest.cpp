// The error log: when it writes, what a line looks like, and that its
// failures stay inside.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "ReportError.h"
#include "TestEnvironment.h"

namespace fs = std::filesystem;
using vn::test::readFile;

namespace {

constexpr char kHeaderStart[] = "Error log file opened: ";

// Points the Documents folder at a scratch home of this test, with reporting
// off at the start and again at the end.
class ReportErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CReportError::TerminateErrorReporting();
    fs::create_directories(mHome);
    vn::test::useHome(mEnvironment, mHome);
  }
  void TearDown() override { CReportError::TerminateErrorReporting(); }

  fs::path logPath() const { return mHome / "Documents" / "KXErrorLog.txt"; }

  vn::test::ScopedEnvironment mEnvironment;
  vn::test::ScratchFolder mScratch;
  const fs::path mHome = mScratch / "home";
};

TEST_F(ReportErrorTest, NothingIsWrittenOrCreatedBeforeInit) {
  EXPECT_FALSE(CReportError::ErrorReportingIsOn());
  CReportError::ReportError("free text");
  CReportError::ReportError("message", "SOAP/VNSoapClient", 10);
  CReportError::ReportError("SOAP/VNSoapClient", 11, 5u);
  CReportError::ReportError("SOAP/VNSoapClient", 12);
  CReportError::WriteStringToErrorFile(nullptr, true);
  EXPECT_FALSE(fs::exists(mHome / "Documents"));
}

TEST_F(ReportErrorTest, HeaderThenOneEntryPerReport) {
  CReportError::InitErrorReporting();
  ASSERT_TRUE(CReportError::ErrorReportingIsOn());
  ASSERT_NE(CReportError::GetErrorFilepath(), nullptr);
  EXPECT_EQ(fs::path(CReportError::GetErrorFilepath()), logPath());

  std::string header = readFile(logPath());
  EXPECT_TRUE(std::regex_match(header, std::regex("Error log file opened: [^\r\n]+\r\n\r\n")))
      << header;

  CReportError::ReportError("SOAP/VNSoapClient", 3192);
  std::string all = readFile(logPath());
  ASSERT_EQ(all.substr(0, header.size()), header);
  std::string entry = all.substr(header.size());
  EXPECT_TRUE(std::regex_match(entry, std::regex("[^\r\n]+ : SOAP/VNSoapClient, Line 3192\r\n")))
      << entry;
}

// Every form ends in the same entry shape; a null file names the log itself.
TEST_F(ReportErrorTest, EachFormWritesItsEntry) {
  struct Form {
    const char* name;
    std::function<void()> report;
    std::string lineEnd;  // what the entry ends with
    bool dated;           // whether "<date> : " precedes it
  };
  const Form forms[] = {
      {"file and line", [] { CReportError::ReportError("Source/VNExportController", 7); },
       "Source/VNExportController, Line 7\r\n", true},
      {"null file", [] { CReportError::ReportError(nullptr, 3192); },
       "Source/Diagnostics/ReportError, Line 3192\r\n", true},
      {"error number", [] { CReportError::ReportError("SOAP/VNSoapClient", -5, 0u); },
       "SOAP/VNSoapClient, Line -5\r\n", true},
      {"message", [] { CReportError::ReportError("anything", "Media/CMediaItem", 12); },
       "Media/CMediaItem, Line 12\r\n", true},
      {"complete text", [] { CReportError::ReportError("as given"); }, "as given\r\n", false},
      {"null text", [] { CReportError::ReportError(static_cast<const char*>(nullptr)); }, "",
       false},
  };
  CReportError::InitErrorReporting();
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::string before = readFile(logPath());
    form.report();
    std::string added = readFile(logPath()).substr(before.size());
    if (form.dated) {
      const std::string separator = " : ";
      ASSERT_GT(added.size(), form.lineEnd.size() + separator.size());
      EXPECT_EQ(added.substr(added.size() - form.lineEnd.size()), form.lineEnd);
      EXPECT_EQ(added.substr(added.size() - form.lineEnd.size() - separator.size(), 3), separator);
      EXPECT_EQ(added.find('\n'), added.size() - 1) << "one line: " << added;
    } else {
      EXPECT_EQ(added, form.lineEnd);
    }
  }
}

TEST_F(ReportErrorTest, InitReplacesAnEarlierFileOnceOnly) {
  fs::create_directories(logPath().parent_path());
  std::ofstream(logPath()) << "an earlier run\r\n";

  CReportError::InitErrorReporting();
  std::string header = readFile(logPath());
  EXPECT_EQ(header.rfind(kHeaderStart, 0), 0u) << header;
  EXPECT_EQ(header.find("an earlier run"), std::string::npos);

  CReportError::ReportError("SOAP/VNSoapClient", 1);
  std::string withEntry = readFile(logPath());
  CReportError::InitErrorReporting();  // already on: nothing happens
  EXPECT_EQ(readFile(logPath()), withEntry);
}

TEST_F(ReportErrorTest, TerminateDiscardsUntilTheNextInit) {
  CReportError::InitErrorReporting();
  CReportError::ReportError("SOAP/VNSoapClient", 1);
  std::string before = readFile(logPath());

  CReportError::TerminateErrorReporting();
  EXPECT_FALSE(CReportError::ErrorReportingIsOn());
  CReportError::ReportError("SOAP/VNSoapClient", 2);
  CReportError::ReportError("free text");
  EXPECT_EQ(readFile(logPath()), before);

  CReportError::InitErrorReporting();  // a new file with only the header
  std::string fresh = readFile(logPath());
  EXPECT_EQ(fresh.rfind(kHeaderStart, 0), 0u);
  EXPECT_EQ(fresh.find(", Line "), std::string::npos);
}

// A log file name that is a link is replaced by a plain file: what the link
// points to is never emptied.
TEST_F(ReportErrorTest, InitDoesNotEmptyTheTargetOfALink) {
  fs::path other = mHome / "precious.txt";
  std::ofstream(other) << "keep me";
  fs::create_directories(logPath().parent_path());
  fs::create_symlink(other, logPath());

  CReportError::InitErrorReporting();
  EXPECT_EQ(readFile(other), "keep me");
  EXPECT_FALSE(fs::is_symlink(logPath()));
  EXPECT_EQ(readFile(logPath()).rfind(kHeaderStart, 0), 0u);
}

// A home that is a plain file leaves no usable Documents folder: reports
// vanish without an exception, and reporting still counts as on.
TEST_F(ReportErrorTest, UnusableDocumentsFolderFailsSilently) {
  fs::path notAFolder = mHome / "file";
  std::ofstream(notAFolder) << "x";
  mEnvironment.set("HOME", notAFolder.string());

  EXPECT_NO_THROW(CReportError::InitErrorReporting());
  EXPECT_TRUE(CReportError::ErrorReportingIsOn());
  EXPECT_NO_THROW(CReportError::ReportError("SOAP/VNSoapClient", 3192));
  EXPECT_NO_THROW(CReportError::ReportError(nullptr, 1, 0u));
  EXPECT_EQ(readFile(notAFolder), "x");
  EXPECT_FALSE(CReportError::OpenErrorLogFile(false));
}

// A log file name taken by a folder cannot be opened; nothing escapes and
// the folder stays.
TEST_F(ReportErrorTest, LogNameTakenByAFolderFailsSilently) {
  fs::create_directories(logPath() / "inside");
  EXPECT_NO_THROW(CReportError::InitErrorReporting());
  EXPECT_NO_THROW(CReportError::ReportError("SOAP/VNSoapClient", 3));
  EXPECT_TRUE(fs::is_directory(logPath() / "inside"));
}

}  // namespace
