/*
 * Writes each photo into `folder`, either copied unchanged (quality 2) or converted by the export
 * manager to a JPEG within a square box, and prints each written path on `out` and each failure on
 * `err`. freeName probes the folder for every photo, so an output written earlier in the loop
 * pushes a later one of the same name to " (2)", " (3)" and so on.
 */
#include "ConvertOnly.h"

#include <ostream>
#include <system_error>

#include "files/UserDirectories.h"

namespace vn::host {
namespace {

// `name` in `folder`, or with " (N)" before its extension when taken.
std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path base(name);
  std::filesystem::path candidate = folder / base;
  std::error_code error;
  // Given an error_code, exists() answers false when it cannot check, so the search stops there;
  // "a.jpg" taken gives "a (2).jpg".
  for (int n = 2; std::filesystem::exists(candidate, error); ++n)
    candidate = folder /
                (base.stem().string() + " (" + std::to_string(n) + ")" + base.extension().string());
  return candidate;
}

}  // namespace

int convertOnly(PhotoExportManager& manager, std::int64_t quality,
                const std::filesystem::path& folder, std::ostream& out, std::ostream& err) {
  std::error_code error;
  if (!UserDirectories::createFolder(folder, error)) {
    err << "vistuno-export: cannot make " << folder.string() << ": " << error.message() << "\n";
    return 1;
  }
  // Any quality but 0 gives 1280.
  const std::uint32_t side = quality == 0 ? 640 : 1280;
  int status = 0;
  for (std::uint32_t index = 0; index < manager.imageCount(); ++index) {
    const std::string original = manager.imageFileNameAtIndex(index).value_or("photo");
    if (quality == 2) {
      const auto dest = freeName(folder, original);
      std::filesystem::copy_file(*manager.imagePathAtIndex(index), dest, error);
      if (error) {
        err << "vistuno-export: " << original << ": " << error.message() << "\n";
        status = 1;
      } else {
        out << dest.string() << "\n";
      }
      continue;
    }
    // The name the upload gives a converted photo: its own with "jpg".
    const auto dest =
        freeName(folder, std::filesystem::path(original).replace_extension("jpg").string());
    if (manager.exportImageAtIndex(index, dest.string(), ExportOptionsRecord::jpeg(side, side))) {
      out << dest.string() << "\n";
    } else {
      // For an index below imageCount, a false from exportImageAtIndex has just appended its
      // reason.
      err << "vistuno-export: " << original << ": " << manager.failures().back().second << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace vn::host
