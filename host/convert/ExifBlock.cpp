/*
 * Parses a photo's EXIF block with libexif, reads its orientation, and rewrites it for an exported
 * copy; it also finds the block in a source JPEG and writes it into an encoded one. An ExifBlock
 * owns one libexif allocator and one parsed ExifData for its lifetime, and the destructor releases
 * both. exportBlock edits that parsed data in place before saving it, so a second call works on
 * the already edited tags. findExifBlock returns a view into the caller's bytes, which the
 * constructor parses.
 */
#include "ExifBlock.h"

#include <libexif/exif-utils.h>

#include <algorithm>
#include <cstring>

namespace vn::convert {
namespace {

// The largest payload of one JPEG segment: its 16-bit length counts itself.
constexpr std::size_t kMaxSegmentPayload = 65535 - 2;

constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// Always removes the first entry, since each removal shifts the rest down, until the directory is
// empty.
void removeAll(ExifContent* content) {
  while (content->count > 0) exif_content_remove_entry(content, content->entries[0]);
}

void remove(ExifContent* content, ExifTag tag) {
  while (ExifEntry* entry = exif_content_get_entry(content, tag))
    exif_content_remove_entry(content, entry);
}

// Replaces any entry `tag` of `content` by one number of `format` (SHORT or
// LONG), written in the block's byte order.
void put(ExifMem* mem, ExifData* data, ExifContent* content, ExifTag tag, ExifFormat format,
         std::uint32_t value) {
  // Removing every existing copy first leaves exactly one entry for `tag` afterwards.
  remove(content, tag);
  ExifEntry* entry = exif_entry_new_mem(mem);
  if (!entry) return;
  const unsigned size = exif_format_get_size(format);
  entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
  if (entry->data) {
    entry->tag = tag;
    entry->format = format;
    entry->components = 1;
    entry->size = size;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (format == EXIF_FORMAT_SHORT)
      exif_set_short(entry->data, order, static_cast<ExifShort>(value));
    else
      exif_set_long(entry->data, order, value);
    exif_content_add_entry(content, entry);
  }
  // Once added, the directory holds its own reference, so dropping ours leaves the entry alive in
  // it; when the data allocation failed, this frees the bare entry and the tag is simply left out.
  exif_entry_unref(entry);
}

std::size_t entryCount(const ExifData* data) {
  std::size_t count = 0;
  // Directories that libexif did not create are counted as holding no entries.
  for (const ExifContent* content : data->ifd) count += content ? content->count : 0;
  return count;
}

}  // namespace

ExifBlock::ExifBlock(std::span<const std::uint8_t> block) {
  // libexif takes the length as unsigned, so a block over 4 GiB is refused rather than cut short
  // by the cast.
  if (block.size() < sizeof kExifHeader || block.size() > 0xffffffffu ||
      std::memcmp(block.data(), kExifHeader, sizeof kExifHeader) != 0) {
    return;
  }
  mMem = exif_mem_new_default();
  if (!mMem) return;
  mData = exif_data_new_mem(mMem);
  if (!mData) return;
  // Keep the block as it is: tags libexif does not know are kept, and no
  // "mandatory" tag is invented with a made-up value.
  exif_data_unset_option(mData, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_unset_option(mData, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(mData, block.data(), static_cast<unsigned>(block.size()));
}

ExifBlock::~ExifBlock() {
  if (mData) exif_data_unref(mData);
  if (mMem) exif_mem_unref(mMem);
}

bool ExifBlock::empty() const {
  // A block that parsed but yielded no entries counts as empty, so orientation() gives 1 and
  // exportBlock gives nothing.
  return !mData || entryCount(mData) == 0;
}

int ExifBlock::orientation() const {
  if (empty()) return 1;
  const ExifEntry* entry = exif_content_get_entry(mData->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // The size check guards the two-byte read below against a damaged entry.
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->size < 2 || !entry->data) return 1;
  const int value = exif_get_short(entry->data, exif_data_get_byte_order(mData));
  return value >= 1 && value <= 8 ? value : 1;
}

std::vector<std::uint8_t> ExifBlock::exportBlock(Size size, bool stripLocation) {
  if (empty()) return {};
  ExifContent* ifd0 = mData->ifd[EXIF_IFD_0];
  ExifContent* exif = mData->ifd[EXIF_IFD_EXIF];
  if (exif_content_get_entry(ifd0, EXIF_TAG_ORIENTATION))
    put(mMem, mData, ifd0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1);
  // Some writers also give the size in the first directory, TIFF style.
  if (exif_content_get_entry(ifd0, EXIF_TAG_IMAGE_WIDTH))
    put(mMem, mData, ifd0, EXIF_TAG_IMAGE_WIDTH, EXIF_FORMAT_LONG, size.width);
  if (exif_content_get_entry(ifd0, EXIF_TAG_IMAGE_LENGTH))
    put(mMem, mData, ifd0, EXIF_TAG_IMAGE_LENGTH, EXIF_FORMAT_LONG, size.height);
  // Unlike orientation and the TIFF-style size, the pixel dimensions are written even when the
  // source had none.
  put(mMem, mData, exif, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, size.width);
  put(mMem, mData, exif, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_LONG, size.height);

  // The thumbnail shows the original, possibly the other way up; the second
  // directory only describes it.
  if (mData->data) exif_mem_free(mMem, mData->data);
  // Resetting the pointer and size makes the save below write no thumbnail.
  mData->data = nullptr;
  mData->size = 0;
  removeAll(mData->ifd[EXIF_IFD_1]);
  if (stripLocation) removeAll(mData->ifd[EXIF_IFD_GPS]);

  // The first pass saves with the maker note; only when that result is empty or too large for one
  // segment is the maker note removed and the block saved again.
  for (bool withMakerNote : {true, false}) {
    if (!withMakerNote) remove(exif, EXIF_TAG_MAKER_NOTE);
    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(mData, &saved, &savedSize);
    std::vector<std::uint8_t> bytes;
    // Capping at 65533 bytes lets the APP1 length (payload plus 2) fit its 16 bits.
    if (saved && savedSize > 0 && savedSize <= kMaxSegmentPayload)
      bytes.assign(saved, saved + savedSize);
    if (saved) exif_mem_free(mMem, saved);
    if (!bytes.empty()) return bytes;
  }
  return {};
}

std::span<const std::uint8_t> findExifBlock(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return {};
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xff) return {};
    const std::uint8_t marker = jpeg[at + 1];
    // In a run of 0xff bytes, stepping one byte puts the next 0xff where a marker is expected.
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xd9 || marker == 0xda) return {};             // end of image, start of scan
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
      at += 2;
      continue;
    }
    const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    // The length counts its own two bytes, so the payload starts at at + 4 and has length - 2
    // bytes; length 2 is an empty payload.
    if (length < 2 || at + 2 + length > jpeg.size()) return {};
    const auto payload = jpeg.subspan(at + 4, length - 2);
    if (marker == 0xe1 && payload.size() >= sizeof kExifHeader &&
        std::memcmp(payload.data(), kExifHeader, sizeof kExifHeader) == 0) {
      return payload;
    }
    at += 2 + length;
  }
  return {};
}

