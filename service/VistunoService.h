#pragma once
// The stand-in Vistuno service: an HTTP server with the SOAP endpoint, the
// upload endpoint, album documents, images and the fault controls, over
// SQLite and photo files in a data folder.
//
// start() locks the data folder (one service per folder, until the object
// goes), opens the storage, removes what a crash left half done, applies the
// seed data, binds and serves on threads of its own (HttpServer.h: a
// reception thread for request heads and workers for requests); stop() ends
// serving: it wakes stalled or delayed replies, ends open connections and
// waits for the threads. The object is driven from one thread (the one that
// starts and stops it); the accessors may be used from any thread while it
// runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vn::service {

class Accounts;
class Faults;
class Photos;

struct ServiceConfig {
  std::string host = "127.0.0.1";  // address to listen on
  int port = 0;                    // 0: any free port
  std::filesystem::path dataDir;   // database and photo files (created when missing)
  // The host name in image URLs: "" for the build's default. The listening
  // port is added unless the name has one.
  std::string albumHost;
  // Name the listening address (host:port) in image URLs instead, so they
  // resolve as they are.
  bool listenAddressAsAlbumHost = false;
  std::uint64_t quotaBytes = 0;  // per-account storage quota; 0: unlimited
  std::uint64_t maxBodyBytes = 200ull * 1000 * 1000;
  std::vector<std::filesystem::path> seedFiles;
  bool demo = false;                              // create the demo accounts
  std::vector<std::string> faults;                // "key=value" fault settings (Faults.h)
  std::function<void(std::string_view)> logSink;  // one line per call; empty: stderr
  // How long a client may take to send a request's line and header fields.
  std::chrono::milliseconds requestHeadTimeout{10000};
};

class VistunoService {
 public:
  // The album host name when the configuration names none.
  static std::string defaultAlbumHost();

  // The photos stored for the account `user` (handle or e-mail address) in
  // the data folder `dataDir`, as the table of Photos::table(), read without
  // changing anything and without serving. Reads alongside a service running
  // on the folder: the table shows what that service had committed. False
  // with *error set (one line) when the folder holds no service data, cannot
  // be read, or has no such account.
  static bool listPhotos(const std::filesystem::path& dataDir, std::string_view user,
                         std::string* table, std::string* error);

  explicit VistunoService(ServiceConfig config);
  ~VistunoService();  // stops
  VistunoService(const VistunoService&) = delete;
  VistunoService& operator=(const VistunoService&) = delete;

  // False with *error set (one line) when a fault setting, the data folder
  // (missing, or in use by another service), the storage, the seed data or
  // the address (taken by another server) cannot be used.
  // REQUIRES: not started.
  bool start(std::string* error);
  void stop();

  // "http://host:port" once started.
  std::string url() const;
  int port() const;

  // Valid between start() and destruction.
  Faults& faults();
  Accounts& accounts();
  Photos& photos();

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace vn::service
