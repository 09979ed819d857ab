#include "ConvertToJpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "AtomicFile.h"
#include "ExifBlock.h"
#include "ImageOps.h"
#include "JpegCodec.h"
#include "VipsDecode.h"

namespace vn::convert {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string cannotRead(const std::filesystem::path& source, int error) {
  return "cannot read " + source.string() + ": " + std::strerror(error);
}

bool isJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

// Reads `source` when it is a JPEG (whole) or anything else (its first bytes,
// enough to tell). Only regular files are opened for reading: a folder, FIFO
// or device is refused before any read can block or run forever.
std::string readSource(const std::filesystem::path& source, std::vector<std::uint8_t>& bytes) {
  Fd file{::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == EISDIR) return "not a readable image (a folder)";
    return cannotRead(source, errno);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return cannotRead(source, errno);
  if (S_ISDIR(info.st_mode)) return "not a readable image (a folder)";
  if (!S_ISREG(info.st_mode)) return "not a readable image (not a regular file)";
  if (info.st_size == 0) return "not a readable image (empty file)";

  auto readUpTo = [&](std::size_t limit) -> int {
    while (bytes.size() < limit) {
      const std::size_t old = bytes.size();
      const std::size_t want = std::min<std::size_t>(limit - old, 1 << 20);
      bytes.resize(old + want);
      const ssize_t n = ::read(file.fd, bytes.data() + old, want);
      bytes.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n == 0) return 0;
      if (n < 0 && errno != EINTR) return errno;
    }
    return 0;
  };
  if (const int error = readUpTo(3)) return cannotRead(source, error);
  if (!isJpeg(bytes)) return {};
  if (info.st_size > kMaxJpegBytes) return "not a readable image (a JPEG file over 512 MB)";
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  // One byte over the limit tells a file that grew past it since fstat.
  if (const int error = readUpTo(static_cast<std::size_t>(kMaxJpegBytes) + 1))
    return cannotRead(source, error);
  if (bytes.size() > static_cast<std::size_t>(kMaxJpegBytes))
    return "not a readable image (a JPEG file over 512 MB)";
  if (bytes.empty()) return "not a readable image (empty file)";
  return {};
}

// Decodes a JPEG that TurboJPEG can give as RGB: shrunk on decoding, brought
// to the size by area averaging, turned upright from `orientation`.
bool decodeJpeg(std::vector<std::uint8_t>& bytes, const JpegHeader& header, Size box,
                int orientation, RgbImage& out, std::string& error) {
  const Size stored{header.width, header.height};
  const Size upright = swapsAxes(orientation) ? Size{stored.height, stored.width} : stored;
  const Size fit = fitWithin(upright, box);
  const Size storedFit = swapsAxes(orientation) ? Size{fit.height, fit.width} : fit;
  RgbImage decoded;
  if (!decodeJpegScaled(bytes, header, storedFit, decoded, error)) return false;
  std::vector<std::uint8_t>().swap(bytes);  // the file is no longer needed
  out = applyOrientation(areaResample(std::move(decoded), storedFit), orientation);
  return true;
}

}  // namespace

ConvertResult convertToJpeg(const std::filesystem::path& source, const std::filesystem::path& dest,
                            const ConvertOptions& options) {
  if (options.maxWidth <= 0 || options.maxHeight <= 0 || options.quality < 1 ||
      options.quality > 100) {
    return {"invalid conversion size or quality"};
  }
  const Size box{options.maxWidth, options.maxHeight};
  std::vector<std::uint8_t> bytes;
  if (std::string error = readSource(source, bytes); !error.empty()) return {error};

  RgbImage image;
  std::optional<ExifBlock> metadata;
  std::string error;
  const auto header = isJpeg(bytes) ? readJpegHeader(bytes) : std::nullopt;
  if (isJpeg(bytes) && !header) return {"not a readable image (damaged JPEG header)"};
  if (header && !header->cmyk) {
    const Size size{header->width, header->height};
    if (static_cast<long long>(size.width) * size.height > kMaxPixels)
      return {overPixelLimit(size, kMaxPixels)};
    metadata.emplace(findExifBlock(bytes));
    if (!decodeJpeg(bytes, *header, box, metadata->orientation(), image, error)) return {error};
  } else {
    // Everything else, CMYK JPEGs included, is libvips's to read.
    std::vector<std::uint8_t> exif;
    if (!decodeWithVips(source, box, kMaxPixels, image, exif, error)) return {error};
    metadata.emplace(exif);
  }

  std::vector<std::uint8_t> jpeg = encodeJpeg(image, options.quality);
  if (jpeg.empty()) return {"cannot encode the JPEG (out of memory)"};
  jpeg = insertExifBlock(std::move(jpeg),
                         metadata->exportBlock({image.width, image.height}, options.stripLocation));
  if (std::string failed = writeFileAtomically(dest, jpeg); !failed.empty()) return {failed};
  return {{}, image.width, image.height};
}

}  // namespace vn::convert
