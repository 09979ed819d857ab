#pragma once
// The files selected in a gThumb browser, as the export reads them: path,
// name shown to the user, size and MIME type. What the export manager will
// answer the plug-in with (image count, names, paths, sizes).
// Thread: gThumb's main thread.

#include <cstdint>
#include <string>
#include <vector>

typedef struct _GthBrowser GthBrowser;

namespace vn::gthumb {

struct SelectedPhoto {
  std::string path;         // local path; "" for a file that is not local
  std::string displayName;  // the name gThumb shows
  std::uint64_t size = 0;
  std::string mimeType;      // "" when gThumb does not know it
  bool regularFile = false;  // false for a folder or anything else that is no plain file
};

// The selection of `browser`, in the order gThumb shows it.
std::vector<SelectedPhoto> selectedPhotos(GthBrowser* browser);

// Whether the export can take the file: a local regular file of an image
// type. Folders, non-images and remote files are left out.
bool isExportable(const SelectedPhoto& photo);

// The number of selected files in `browser`.
unsigned selectionCount(GthBrowser* browser);

}  // namespace vn::gthumb
