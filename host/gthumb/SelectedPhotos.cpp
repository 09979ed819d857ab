/*
 * Reads a gThumb browser's state for the export. selectedPhotos maps the list view's selected tree
 * paths to the file list's GthFileData entries and copies each one's path, URI, name, size, MIME
 * type, file type and modification time into a SelectedPhoto. isExportable judges a photo from
 * those copied fields alone, while selectionCount and currentFolderName read the view and the
 * location directly.
 */
#include "SelectedPhotos.h"

#include "GThumb.h"

namespace vn::gthumb {

std::vector<SelectedPhoto> selectedPhotos(GthBrowser* browser) {
  std::vector<SelectedPhoto> photos;
  GtkWidget* view = gth_browser_get_file_list_view(browser);
  GtkWidget* list = gth_browser_get_file_list(browser);
  // Without a list view or file list, the selection is simply empty, not an error.
  if (!view || !list) return photos;
  GList* paths = gth_file_selection_get_selected(GTH_FILE_SELECTION(view));
  GList* files = gth_file_list_get_files(GTH_FILE_LIST(list), paths);
  for (GList* item = files; item; item = item->next) {
    auto* data = static_cast<GthFileData*>(item->data);
    SelectedPhoto photo;
    // A file with no local path gets no path here and keeps "", which isExportable then refuses;
    // the GLib string is copied before it is freed.
    if (char* path = g_file_get_path(data->file)) {
      photo.path = path;
      g_free(path);
    }
    if (char* uri = g_file_get_uri(data->file)) {
      photo.uri = uri;
      g_free(uri);
    }
    if (const char* name = g_file_info_get_display_name(data->info)) photo.displayName = name;
    // Falls back to the last path component: "/home/a/b.jpg" gives "b.jpg", and a path without '/'
    // gives npos + 1 = 0, so the whole path.
    if (photo.displayName.empty() && !photo.path.empty())
      photo.displayName = photo.path.substr(photo.path.rfind('/') + 1);
    const goffset size = g_file_info_get_size(data->info);
    // A zero or negative size becomes 0, so the unsigned field never wraps.
    photo.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (const char* mime = gth_file_data_get_mime_type(data)) photo.mimeType = mime;
    photo.regularFile = g_file_info_get_file_type(data->info) == G_FILE_TYPE_REGULAR;
    // GIO answers 0 when the info lacks this attribute, which matches "unknown".
    photo.modified = static_cast<std::time_t>(
        g_file_info_get_attribute_uint64(data->info, G_FILE_ATTRIBUTE_TIME_MODIFIED));
    photos.push_back(std::move(photo));
  }
  // Both lists are owned here and freed once copied; no SelectedPhoto points into them.
  _g_object_list_unref(files);
  _gtk_tree_path_list_free(paths);
  return photos;
}

bool isExportable(const SelectedPhoto& photo) {
  return photo.regularFile && !photo.path.empty() && photo.mimeType.starts_with("image/");
}

unsigned selectionCount(GthBrowser* browser) {
  GtkWidget* view = gth_browser_get_file_list_view(browser);
  return view ? gth_file_selection_get_n_selected(GTH_FILE_SELECTION(view)) : 0;
}

std::optional<std::string> currentFolderName(GthBrowser* browser) {
  GthFileData* location = gth_browser_get_location_data(browser);
  if (!location || !location->info) return std::nullopt;
  const char* name = g_file_info_get_display_name(location->info);
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

}  // namespace vn::gthumb
