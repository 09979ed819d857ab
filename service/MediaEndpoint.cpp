/*
 * Answers the two GET routes. folders looks up the account by the key captured from the URL and
 * streams its album document. image checks the key against the catalogue, reads the stored file
 * under the body limit and sends it whole; for a 32 by 32 request it sends a cached thumbnail
 * instead, making and caching one when none exists. Catalogue failures become 500 replies, and
 * unknown keys and unreadable files become 404.
 */
#include "MediaEndpoint.h"

#include "FolderDocument.h"
#include "Secrets.h"
#include "Text.h"
#include "Thumbnailer.h"

namespace vn::service {
namespace {

// Picks the content type from the leading bytes: the JPEG and PNG signatures, and anything else as
// octet-stream.
const char* imageType(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n") return "image/png";
  return "application/octet-stream";
}

}  // namespace

void MediaEndpoint::folders(const httplib::Request& req, httplib::Response& res) const {
  std::string key = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
  try {
    auto account = iContext->accounts->accountForFoldersKey(key);
    if (!account) return iContext->reply(res, 404, "-6 not found");
    FolderExtras extras{iContext->faults->hostileNames(), iContext->faults->manyFolders()};
    iContext->reply(
        res, 200,
        FolderDocument::stream(*account, iContext->accounts->foldersFor(*account), extras),
        "text/xml; charset=UTF-8");
  } catch (const StoreError& failure) {
    iContext->log->note(std::string("storage failure: ") + failure.what());
    iContext->reply(res, 500, "-1 storage failure");
  }
}

void MediaEndpoint::image(const httplib::Request& req, httplib::Response& res) const {
  std::string key = req.get_param_value("key");
  // A missing parameter counts as 0, and a present one that does not parse yields nothing, so
  // w=abc gives 400 while no w at all gives the whole photo.
  auto number = [&](const char* name) {
    return req.has_param(name) ? parseInt64(req.get_param_value(name))
                               : std::optional<std::int64_t>(0);
  };
  auto width = number("w");
  auto height = number("h");
  if (!width || !height) return iContext->reply(res, 400, "-3 invalid parameter");
  try {
    if (!isKey(key) || !iContext->photos->exists(key)) {
      return iContext->reply(res, 404, "-6 not found");
    }
  } catch (const StoreError& failure) {
    iContext->log->note(std::string("storage failure: ") + failure.what());
    return iContext->reply(res, 500, "-1 storage failure");
  }
  auto bytes = PhotoFiles::read(iContext->files->photoPath(key), iContext->maxBodyBytes);
  if (!bytes) return iContext->reply(res, 404, "-6 not found");
  // Only an exact 32 by 32 request takes the thumbnail path; w=32 with h=0, for example, gets the
  // stored bytes.
  if (*width != 32 || *height != 32) return iContext->reply(res, 200, *bytes, imageType(*bytes));

  auto thumbPath = iContext->files->thumbnailPath(key);
  if (auto cached = PhotoFiles::read(thumbPath, iContext->maxBodyBytes)) {
    return iContext->reply(res, 200, *cached, "image/jpeg");
  }
  auto thumbnail = Thumbnailer::make(*bytes, 32);
  if (!thumbnail) return iContext->reply(res, 415, "-7 no thumbnail for this picture");
  PhotoFiles::writeAtomically(thumbPath, *thumbnail);
  iContext->reply(res, 200, *thumbnail, "image/jpeg");
}

}  // namespace vn::service
