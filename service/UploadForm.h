#pragma once
// Receives an upload form part by part as the HTTP library parses it: the ten
// text fields are kept (each at most kMaxFieldBytes), the "File" part streams
// into an incoming file while its CRC-32 and length are computed, so a large
// photo is never held in memory.
//
// The Token field comes first in the form; it is checked as soon as the next
// part begins, and a refused token keeps the file from being written at all.
// Problems found on the way (a refused token, a repeated field, a part
// without a name, an overlong field, a failed write) are recorded and the
// rest of the body is still read and dropped, so the error reply goes out on
// a clean connection. Only a body over the size limit stops the reading.
// Thread: the request's worker thread. *files must outlive the form.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "PhotoFiles.h"

namespace vn::service {

class UploadForm {
 public:
  static constexpr std::size_t kMaxFieldBytes = 4096;
  // The text fields of the form, in the order clients send them.
  static constexpr const char* kTextFields[] = {
      "Token",      "ClientPath",      "Machine", "Caption", "ClientFileName",
      "FolderName", "ForceFolderName", "CRC",     "Size",    "Date"};
  static constexpr const char* kFileField = "File";

  // `acceptsToken` answers whether a received Token is valid.
  UploadForm(const PhotoFiles* files, std::uint64_t maxBytes,
             std::function<bool(const std::string& token)> acceptsToken)
      : iFiles(files), mMaxBytes(maxBytes), mAcceptsToken(std::move(acceptsToken)) {}

  // The multipart callbacks. False stops the reading (body over the limit).
  bool onPartHeader(const httplib::MultipartFormData& part);
  bool onPartData(const char* data, std::size_t length);

  // A fault: flips one byte of the file part's bytes as they arrive, so the
  // checksum no longer matches. REQUIRES: the file part has not begun.
  void corruptFile() { mCorrupt = true; }

  // Closes the file part. False when writing it failed.
  bool finish();

  // True when the Token arrived before the file and was refused.
  bool tokenRefused() const { return mTokenRefused; }
  const std::string& problem() const { return mProblem; }
  bool tooLarge() const { return mTooLarge; }

  // A text field as received; nullopt when it did not come.
  std::optional<std::string> field(const std::string& name) const;
  // The first text field or file part that did not come, or "".
  std::string missingField() const;

  bool hasFile() const { return mFile != nullptr; }
  const std::string& fileName() const { return mFileName; }  // the File part's filename
  std::uint64_t fileSize() const { return mFileSize; }
  // CRC-32 of the file's bytes with the top bit cleared.
  std::uint32_t fileChecksum() const { return mCrc & 0x7FFFFFFFu; }
  PhotoFiles::Incoming* file() { return mFile.get(); }

 private:
  enum class Target { kNone, kText, kFile };
  void setProblem(std::string text);

  // Checks the Token once it has fully arrived (a later part has begun).
  void checkToken();

  const PhotoFiles* iFiles;
  std::uint64_t mMaxBytes;
  std::function<bool(const std::string&)> mAcceptsToken;
  bool mTokenChecked = false;
  bool mTokenRefused = false;
  bool mCorrupt = false;
  std::uint64_t mReceived = 0;
  bool mTooLarge = false;
  std::string mProblem;
  Target mTarget = Target::kNone;
  std::string mCurrentName;
  std::map<std::string, std::string> mFields;
  std::unique_ptr<PhotoFiles::Incoming> mFile;
  bool mFileSeen = false;
  std::string mFileName;
  std::uint64_t mFileSize = 0;
  std::uint32_t mCrc = 0;
};

}  // namespace vn::service
