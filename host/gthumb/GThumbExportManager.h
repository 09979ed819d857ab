#pragma once
// The plug-in's export manager over a gThumb selection: the selected files
// (names, paths, sizes, gThumb's thumbnails), the selected album (the name of
// the folder the browser shows, or none), the window the plug-in's sheets go
// on, and each photo converted to a JPEG within the size the plug-in asks for.
//
// Every selected file counts, as the user selected it. One the export cannot
// take answers false to exportImageAtIndex, so the plug-in gives it up, notes
// it in its error log and counts it in its report; the reason goes to the
// platform log. That is a photo that cannot be read (also one removed, or
// replaced by a folder, since it was selected), and a folder, a file that is
// not an image or not local: those also answer no path (and size 0), so that
// they are not sent as photos when the files themselves are uploaded.
//
// Conversion runs on a pool of worker threads, ahead of the plug-in's calls:
// convertAhead() starts the whole selection at the size the settings box
// shows, as soon as the export dialog is up, so that the Export button finds
// most photos ready and gThumb's window is not held up; an export call at
// another size starts again at that size. JPEG files go through the
// project's converter (orientation applied, metadata kept), other formats
// through gThumb's loaders and saver (GThumbConverter).
//
// Thread: gThumb's main thread (the pool's workers are its own).
// Lifetimes: `window` must outlive the manager.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ConversionPool.h"
#include "ExportImageProtocol.h"
#include "GThumbConverter.h"
#include "SelectedPhotos.h"

namespace vn::gthumb {

class GThumbExportManager final : public ExportImageProtocol {
 public:
  GThumbExportManager(std::vector<SelectedPhoto> photos, std::optional<std::string> album,
                      vn::Window& window);
  // Cancels the conversions not started and waits for those under way.
  ~GThumbExportManager();

  std::uint32_t imageCount() override;
  std::optional<std::string> imageFileNameAtIndex(std::uint32_t index) override;
  std::optional<std::string> imagePathAtIndex(std::uint32_t index) override;
  std::uint64_t imageFileSizeAtIndex(std::uint32_t index) override;
  // gThumb's thumbnail of the photo in the desktop's thumbnail cache (large,
  // else normal) when it made a valid one; none otherwise.
  std::optional<std::string> thumbnailPathAtIndex(std::uint32_t index) override;
  // Waits for the photo's conversion (usually done ahead); false when the
  // file cannot be exported.
  bool exportImageAtIndex(std::uint32_t index, const std::string& dest,
                          const ExportOptionsRecord& options) override;
  std::uint32_t albumCount() override { return mAlbum ? 1 : 0; }
  std::optional<std::string> albumNameAtIndex(std::uint32_t index) override;
  vn::Window* window() override { return &mWindow; }

  // Starts converting the whole selection to fit within width x height,
  // unless that is under way or done already. Conversions under way at
  // another size are waited for (one per worker) and their results dropped.
  void convertAhead(int width, int height);

 private:
  void startPool(int width, int height);
  bool refuse(std::uint32_t index, const std::string& reason);

  std::vector<SelectedPhoto> mPhotos;
  // The MIME type of each photo the export can take, by path; read by the
  // pool's workers (it never changes).
  std::unordered_map<std::string, std::string> mImageTypes;
  std::optional<std::string> mAlbum;
  vn::Window& mWindow;
  GThumbConverter mGThumb;  // outlives the pool, whose workers use it
  std::unique_ptr<convert::ConversionPool> mPool;
  std::pair<int, int> mPoolBox;    // the size the pool converts to
  std::set<std::uint32_t> mTaken;  // photos taken from the pool
};

}  // namespace vn::gthumb
