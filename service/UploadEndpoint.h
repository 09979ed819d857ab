#pragma once
// The upload endpoint: takes the multipart form with one photo, checks it and
// stores it.
//
// Accepted: every one of the fields Token, ClientPath, Machine, Caption,
// ClientFileName, FolderName, ForceFolderName, CRC, Size, Date and the file
// part File, each once; text fields valid UTF-8 without control characters;
// ClientFileName and the part's filename plain names (no "/", "\", "." or
// ".."); CRC equal to the CRC-32 of the received bytes with the top bit
// cleared; Size equal to their length (low 32 bits, signed); a valid token.
// The album FolderName is created when missing and ForceFolderName is "1".
//
// The token is checked as soon as it has arrived (it comes first), so the
// file of a refused upload is never written.
//
// Answers: HTTP 200 "0" when stored (also when the album already holds the
// same photo, which is then not stored twice); the photo's file and catalogue
// entry are on disk before the answer goes out. Otherwise a text starting
// with a negative number and a reason, and nothing stored:
//   400 "-3 <reason>"     malformed form, missing/repeated/invalid field,
//                         checksum or size mismatch
//   400 "-6 no such album" (ForceFolderName not "1")
//   403 "-2 invalid token"
//   413 "-3 body too large"
//   500 "-1 storage failure", "-99 injected failure" (fault)
//   507 "-16 storage full"
// The upload faults redirect, challenge, fail and stall act before the form
// is read; drop and corrupt while it arrives.
// Thread: any; called on HTTP worker threads. *context must outlive it.

#include <string>

#include <httplib.h>

#include "ServiceContext.h"
#include "UploadChallenge.h"
#include "UploadForm.h"

namespace vn::service {

class UploadEndpoint {
 public:
  explicit UploadEndpoint(const ServiceContext* context) : iContext(context) {}

  void handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader);

 private:
  enum class Received { kComplete, kTooLarge, kBroken, kDropped };

  // Applies the faults that act before the form is read (redirect,
  // challenge, injected failure, stall). True when one of them answered.
  bool answeredByFault(const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader);
  // Answers without taking the upload; the body is read and dropped first.
  void refuse(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader, int status, const std::string& text) const;
  // Reads the form, acting out the faults that strike while it arrives.
  Received receive(const httplib::Request& req, const httplib::ContentReader& reader,
                   UploadForm& form) const;
  // Checks a received form and stores its photo; answers the request.
  void store(httplib::Response& res, UploadForm& form) const;

  const ServiceContext* iContext;
  UploadChallenge mChallenge;
};

}  // namespace vn::service
