/*
 * Collects an upload's multipart parts as they stream in: text fields go into a map, the File part
 * is checksummed and written to an incoming file, and the first problem found is kept for the
 * reply. The token is tested by the supplied callback when a later part begins; once a problem is
 * known, file bytes are still counted and checksummed but no longer written.
 */
#include "UploadForm.h"

#include <libdeflate.h>

namespace vn::service {
namespace {

bool isTextField(const std::string& name) {
  for (const char* f : UploadForm::kTextFields) {
    if (name == f) return true;
  }
  return false;
}

}  // namespace

void UploadForm::setProblem(std::string text) {
  if (mProblem.empty()) mProblem = std::move(text);
}

// Called when a part begins: a Token received before it is complete.
void UploadForm::checkToken() {
  auto token = mFields.find("Token");
  if (mTokenChecked || token == mFields.end()) return;
  mTokenChecked = true;
  // The callback runs at most once per form; mTokenChecked stops later part headers from asking
  // again.
  if (!mAcceptsToken(token->second)) {
    mTokenRefused = true;
    setProblem("invalid token");
  }
}

bool UploadForm::onPartHeader(const httplib::MultipartFormData& part) {
  checkToken();
  mTarget = Target::kNone;
  mCurrentName = part.name;
  if (part.name.empty()) {
    setProblem("a form part without a name");
  } else if (part.name == kFileField) {
    if (mFileSeen) {
      setProblem("repeated field File");
      return true;
    }
    mFileSeen = true;
    mFileName = part.filename;
    // With a problem already known, a refused token included, no incoming file is created and
    // mTarget stays kNone.
    if (!mProblem.empty()) return true;  // refused already: nothing is written
    mFile = iFiles->createIncoming();
    if (!mFile) {
      setProblem("cannot store the upload");
      return true;
    }
    mTarget = Target::kFile;
  } else if (isTextField(part.name)) {
    if (mFields.count(part.name) > 0) {
      setProblem("repeated field " + part.name);
      return true;
    }
    // The empty entry marks the field as seen, so a repeat is caught and an empty value still
    // counts as present.
    mFields[part.name];
    mTarget = Target::kText;
  }
  // Other names are read and ignored.
  return true;
}

bool UploadForm::onPartData(const char* data, std::size_t length) {
  mReceived += length;
  // The limit counts the data of all parts together; returning false stops the reader.
  if (mReceived > mMaxBytes) {
    mTooLarge = true;
    return false;
  }
  switch (mTarget) {
    case Target::kNone:
      break;
    case Target::kText: {
      std::string& value = mFields[mCurrentName];
      if (value.size() + length > kMaxFieldBytes) {
        setProblem("field " + mCurrentName + " too long");
        // The rest of an overlong field is discarded, though its bytes still count toward the body
        // limit.
        mTarget = Target::kNone;
        break;
      }
      value.append(data, length);
      break;
    }
    case Target::kFile: {
      std::string flipped;
      if (mCorrupt && length > 0) {
        // The flip works on a copy, leaving the caller's buffer untouched; the CRC below is then
        // taken over the flipped bytes, not the ones sent.
        flipped.assign(data, length);
        flipped[0] = static_cast<char>(flipped[0] ^ 0x01);
        data = flipped.data();
        mCorrupt = false;
      }
      mCrc = libdeflate_crc32(mCrc, data, length);
      mFileSize += length;
      // Once the form is known to be refused, the bytes are no longer written.
      if (mProblem.empty() && !mFile->write(data, length)) setProblem("cannot store the upload");
      break;
    }
  }
  return true;
}

bool UploadForm::finish() {
  if (mFile && !mFile->finish()) {
    setProblem("cannot store the upload");
    return false;
  }
  return true;
}

std::optional<std::string> UploadForm::field(const std::string& name) const {
  auto it = mFields.find(name);
  if (it == mFields.end()) return std::nullopt;
  return it->second;
}

std::string UploadForm::missingField() const {
  for (const char* f : kTextFields) {
    // Text fields are reported in kTextFields order before File.
    if (mFields.count(f) == 0) return f;
  }
  if (!mFileSeen) return kFileField;
  return {};
}

}  // namespace vn::service
