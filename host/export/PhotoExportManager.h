#pragma once
// The host's export manager over photo files: what the plug-in asks of the
// photo library (the selection, its files, the selected album, the window its
// sheets attach to) and the conversion of each photo to a JPEG within a size.
//
// Conversion runs ahead: at the first export call the whole selection is
// handed to a pool of workers at that size, so later calls find their photo
// ready (ConversionPool). A photo that cannot be converted answers false and
// its reason is kept for the host's report.
//
// Thumbnails, which the plug-in records with each photo, are small JPEGs made
// on request in a folder of this run's own in the cache
// ($XDG_CACHE_HOME/vistuno-export/thumbnails, else ~/.cache/...), removed
// with the manager: from the converted photo when there is one, else from the
// original.
//
// Thread: the host's main thread (the pool's workers are its own).

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConversionPool.h"
#include "ExportImageProtocol.h"
#include "ui/Window.h"

namespace vn::host {

class PhotoExportManager final : public ExportImageProtocol {
 public:
  struct Settings {
    std::vector<std::filesystem::path> photos;
    std::optional<std::string> album;  // the album selected in the host; none: no album
    bool stripLocation = false;
    unsigned workers = 0;  // conversion threads; 0: one per core
  };

  explicit PhotoExportManager(Settings settings);
  ~PhotoExportManager();

  std::uint32_t imageCount() override;
  std::optional<std::string> imageFileNameAtIndex(std::uint32_t index) override;
  std::optional<std::string> imagePathAtIndex(std::uint32_t index) override;
  std::uint64_t imageFileSizeAtIndex(std::uint32_t index) override;
  std::optional<std::string> thumbnailPathAtIndex(std::uint32_t index) override;
  bool exportImageAtIndex(std::uint32_t index, const std::string& dest,
                          const ExportOptionsRecord& options) override;
  std::uint32_t albumCount() override { return mSettings.album ? 1 : 0; }
  std::optional<std::string> albumNameAtIndex(std::uint32_t index) override;
  vn::Window* window() override { return &mWindow; }

  vn::Window& hostWindow() { return mWindow; }
  // Why photos could not be converted, by file name, in the order they failed.
  const std::vector<std::pair<std::string, std::string>>& failures() const { return mFailures; }
  // Ends the conversions ahead (the run is over).
  void finishConversions() { mPool.reset(); }

 private:
  Settings mSettings;
  vn::Window mWindow{"host", "Vistuno Exporter"};
  std::unique_ptr<convert::ConversionPool> mPool;
  std::optional<std::pair<int, int>> mPoolBox;      // the size the pool converts to
  std::map<std::uint32_t, std::string> mConverted;  // index -> the file written for it
  std::filesystem::path mThumbnails;                // this run's thumbnail folder
  std::vector<std::pair<std::string, std::string>> mFailures;
};

}  // namespace vn::host
