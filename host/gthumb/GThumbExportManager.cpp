/*
 * Serves the gThumb selection to the plug-in: names, paths, sizes, cached thumbnails and the
 * folder name as the only album. It also writes each photo as a JPEG at the size the plug-in asks
 * for. Conversions run ahead in a ConversionPool started for one box. convertAhead starts the pool
 * when the size choice changes, and exportImageAtIndex takes finished files from it.
 * exportImageAtIndex restarts the pool for another box or for a photo already taken. mImageTypes
 * lets the pool's workers choose between the project's JPEG converter and gThumb's.
 */
#include "GThumbExportManager.h"

#include <system_error>

#include "GThumb.h"
#include "files/UserDirectories.h"
#include "log/PlatformLog.h"

namespace vn::gthumb {
namespace {

// The largest width or height the plug-in may ask for.
constexpr std::uint32_t kLargestSide = 65535;

// gThumb's thumbnail of `photo` in the desktop's cache
// ($XDG_CACHE_HOME/thumbnails/SIZE/MD5-OF-URI.png), when it is valid for the
// file as it is now.
std::optional<std::string> cachedThumbnail(const SelectedPhoto& photo) {
  char* md5 = gnome_desktop_thumbnail_md5(photo.uri.c_str());
  const std::string name = std::string(md5) + ".png";
  g_free(md5);
  // The large cache is tried before the normal one, and the first valid thumbnail wins.
  for (const char* size : {"large", "normal"}) {
    const std::string path =
        (std::filesystem::path(g_get_user_cache_dir()) / "thumbnails" / size / name).string();
    // The check ties the thumbnail to this URI and modification time, so a stale thumbnail gives
    // nullopt.
    if (gnome_desktop_thumbnail_is_valid(path.c_str(), photo.uri.c_str(), photo.modified))
      return path;
  }
  return std::nullopt;
}

}  // namespace

GThumbExportManager::GThumbExportManager(std::vector<SelectedPhoto> photos,
                                         std::optional<std::string> album, vn::Window& window)
    : mPhotos(std::move(photos)), mAlbum(std::move(album)), mWindow(window) {
  // Only exportable photos get a type, so the others fail in the workers with "not a photo file".
  // Because emplace never overwrites, a repeated path keeps its first type.
  for (const SelectedPhoto& photo : mPhotos)
    if (isExportable(photo)) mImageTypes.emplace(photo.path, photo.mimeType);
}

GThumbExportManager::~GThumbExportManager() = default;

std::uint32_t GThumbExportManager::imageCount() {
  return static_cast<std::uint32_t>(mPhotos.size());
}

std::optional<std::string> GThumbExportManager::imageFileNameAtIndex(std::uint32_t index) {
  // Photos that cannot be exported still report their display name.
  if (index >= mPhotos.size()) return std::nullopt;
  return mPhotos[index].displayName;
}

std::optional<std::string> GThumbExportManager::imagePathAtIndex(std::uint32_t index) {
  if (index >= mPhotos.size() || !isExportable(mPhotos[index])) return std::nullopt;
  return mPhotos[index].path;
}

std::uint64_t GThumbExportManager::imageFileSizeAtIndex(std::uint32_t index) {
  if (index >= mPhotos.size() || !isExportable(mPhotos[index])) return 0;
  std::error_code error;
  // A size that cannot be read is reported as 0.
  return UserDirectories::fileSize(mPhotos[index].path, error).value_or(0);
}

std::optional<std::string> GThumbExportManager::thumbnailPathAtIndex(std::uint32_t index) {
  if (index >= mPhotos.size() || !isExportable(mPhotos[index])) return std::nullopt;
  return cachedThumbnail(mPhotos[index]);
}

std::optional<std::string> GThumbExportManager::albumNameAtIndex(std::uint32_t index) {
  // Only index 0 has an album, the current folder's name, which may itself be absent.
  if (index != 0) return std::nullopt;
  return mAlbum;
}

void GThumbExportManager::convertAhead(int width, int height) {
  if (width <= 0 || height <= 0) return;
  // Asking again for the running box keeps the conversions already done.
  if (mPool && mPoolBox == std::pair{width, height}) return;
  startPool(width, height);
}

void GThumbExportManager::startPool(int width, int height) {
  mPool.reset();  // waits for the conversions under way at the old size
  // The new pool holds every photo again, so no index counts as taken.
  mTaken.clear();
  std::error_code error;
  const auto staging = UserDirectories::privateTemporaryDirectory(error);
  // Each worker picks the converter by the file's type.
  auto converter = [this](const std::filesystem::path& source, const std::filesystem::path& dest,
                          const convert::ConvertOptions& options) -> convert::ConvertResult {
    // The key is the source path as a string, matching the paths stored in the constructor.
    const auto type = mImageTypes.find(source.string());
    if (type == mImageTypes.end()) return {"not a photo file"};
    if (type->second == "image/jpeg") return convert::convertToJpeg(source, dest, options);
    return mGThumb.convert(source, type->second, dest, options);
  };
  mPool = std::make_unique<convert::ConversionPool>(staging, 0, converter);
  mPoolBox = {width, height};
  std::vector<convert::ConversionJob> jobs;
  // Jobs are added in mPhotos order, one per photo, so a pool index is the same as a selection
  // index.
  for (const SelectedPhoto& photo : mPhotos) {
    convert::ConversionJob job;
    job.source = photo.path;
    job.options.maxWidth = width;
    job.options.maxHeight = height;
    jobs.push_back(std::move(job));
  }
  mPool->start(std::move(jobs));
}

bool GThumbExportManager::refuse(std::uint32_t index, const std::string& reason) {
  // The URI is logged when the photo has no local path. refuse always returns false, so callers
  // can return its result directly.
  PlatformLog::format("gThumb export: {}: {}",
                      mPhotos[index].path.empty() ? mPhotos[index].uri : mPhotos[index].path,
                      reason);
  return false;
}

bool GThumbExportManager::exportImageAtIndex(std::uint32_t index, const std::string& dest,
                                             const ExportOptionsRecord& options) {
  if (index >= mPhotos.size()) return false;
  // The kLargestSide limit also keeps the int casts below in range.
  if (options.fileFormat != ExportOptionsRecord::kJPEGFormat || options.width == 0 ||
      options.height == 0 || options.width > kLargestSide || options.height > kLargestSide)
    return refuse(index, "the plug-in asked for a format gThumb's export cannot write");
  if (!isExportable(mPhotos[index])) {
    const SelectedPhoto& photo = mPhotos[index];
    return refuse(index, !photo.regularFile   ? "not a file"
                         : photo.path.empty() ? "not a local file"
                                              : "not an image (" + photo.mimeType + ")");
  }
  const int width = static_cast<int>(options.width);
  const int height = static_cast<int>(options.height);
  // Another size than the one converted ahead, or a second export of the
  // same selection: convert again.
  if (!mPool || mPoolBox != std::pair{width, height} || mTaken.contains(index))
    startPool(width, height);
  mTaken.insert(index);
  // The pool's result for this photo decides the outcome, and a failure is logged with the pool's
  // message.
  const convert::ConvertResult result = mPool->take(index, dest);
  if (!result.ok()) return refuse(index, result.error);
  return true;
}

}  // namespace vn::gthumb
