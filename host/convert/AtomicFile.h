#pragma once
// Whole files that appear complete or not at all: written under a temporary
// name in the destination's folder, then renamed over the destination.
// Thread: any.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vn::convert {

// Writes `bytes` to `dest`, replacing it. The file gets the permissions the
// process's umask gives a new file. On failure nothing is left at the
// temporary name, `dest` is untouched, and the result is a one-line reason
// ("cannot write <dest>: <why>"); "" on success.
std::string writeFileAtomically(const std::filesystem::path& dest,
                                std::span<const std::uint8_t> bytes);

// Moves `from` to `dest`, replacing it: a rename within one file system, else
// a copy written as above and the removal of `from`. Same result as above.
std::string moveFile(const std::filesystem::path& from, const std::filesystem::path& dest);

}  // namespace vn::convert
