#pragma once
// The plug-in's service client driven as the export drives it, one photo at a
// time, with the time each step takes: the sign-in with the album list, then
// per photo the find-image call and the post of the upload command.
//
// Thread: the thread of `loop`, which every call runs until its command has
// answered (2 minutes at the most). The loop must outlive the uploader.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "CMediaItem.h"
#include "CSoapClient.h"
#include "MSCCommandNotifiee.h"
#include "runloop/RunLoop.h"

namespace vn::bench {

// An item for the photo file at `path` as the export controller makes one;
// `crc` and `size` are the file's (taken as given, so a benchmark can leave
// the checksum out of what it times).
std::shared_ptr<CMediaItem> mediaItemFor(const std::filesystem::path& path,
                                         const std::string& album, std::uint32_t crc,
                                         std::uint64_t size);

class CommandUploader : private MSCCommandNotifiee {
 public:
  explicit CommandUploader(RunLoop& loop) : mLoop(loop) {}
  CommandUploader(const CommandUploader&) = delete;
  CommandUploader& operator=(const CommandUploader&) = delete;

  // Signs in with the service's "authenticate" and lists the albums, as the
  // export's sign-in sheet does; true when both answered.
  bool signIn(const std::string& user, const std::string& password);

  struct Upload {
    std::int32_t code = -1;  // the upload command's result (0: stored)
    double findSeconds = 0;  // from the start to the find-image answer
    double postSeconds = 0;  // from that answer to the upload's result
  };
  // Uploads `item` through the upload command (find-image, then the post).
  // A failed upload is cancelled, so the next one can run.
  Upload upload(std::shared_ptr<CMediaItem> item);

 private:
  void OnCommandReturn(CSCCommand& command) override;

  RunLoop& mLoop;
  CSoapClient mClient;
  std::optional<std::int32_t> mSignedIn;  // the album list's result
  std::optional<std::int32_t> mFound;     // the find-image result
  std::optional<std::int32_t> mUploaded;  // the upload's result
  std::chrono::steady_clock::time_point mFoundAt;
};

}  // namespace vn::bench
