#include "MediaEndpoint.h"

#include "FolderDocument.h"
#include "Secrets.h"
#include "Text.h"
#include "Thumbnailer.h"

namespace vn::service {
namespace {

constexpr const char* kTextType = "text/plain; charset=UTF-8";

const char* imageType(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n") return "image/png";
  return "application/octet-stream";
}

}  // namespace

void MediaEndpoint::answer(httplib::Response& res, int status, const std::string& body,
                           const char* contentType) const {
  iContext->delayReply();
  res.status = status;
  res.set_content(body, contentType);
}

void MediaEndpoint::folders(const httplib::Request& req, httplib::Response& res) const {
  std::string key = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
  try {
    auto account = iContext->accounts->accountForFoldersKey(key);
    if (!account) return answer(res, 404, "-6 not found", kTextType);
    std::string document =
        FolderDocument::write(*account, iContext->accounts->foldersFor(*account));
    answer(res, 200, document, "text/xml; charset=UTF-8");
  } catch (const StoreError& failure) {
    iContext->log->note(std::string("storage failure: ") + failure.what());
    answer(res, 500, "-1 storage failure", kTextType);
  }
}

void MediaEndpoint::image(const httplib::Request& req, httplib::Response& res) const {
  std::string key = req.get_param_value("key");
  auto number = [&](const char* name) {
    return req.has_param(name) ? parseInt64(req.get_param_value(name))
                               : std::optional<std::int64_t>(0);
  };
  auto width = number("w");
  auto height = number("h");
  if (!width || !height) return answer(res, 400, "-3 invalid parameter", kTextType);
  try {
    if (!isKey(key) || !iContext->photos->exists(key)) {
      return answer(res, 404, "-6 not found", kTextType);
    }
  } catch (const StoreError& failure) {
    iContext->log->note(std::string("storage failure: ") + failure.what());
    return answer(res, 500, "-1 storage failure", kTextType);
  }
  auto bytes = PhotoFiles::read(iContext->files->photoPath(key), iContext->maxBodyBytes);
  if (!bytes) return answer(res, 404, "-6 not found", kTextType);
  if (*width != 32 || *height != 32) return answer(res, 200, *bytes, imageType(*bytes));

  auto thumbPath = iContext->files->thumbnailPath(key);
  if (auto cached = PhotoFiles::read(thumbPath, iContext->maxBodyBytes)) {
    return answer(res, 200, *cached, "image/jpeg");
  }
  auto thumbnail = Thumbnailer::make(*bytes, 32);
  if (!thumbnail) return answer(res, 415, "-7 no thumbnail for this picture", kTextType);
  PhotoFiles::writeAtomically(thumbPath, *thumbnail);
  answer(res, 200, *thumbnail, "image/jpeg");
}

}  // namespace vn::service
