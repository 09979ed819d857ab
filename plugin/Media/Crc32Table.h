#pragma once
// The reflected CRC-32 (polynomial 0xEDB88320, as used by zlib, gzip and
// Ethernet) as a 256-entry table, and the byte-at-a-time checksum over it.
//
// The table-driven function is the reference: it is obviously correct and
// slow. The production checksum (CMediaItem::ComputeCRC2) uses a vectorised
// implementation; tests and the benchmark compare it against this one.
// Thread: any; everything here is constant or pure.

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32_detail {

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace crc32_detail

// T[i] is the CRC register after feeding the byte i into a zero register.
inline constexpr std::array<std::uint32_t, 256> adwCrc32Table = crc32_detail::MakeCrc32Table();

static_assert(adwCrc32Table[0] == 0x00000000u);
static_assert(adwCrc32Table[1] == 0x77073096u);
static_assert(adwCrc32Table[2] == 0xEE0E612Cu);
static_assert(adwCrc32Table[255] == 0x2D02EF8Du);

// Continues the CRC-32 `crc` over `size` bytes at `data`, one byte at a time.
// Same calling convention as zlib's crc32() and libdeflate_crc32(): start
// with 0, feed the bytes in order in as many calls as convenient, and the
// result is the finished CRC-32 of all of them.
// REQUIRES: data points at `size` readable bytes (any pointer when size is 0).
inline std::uint32_t Crc32Reference(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  std::uint32_t c = ~crc;
  for (std::size_t i = 0; i < size; ++i) c = adwCrc32Table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}
