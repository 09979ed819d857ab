#pragma once
// The dry run (--convert-to DIR): the photos converted exactly as an export at
// the chosen size would convert them (the same export manager, the same pool
// of workers), written into DIR under the names the upload would give them,
// without signing in. A name that is taken gets " (2)", " (3)", ... before
// its extension.
// Thread: the main thread.

#include <filesystem>
#include <iosfwd>

#include "PhotoExportManager.h"

namespace vn::host {

// 0 when every photo was written, 1 when some could not be (each named on
// `err`). `quality` as RunSettings::quality; 2 copies the files themselves.
int convertOnly(PhotoExportManager& manager, std::int64_t quality,
                const std::filesystem::path& folder, std::ostream& out, std::ostream& err);

}  // namespace vn::host
