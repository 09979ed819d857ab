#pragma once
// The host's export manager as the plug-in sees it: the images selected for
// export, their files, conversion to JPEG, the selected album and the host
// window that sheets attach to.
//
// The host hands its manager to the plug-in when it creates it and keeps it
// alive for the plug-in's whole life; the plug-in never owns or deletes it.
// Thread: every call is made on the host's main thread.
// Indexes run from 0 to imageCount() - 1 (albums: 0 to albumCount() - 1).

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace vn {
class Window;  // the user-interface contract's window (sheets attach to it)
}

// What exportImageAtIndex writes: six 32-bit fields in this order. The
// plug-in always asks for a JPEG of at most width x height pixels, with the
// fixed values 1, 0 and 0 in the three reserved fields, which a host that
// does not know them ignores.
struct ExportOptionsRecord {
  static constexpr std::uint32_t kJPEGFormat = 0x4A504547;  // the four characters "JPEG"

  std::uint32_t fileFormat;  // four-character code of the file format
  std::uint32_t reserved1;   // 1
  std::uint32_t reserved2;   // 0
  std::uint32_t width;       // pixels
  std::uint32_t height;      // pixels
  std::uint32_t reserved5;   // 0

  // A JPEG within `width` x `height` pixels (the plug-in uses 1280 or 640).
  static constexpr ExportOptionsRecord jpeg(std::uint32_t width, std::uint32_t height) {
    return ExportOptionsRecord{kJPEGFormat, 1, 0, width, height, 0};
  }
};
static_assert(sizeof(ExportOptionsRecord) == 24 && std::is_standard_layout_v<ExportOptionsRecord>);

class ExportImageProtocol {
 public:
  // Number of images selected for export.
  virtual std::uint32_t imageCount() = 0;
  // File name of the image, with its extension; none when the host has none.
  virtual std::optional<std::string> imageFileNameAtIndex(std::uint32_t index) = 0;
  // Path of the image file itself (unconverted).
  virtual std::optional<std::string> imagePathAtIndex(std::uint32_t index) = 0;
  // Size in bytes of that file.
  virtual std::uint64_t imageFileSizeAtIndex(std::uint32_t index) = 0;
  // Path of a thumbnail image file.
  virtual std::optional<std::string> thumbnailPathAtIndex(std::uint32_t index) = 0;
  // Writes the image, converted as `options` asks, to the file `dest`; true
  // once a JPEG file exists there. The call returns when the file is written.
  virtual bool exportImageAtIndex(std::uint32_t index, const std::string& dest,
                                  const ExportOptionsRecord& options) = 0;
  // Number of albums selected in the host.
  virtual std::uint32_t albumCount() = 0;
  // Name of that album; none when the host has none.
  virtual std::optional<std::string> albumNameAtIndex(std::uint32_t index) = 0;
  // The host window that the plug-in's sheets attach to; not owned, lives as
  // long as the manager.
  virtual vn::Window* window() = 0;

 protected:
  ~ExportImageProtocol() = default;
};