std::vector<std::uint8_t> insertExifBlock(std::vector<std::uint8_t> jpeg,
                                          std::span<const std::uint8_t> block) {
  if (block.empty()) return jpeg;
  std::size_t rest = 2;  // after the start-of-image marker
  if (jpeg.size() >= 11 && jpeg[2] == 0xff && jpeg[3] == 0xe0 &&
      std::memcmp(jpeg.data() + 6, "JFIF", 5) == 0) {
    // The JFIF length counts its own two bytes, so with the usual 16 the skip is 2 (SOI) + 2 (APP0
    // marker) + 16, giving rest 20.
    rest = 4 + ((std::size_t{jpeg[4]} << 8) | jpeg[5]);
  }
  // For a 1000-byte block, length is 1002, written below as 0x03 0xEA.
  const std::size_t length = block.size() + 2;
  std::vector<std::uint8_t> out;
  out.reserve(jpeg.size() + block.size() + 4);
  out.insert(out.end(), {0xff, 0xd8, 0xff, 0xe1, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length & 0xff)});
  out.insert(out.end(), block.begin(), block.end());
  // The min keeps a JFIF length that points past the end from starting the copy beyond it.
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(rest, jpeg.size())),
             jpeg.end());
  return out;
}

}  // namespace vn::convert
