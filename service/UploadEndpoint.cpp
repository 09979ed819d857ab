#include "UploadEndpoint.h"

#include <limits>

#include "Connections.h"
#include "RequestBody.h"
#include "Secrets.h"
#include "Text.h"

namespace vn::service {
namespace {

// A name that cannot step out of a folder or hide anything.
bool isPlainFileName(std::string_view name) {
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
  return {};
}

}  // namespace

void UploadEndpoint::answer(httplib::Response& res, int status, const std::string& text) const {
  iContext->delayReply();
  res.status = status;
  res.set_content(text, "text/plain; charset=UTF-8");
}

void UploadEndpoint::handle(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
  const std::uint64_t limit = iContext->maxBodyBytes;
  Faults& faults = *iContext->faults;
  auto refuseAfterDraining = [&](int status, const std::string& text) {
    if (RequestBody::drain(req, res, reader, limit) == RequestBody::Status::kTooLarge) {
      return answer(res, 413, "-3 body too large");
    }
    answer(res, status, text);
  };

  if (faults.redirectUploads() && req.get_param_value("redirected") != "1") {
    std::string target =
        req.target + (req.target.find('?') == std::string::npos ? "?" : "&") + "redirected=1";
    refuseAfterDraining(307, "-307 moved temporarily");
    if (res.status == 307) res.set_header("Location", target);
    return;
  }
  if (Challenge mode = faults.challenge(); mode != Challenge::kOff) {
    auto [user, password] = faults.challengeCredentials();
    if (!mChallenge.accepts(req, mode, user, password)) {
      refuseAfterDraining(401, "-401 authentication required");
      if (res.status == 401) mChallenge.challenge(res, mode);
      return;
    }
  }
  if (faults.takeUploadFailure()) return refuseAfterDraining(500, "-99 injected failure");
  if (int seconds = faults.takeStallSeconds(); seconds > 0) {
    faults.pause(std::chrono::seconds(seconds));
  }
  if (!req.is_multipart_form_data()) {
    return refuseAfterDraining(400, "-3 the upload must be multipart/form-data");
  }

  RequestContext& ctx = RequestContext::current();
  bool drop = faults.takeDrop();
  std::uint64_t dropAfter = 64 * 1024;
  if (req.has_header("Content-Length")) {
    auto length = parseUint64(req.get_header_value("Content-Length"));
    if (length && *length > 1) dropAfter = *length / 2;
  }
  UploadForm form(iContext->files, limit);
  bool complete =
      RequestBody::announced(req) &&
      reader([&](const httplib::MultipartFormData& part) { return form.onPartHeader(part); },
             [&](const char* data, std::size_t length) {
               ctx.bytesIn += length;
               if (drop && ctx.bytesIn >= dropAfter) {
                 Connections::drop(Connections::find(req.local_addr, req.local_port,
                                                     req.remote_addr, req.remote_port));
                 ctx.dropped = true;
                 return false;
               }
               return form.onPartData(data, length);
             });
  if (ctx.dropped) {
    res.status = 500;
    return;
  }
  if (!complete) {
    ctx.closeGently = true;
    if (form.tooLarge() || res.status == 413) return answer(res, 413, "-3 body too large");
    return answer(res, 400, "-3 malformed multipart body");
  }
  form.finish();
  store(res, form);
}

void UploadEndpoint::store(httplib::Response& res, UploadForm& form) {
  if (!form.problem().empty()) return answer(res, 400, "-3 " + form.problem());
  if (std::string missing = form.missingField(); !missing.empty()) {
    return answer(res, 400, "-3 missing field " + missing);
  }
  for (const char* name : UploadForm::kTextFields) {
    std::string value = *form.field(name);
    if (!isValidUtf8(value) || hasControlCharacters(value)) {
      return answer(res, 400, std::string("-3 invalid text in field ") + name);
    }
  }
  std::string clientFileName = *form.field("ClientFileName");
  if (!isPlainFileName(clientFileName) ||
      (!form.fileName().empty() &&
       (!isValidUtf8(form.fileName()) || !isPlainFileName(form.fileName())))) {
    return answer(res, 400, "-3 invalid file name");
  }
  std::string album = *form.field("FolderName");
  if (album.empty() || album.size() > 256) return answer(res, 400, "-3 invalid album name");

  auto account = iContext->accounts->accountForToken(*form.field("Token"));
  if (!account) return answer(res, 403, "-2 invalid token");

  auto crc = parseUint64(trim(*form.field("CRC")));
  if (!crc || *crc > std::numeric_limits<std::uint32_t>::max()) {
    return answer(res, 400, "-3 invalid CRC");
  }
  if (*crc != form.fileChecksum()) return answer(res, 400, "-3 checksum mismatch");
  auto size = parseInt64(trim(*form.field("Size")));
  if (!size || *size < std::numeric_limits<std::int32_t>::min() ||
      *size > std::numeric_limits<std::int32_t>::max()) {
    return answer(res, 400, "-3 invalid Size");
  }
  if (*size != Photos::size32(form.fileSize())) return answer(res, 400, "-3 size mismatch");

  PhotoRecord photo;
  photo.caption = *form.field("Caption");
  photo.clientFileName = clientFileName;
  photo.clientPath = *form.field("ClientPath");
  photo.machine = *form.field("Machine");
  photo.dateText = *form.field("Date");
  photo.crc = form.fileChecksum();
  photo.size = form.fileSize();
  bool createAlbum = trim(*form.field("ForceFolderName")) == "1";

  std::string key = randomHex();
  CommitResult result;
  try {
    result = iContext->photos->commit(
        account->id, album, createAlbum, photo, iContext->quotaFor(*account), key,
        [&] { return form.file()->place(iContext->files->photoPath(key)); });
  } catch (const StoreError& failure) {
    iContext->files->remove(key);
    iContext->log->note(std::string("storage failure: ") + failure.what());
    return answer(res, 500, "-1 storage failure");
  }
  switch (result) {
    case CommitResult::kStored:
    case CommitResult::kAlreadyStored:
      return answer(res, 200, "0");
    case CommitResult::kNoSuchAlbum:
      return answer(res, 400, "-6 " + describe(result));
    case CommitResult::kQuotaExceeded:
      return answer(res, 507, "-16 " + describe(result));
    case CommitResult::kFileFailed:
      return answer(res, 500, "-1 " + describe(result));
  }
}

}  // namespace vn::service
