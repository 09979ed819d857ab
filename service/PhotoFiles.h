#pragma once
// Where the service keeps photo bytes under its data folder:
//   incoming/<random>.part   an upload being received (removed on failure)
//   photos/<k0k1>/<key>      a stored photo, named by its stored-file key
//   thumbs/<k0k1>/<key>.jpg  its 32-pixel thumbnail, made on first request
// File names come only from keys this service made (32 hex digits), never from
// client text.
//
// Durability: an incoming file is flushed to disk (fsync) before it is moved
// into place, and its folder after the move, so a photo the service has
// acknowledged is whole on disk even after a crash or a power cut. What a
// crash leaves half done (incoming files, a photo moved into place whose
// catalogue entry was never committed) is removed at the next start.
// Thread: any; an Incoming belongs to the thread that receives its upload.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::service {

class PhotoFiles {
 public:
  // An upload being written. Bytes are gathered in aligned blocks; a full
  // block is written by a helper thread while the next one fills, so writing
  // overlaps with receiving from the network. Full blocks bypass the page
  // cache (O_DIRECT where the file system allows it): a stored photo is not
  // read back soon, and copying it through the cache would cost as much CPU as
  // receiving it. The file is removed when the Incoming goes, unless place()
  // moved it.
  // Thread: used by one thread; the helper only ever holds the block in flight.
  class Incoming {
   public:
    ~Incoming();
    Incoming(const Incoming&) = delete;
    Incoming& operator=(const Incoming&) = delete;

    // False once a write has failed (disk full, ...); later writes do nothing.
    bool write(const char* data, std::size_t length);
    // Writes out, flushes to disk and closes; false when anything failed.
    bool finish();
    // Moves the finished file to its final place and flushes the folder, so
    // the move is on disk too. False (and nothing at the destination) when it
    // fails. REQUIRES: finish() was true.
    bool place(const std::filesystem::path& destination);

   private:
    friend class PhotoFiles;
    Incoming(int fd, std::filesystem::path path);
    // Hands the filled block to the helper (after the previous one is done).
    bool flush();
    // Waits for the block in flight; false when its write failed.
    bool settle();
    int mFd;
    bool mOk = true;
    bool mPlaced = false;
    std::filesystem::path mPath;
    struct FreeBlock {
      void operator()(char* p) const { std::free(p); }
    };
    using Block = std::unique_ptr<char, FreeBlock>;
    bool mDirect = false;  // the descriptor has O_DIRECT
    Block mFilling;
    std::size_t mUsed = 0;
    std::uint64_t mWritten = 0;  // bytes handed to the helper so far
    Block mWriting;
    std::future<bool> mInFlight;
  };

  // Creates the folders when missing and clears incoming/ of leftovers from an
  // earlier run. Throws std::filesystem::filesystem_error when it cannot.
  explicit PhotoFiles(std::filesystem::path root);

  // A new incoming file, or nullptr when it cannot be created.
  std::unique_ptr<Incoming> createIncoming() const;

  // REQUIRES: isKey(key).
  std::filesystem::path photoPath(std::string_view key) const;
  std::filesystem::path thumbnailPath(std::string_view key) const;

  // Removes a stored photo and its thumbnail (after a failed catalogue entry).
  void remove(std::string_view key) const;

  // Removes photos and thumbnails whose key is not `catalogued`, and anything
  // else in their folders that this class did not put there (leftovers of a
  // crash between moving a photo into place and committing its entry).
  // Answers how many files went. REQUIRES: no upload is being received.
  std::size_t removeStrays(const std::function<bool(std::string_view key)>& catalogued) const;

  // The whole file, when it exists and is at most `maxBytes` long.
  static std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t maxBytes);
  // Writes `bytes` to `path` through a temporary file, flushed to disk, and a
  // rename, so a reader never sees a partial file.
  static bool writeAtomically(const std::filesystem::path& path, std::string_view bytes);

 private:
  std::filesystem::path mRoot;
};

}  // namespace vn::service
