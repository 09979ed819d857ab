/*
 * Handles one upload request: the faults that act before the form (redirect, authentication
 * challenge, injected failure, stall) are tried first, then the multipart body streams into an
 * UploadForm whose token callback consults the accounts, and a complete form is validated field by
 * field before the photo is committed. Each refusal drains the body before replying, and an
 * oversized body turns that reply into 413.
 */
#include "UploadEndpoint.h"

#include <limits>
#include <optional>

#include "HttpServer.h"
#include "RequestBody.h"
#include "Secrets.h"
#include "Text.h"

namespace vn::service {
namespace {

// A name that cannot step out of a folder or hide anything.
bool isPlainFileName(std::string_view name) {
  // Rejects empty, "." and "..", any "/" or "\", and control characters, so the name cannot
  // address another folder.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos && !hasControlCharacters(name);
}

std::string describe(CommitResult result) {
  switch (result) {
    case CommitResult::kStored:
      return "stored";
    case CommitResult::kAlreadyStored:
      return "already stored";
    case CommitResult::kNoSuchAlbum:
      return "no such album";
    case CommitResult::kQuotaExceeded:
      return "storage full";
    case CommitResult::kFileFailed:
      return "storage failure";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

}  // namespace

void UploadEndpoint::handle(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
  if (answeredByFault(req, res, reader)) return;
  if (!req.is_multipart_form_data()) {
    return refuse(req, res, reader, 400, "-3 the upload must be multipart/form-data");
  }
  UploadForm form(iContext->files, iContext->maxBodyBytes, [this](const std::string& token) {
    return iContext->accounts->accountForToken(token).has_value();
  });
  switch (receive(req, reader, form)) {
    case Received::kComplete:
      // Finishing before store makes a failed close of the incoming file show up as the form's
      // problem.
      form.finish();
      return store(res, form);
    case Received::kDropped:
      res.status = 500;  // for the log: no reply reaches the client
      return;
    case Received::kTooLarge:
      // Reading stopped before the body's end, so the connection is closed after this reply rather
      // than kept for another request.
      HttpServer::closeAfterReply();
      return iContext->reply(res, 413, "-3 body too large");
    case Received::kBroken:
      HttpServer::closeAfterReply();
      return iContext->reply(res, 400, "-3 malformed multipart body");
  }
}

bool UploadEndpoint::answeredByFault(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
  Faults& faults = *iContext->faults;
  if (faults.redirectUploads() && req.get_param_value("redirected") != "1") {
    refuse(req, res, reader, 307, "-307 moved temporarily");
    // The marker lets the repeated request pass this fault: "/upload" becomes
    // "/upload?redirected=1", "/upload?a=b" becomes "/upload?a=b&redirected=1".
    std::string target =
        req.target + (req.target.find('?') == std::string::npos ? "?" : "&") + "redirected=1";
    // refuse may have answered 413 instead, and Location belongs only with the redirect.
    if (res.status == 307) res.set_header("Location", target);
    return true;
  }
  if (Challenge mode = faults.challenge(); mode != Challenge::kOff) {
    auto [user, password] = faults.challengeCredentials();
    if (!mChallenge.accepts(req, mode, user, password)) {
      faults.countChallenge();
      refuse(req, res, reader, 401, "-401 authentication required");
      if (res.status == 401) mChallenge.challenge(res, mode);
      return true;
    }
  }
  if (faults.takeUploadFailure()) {
    refuse(req, res, reader, 500, "-99 injected failure");
    return true;
  }
  if (int seconds = faults.takeStallSeconds(); seconds > 0) {
    // A stall only delays the request; it still goes on to be read and stored.
    faults.pause(std::chrono::seconds(seconds));
  }
  return false;
}

void UploadEndpoint::refuse(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader, int status,
                            const std::string& text) const {
  // A body over the limit replaces the intended answer with 413.
  if (RequestBody::drain(req, res, reader, iContext->maxBodyBytes) ==
      RequestBody::Status::kTooLarge) {
    return iContext->reply(res, 413, "-3 body too large");
  }
  iContext->reply(res, status, text);
}

UploadEndpoint::Received UploadEndpoint::receive(const httplib::Request& req,
                                                 const httplib::ContentReader& reader,
                                                 UploadForm& form) const {
  Faults& faults = *iContext->faults;
  RequestContext& ctx = RequestContext::current();
  // A dropped upload loses its connection halfway through the body.
  std::optional<std::uint64_t> dropAfter;
  if (faults.takeDrop()) {
    std::uint64_t length = RequestBody::declaredLength(req).value_or(0);
    // The drop point is half the declared length, so 1,000,000 bytes drop at 500,000; with no
    // length, or a length of 0 or 1, it is 64 KiB.
    dropAfter = length > 1 ? length / 2 : 64 * 1024;
  }
  // When announced is false the reader is never called, and the form's too-large flag decides
  // between kTooLarge and kBroken.
  bool complete = RequestBody::announced(req) &&
                  reader(
                      [&](const httplib::MultipartFormData& part) {
                        if (part.name == UploadForm::kFileField && faults.takeCorruption())
                          form.corruptFile();
                        return form.onPartHeader(part);
                      },
                      [&](const char* data, std::size_t length) {
                        // bytesIn adds up the data of every part, so the drop point is measured
                        // against the whole body.
                        ctx.bytesIn += length;
                        if (dropAfter && ctx.bytesIn >= *dropAfter) {
                          HttpServer::dropConnection();
                          ctx.dropped = true;
                          return false;
                        }
                        return form.onPartData(data, length);
                      });
  if (ctx.dropped) return Received::kDropped;
  if (complete) return Received::kComplete;
  return form.tooLarge() ? Received::kTooLarge : Received::kBroken;
}

void UploadEndpoint::store(httplib::Response& res, UploadForm& form) const {
  // A refused token answers 403 even when another problem was recorded before it.
  if (form.tokenRefused()) return iContext->reply(res, 403, "-2 invalid token");
  if (!form.problem().empty()) return iContext->reply(res, 400, "-3 " + form.problem());
  if (std::string missing = form.missingField(); !missing.empty()) {
    return iContext->reply(res, 400, "-3 missing field " + missing);
  }
  for (const char* name : UploadForm::kTextFields) {
    // Dereferencing is valid because missingField has confirmed every text field is present.
    std::string value = *form.field(name);
    if (!isValidUtf8(value) || hasControlCharacters(value)) {
      return iContext->reply(res, 400, std::string("-3 invalid text in field ") + name);
    }
  }
  std::string clientFileName = *form.field("ClientFileName");
  if (!isPlainFileName(clientFileName) ||
      (!form.fileName().empty() &&
       (!isValidUtf8(form.fileName()) || !isPlainFileName(form.fileName())))) {
    return iContext->reply(res, 400, "-3 invalid file name");
  }
  std::string album = *form.field("FolderName");
  if (album.empty() || album.size() > 256)
    return iContext->reply(res, 400, "-3 invalid album name");

  // The form only recorded whether the token passed; the account is looked up again for its id and
  // quota.
  auto account = iContext->accounts->accountForToken(*form.field("Token"));
  if (!account) return iContext->reply(res, 403, "-2 invalid token");

  auto crc = parseUint64(trim(*form.field("CRC")));
  // CRC must fit 32 bits: "4294967295" passes, "4294967296" is refused before the comparison.
  if (!crc || *crc > std::numeric_limits<std::uint32_t>::max()) {
    return iContext->reply(res, 400, "-3 invalid CRC");
  }
  if (*crc != form.fileChecksum()) return iContext->reply(res, 400, "-3 checksum mismatch");
  auto size = parseInt64(trim(*form.field("Size")));
  if (!size || *size < std::numeric_limits<std::int32_t>::min() ||
      *size > std::numeric_limits<std::int32_t>::max()) {
    return iContext->reply(res, 400, "-3 invalid Size");
  }
  if (*size != Photos::size32(form.fileSize()))
    return iContext->reply(res, 400, "-3 size mismatch");

  PhotoRecord photo;
  photo.caption = *form.field("Caption");
  photo.clientFileName = clientFileName;
  photo.clientPath = *form.field("ClientPath");
  photo.machine = *form.field("Machine");
  photo.dateText = *form.field("Date");
  photo.crc = form.fileChecksum();
  photo.size = form.fileSize();
  bool createAlbum = trim(*form.field("ForceFolderName")) == "1";

  // A fresh random key names the photo's file; commit runs the lambda to place the received file
  // at that key's path.
  std::string key = randomHex();
  CommitResult result;
  try {
    result = iContext->photos->commit(
        account->id, album, createAlbum, photo, iContext->quotaFor(*account), key,
        [&] { return form.file()->place(iContext->files->photoPath(key)); });
  } catch (const StoreError& failure) {
    // Any file already placed under the key is removed before the 500 answer.
    iContext->files->remove(key);
    iContext->log->note(std::string("storage failure: ") + failure.what());
    return iContext->reply(res, 500, "-1 storage failure");
  }
  switch (result) {
    case CommitResult::kStored:
    case CommitResult::kAlreadyStored:
      return iContext->reply(res, 200, "0");
    case CommitResult::kNoSuchAlbum:
      return iContext->reply(res, 400, "-6 " + describe(result));
    case CommitResult::kQuotaExceeded:
      return iContext->reply(res, 507, "-16 " + describe(result));
    case CommitResult::kFileFailed:
      return iContext->reply(res, 500, "-1 " + describe(result));
  }
}

}  // namespace vn::service
