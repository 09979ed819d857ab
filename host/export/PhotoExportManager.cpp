/*
 * Answers the plug-in's questions about the photo list from Settings, converts photos to JPEG
 * through a ConversionPool, and makes thumbnails. The first exportImageAtIndex call, or one with a
 * different box, replaces the pool and queues every photo at that box; each call then takes its
 * own photo's result into `dest`. Successful destinations are kept in mConverted so a thumbnail is
 * made from the converted file rather than the original. Failures collect in mFailures in the
 * order they happen.
 */
#include "PhotoExportManager.h"

#include <cstdlib>
#include <system_error>

#include "files/UserDirectories.h"

namespace vn::host {
namespace {

// Both the width and the height limit of a thumbnail, in pixels.
constexpr int kThumbnailEdge = 160;

std::filesystem::path thumbnailFolder() {
  // Only an absolute XDG_CACHE_HOME is used; a relative or empty one falls back to the home
  // folder.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
    return std::filesystem::path(cache) / "vistuno-export" / "thumbnails";
  std::error_code error;
  const auto home = UserDirectories::homeDirectory(error);
  // Without a home folder there is no thumbnail folder, and thumbnailPathAtIndex answers none.
  if (home.empty()) return {};
  return home / ".cache" / "vistuno-export" / "thumbnails";
}

}  // namespace

PhotoExportManager::PhotoExportManager(Settings settings) : mSettings(std::move(settings)) {}

PhotoExportManager::~PhotoExportManager() {
  mPool.reset();
  std::error_code error;
  if (!mThumbnails.empty()) UserDirectories::removeFolderTree(mThumbnails, error);
}

std::uint32_t PhotoExportManager::imageCount() {
  return static_cast<std::uint32_t>(mSettings.photos.size());
}

std::optional<std::string> PhotoExportManager::imageFileNameAtIndex(std::uint32_t index) {
  if (index >= mSettings.photos.size()) return std::nullopt;
  return mSettings.photos[index].filename().string();
}

std::optional<std::string> PhotoExportManager::imagePathAtIndex(std::uint32_t index) {
  if (index >= mSettings.photos.size()) return std::nullopt;
  return mSettings.photos[index].string();
}

std::uint64_t PhotoExportManager::imageFileSizeAtIndex(std::uint32_t index) {
  if (index >= mSettings.photos.size()) return 0;
  std::error_code error;
  return UserDirectories::fileSize(mSettings.photos[index], error).value_or(0);
}

std::optional<std::string> PhotoExportManager::albumNameAtIndex(std::uint32_t index) {
  // albumCount is 0 or 1, so only index 0 can name an album, and it is none when no album was
  // given.
  if (index != 0) return std::nullopt;
  return mSettings.album;
}

std::optional<std::string> PhotoExportManager::thumbnailPathAtIndex(std::uint32_t index) {
  if (index >= mSettings.photos.size()) return std::nullopt;
  std::error_code error;
  if (mThumbnails.empty()) {
    const auto cache = thumbnailFolder();
    if (cache.empty()) return std::nullopt;
    // Chosen on the first call and kept for later ones; createFolder still runs on every call.
    mThumbnails = cache / UserDirectories::uuidName();  // this run's own
  }
  if (!UserDirectories::createFolder(mThumbnails, error)) return std::nullopt;
  const auto dest = mThumbnails / (std::to_string(index) + ".jpg");
  const auto converted = mConverted.find(index);
  const std::filesystem::path source = converted != mConverted.end()
                                           ? std::filesystem::path(converted->second)
                                           : mSettings.photos[index];
  convert::ConvertOptions options;
  options.maxWidth = options.maxHeight = kThumbnailEdge;
  options.stripLocation = true;
  // A photo without a thumbnail still goes: the path is where one would be.
  convert::convertToJpeg(source, dest, options);
  return dest.string();
}

bool PhotoExportManager::exportImageAtIndex(std::uint32_t index, const std::string& dest,
                                            const ExportOptionsRecord& options) {
  if (index >= mSettings.photos.size()) return false;
  const std::string name = mSettings.photos[index].filename().string();
  // Only JPEG with a nonzero width and height can be written.
  if (options.fileFormat != ExportOptionsRecord::kJPEGFormat || options.width == 0 ||
      options.height == 0) {
    mFailures.emplace_back(name, "the plug-in asked for a format the host cannot write");
    return false;
  }
  const std::pair<int, int> box{static_cast<int>(options.width), static_cast<int>(options.height)};
  // A change of box, such as 640x640 then 1280x1280, makes a new pool that converts the whole
  // selection again.
  if (!mPool || mPoolBox != box) {
    // The first export call at this size: convert the whole selection ahead.
    std::error_code error;
    const auto staging = UserDirectories::privateTemporaryDirectory(error);
    mPool = std::make_unique<convert::ConversionPool>(staging, mSettings.workers);
    mPoolBox = box;
    std::vector<convert::ConversionJob> jobs;
    for (const auto& photo : mSettings.photos) {
      convert::ConversionJob job;
      job.source = photo;
      job.options.maxWidth = box.first;
      job.options.maxHeight = box.second;
      job.options.stripLocation = mSettings.stripLocation;
      jobs.push_back(std::move(job));
    }
    mPool->start(std::move(jobs));
  }
  const convert::ConvertResult result = mPool->take(index, dest);
  if (!result.ok()) {
    mFailures.emplace_back(name, result.error);
    return false;
  }
  // A later export of the same index replaces the remembered path.
  mConverted[index] = dest;
  return true;
}

}  // namespace vn::host
