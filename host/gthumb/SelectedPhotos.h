#pragma once
// The files selected in a gThumb browser, as the export reads them: path,
// name shown to the user, size, MIME type and modification time; and the
// name of the folder the browser shows. What the export manager answers the
// plug-in with (image count, names, paths, sizes, the selected album).
// Thread: gThumb's main thread.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

typedef struct _GthBrowser GthBrowser;

namespace vn::gthumb {

struct SelectedPhoto {
  std::string path;         // local path; "" for a file that is not local
  std::string uri;          // the file's URI, which names its thumbnail in the desktop's cache
  std::string displayName;  // the name gThumb shows
  std::uint64_t size = 0;
  std::string mimeType;      // "" when gThumb does not know it
  bool regularFile = false;  // false for a folder or anything else that is no plain file
  std::time_t modified = 0;  // seconds since the epoch; 0 when unknown
};

// The selection of `browser`, in the order gThumb shows it.
std::vector<SelectedPhoto> selectedPhotos(GthBrowser* browser);

// Whether the export can take the file: a local regular file of an image
// type. Folders, non-images and remote files cannot be exported.
bool isExportable(const SelectedPhoto& photo);

// The number of selected files in `browser`.
unsigned selectionCount(GthBrowser* browser);

// The name of the folder `browser` shows (its display name); none when it
// shows no location or one without a name.
std::optional<std::string> currentFolderName(GthBrowser* browser);

}  // namespace vn::gthumb
