/*
 * Builds and runs the HTTP service over a data folder. start() checks the fault settings, locks
 * and opens the folder, applies seed data, creates the request log, registers the routes, binds,
 * and only then fills the shared ServiceContext, because its base URL needs the bound port; the
 * endpoints keep a pointer to that context. It then runs the accept loop on its own thread and
 * waits until the loop is really running. stop() reverses this, and the destructor calls it.
 * listPhotos reads a folder's database on its own, without an Impl or a server.
 */
#include "VistunoService.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "ControlEndpoint.h"
#include "Database.h"
#include "FolderLock.h"
#include "HttpServer.h"
#include "MediaEndpoint.h"
#include "RequestBody.h"
#include "SeedFile.h"
#include "ServiceContext.h"
#include "SoapEndpoint.h"
#include "UploadEndpoint.h"

#ifndef VN_DEFAULT_ALBUM_HOST
// Used by defaultAlbumHost() when the build defines no other name; start() then adds ":PORT"
// unless the name already holds a colon or the port is 80.
#define VN_DEFAULT_ALBUM_HOST "albums.vistuno.example"
#endif

namespace vn::service {
namespace {

// A regular expression matching exactly `path`.
std::string exactly(std::string_view path) {
  // Each regex metacharacter gets a backslash, so a literal path matches only itself. For example
  // "/x.php" becomes "/x\.php", and its dot no longer matches any character.
  std::string out;
  for (char c : path) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string hostForUrl(const std::string& host) {
  if (host == "0.0.0.0" || host.empty()) return "127.0.0.1";
  if (host == "::") return "[::1]";
  if (host.find(':') != std::string::npos) return "[" + host + "]";
  return host;
}

}  // namespace

// Members are destroyed in reverse order. The server goes before the endpoints, the endpoints
// before the context they point to, and accounts and photos before the database whose pointer they
// hold.
struct VistunoService::Impl {
  explicit Impl(ServiceConfig c) : config(std::move(c)) {}

  ServiceConfig config;
  std::unique_ptr<FolderLock> lock;  // declared first: released last
  std::unique_ptr<Database> db;
  std::unique_ptr<PhotoFiles> files;
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<Photos> photos;
  std::unique_ptr<Faults> faults;
  std::unique_ptr<RequestLog> log;
  ServiceContext context;
  std::unique_ptr<SoapEndpoint> soap;
  std::unique_ptr<UploadEndpoint> upload;
  std::unique_ptr<MediaEndpoint> media;
  std::unique_ptr<ControlEndpoint> control;
  std::unique_ptr<HttpServer> server;
  std::thread thread;
  // The port bindTo actually returned. It differs from config.port when that is 0.
  int port = 0;
  // Set only after the accept loop is confirmed running, so a failed start leaves stop() doing
  // nothing.
  bool running = false;

  // "" or why the data folder cannot be used.
  std::string openStorage();
  void route();
};

std::string VistunoService::defaultAlbumHost() {
  return VN_DEFAULT_ALBUM_HOST;
}

// The file is checked first, so a folder without the database gets the one-line "holds no service
// data" message. Otherwise the folder is opened read-only, the account is resolved from the handle
// or e-mail address, and any StoreError becomes one line in *error.
bool VistunoService::listPhotos(const std::filesystem::path& dataDir, std::string_view user,
                                std::string* table, std::string* error) {
  const std::filesystem::path file = dataDir / "vistuno.db";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    *error = dataDir.string() + " holds no service data (no vistuno.db)";
    return false;
  }
  try {
    Database db(file, Database::Access::kReadOnly);
    Accounts accounts(&db);
    Photos photos(&db);
    auto account = accounts.accountIdForUser(user);
    if (!account) {
      *error = "no account " + std::string(user) + " in " + dataDir.string();
      return false;
    }
    *table = Photos::table(photos.storedIn(*account));
    return true;
  } catch (const StoreError& failure) {
    *error = "cannot read " + file.string() + ": " + failure.what();
    return false;
  }
}

VistunoService::VistunoService(ServiceConfig config)
    : mImpl(std::make_unique<Impl>(std::move(config))) {}

// stop() returns at once when the service never started or has already stopped.
VistunoService::~VistunoService() {
  stop();
}

// Directory creation or opening the database may throw; start() catches this. FolderLock::acquire
// fills `error` when it fails, and that text is returned unchanged.
std::string VistunoService::Impl::openStorage() {
  std::filesystem::create_directories(config.dataDir);
  std::string error;
  lock = FolderLock::acquire(config.dataDir, &error);
  if (!lock) return error;
  // Only now, with the folder to itself, may it clear what an earlier run left.
  files = std::make_unique<PhotoFiles>(config.dataDir);
  db = std::make_unique<Database>(config.dataDir / "vistuno.db");
  accounts = std::make_unique<Accounts>(db.get());
  photos = std::make_unique<Photos>(db.get());
  // photos must exist before this call: the callback asks it whether a file's key is a stored
  // photo.
  files->removeStrays([this](std::string_view key) { return photos->exists(key); });
  return {};
}

void VistunoService::Impl::route() {
  using httplib::ContentReader;
  using httplib::Request;
  using httplib::Response;

  HttpServer::Limits limits;
  limits.head = config.requestHeadTimeout;
  // The line callback uses log, so route() must run after start() creates it.
  server = std::make_unique<HttpServer>(limits, [this](std::string_view line) { log->note(line); });
  server->set_payload_max_length(config.maxBodyBytes);
  server->set_tcp_nodelay(true);

  // Each request's context begins here and ends in the logger below. A request without
  // Content-Length passes on. One that declares a length within maxBodyBytes also passes.
  // Otherwise the reply is 413 when the length is over the limit, or 400 when it cannot be read,
  // and the connection closes after the reply so the unread body is never parsed as the next
  // request. With the default limit of 200,000,000, a Content-Length of 200,000,001 gets 413 "-3
  // body too large".
  server->set_pre_routing_handler([this](const Request& req, Response& res) {
    RequestContext::begin();
    // A body over the limit is refused before any of it is read.
    if (!req.has_header("Content-Length")) return httplib::Server::HandlerResponse::Unhandled;
    auto length = RequestBody::declaredLength(req);
    if (length && *length <= config.maxBodyBytes) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    HttpServer::closeAfterReply();
    res.status = length ? 413 : 400;
    res.set_content(length ? "-3 body too large" : "-3 invalid Content-Length", kPlainText);
    return httplib::Server::HandlerResponse::Handled;
  });
  server->set_logger([this](const Request& req, const Response& res) {
    log->request(req, res);
    RequestContext::end();
  });
  // A std::exception's what() is logged. Any other thrown value is logged as "unknown exception".
  // The client always gets 500 "-1 internal error".
  server->set_exception_handler([this](const Request&, Response& res, std::exception_ptr ep) {
    std::string what = "unknown exception";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    log->note("request failed: " + what);
    res.status = 500;
    res.set_content("-1 internal error", kPlainText);
  });

  // httplib tries routes in the order they are registered and uses the first match, so these exact
  // paths must come before the ".*" catch-alls below.
  server->Post(exactly(kSoapPath),
               [this](const Request& req, Response& res, const ContentReader& reader) {
                 soap->handle(req, res, reader);
               });
  server->Post(exactly(kUploadPath),
               [this](const Request& req, Response& res, const ContentReader& reader) {
                 upload->handle(req, res, reader);
               });
  server->Post("/control/faults",
               [this](const Request& req, Response& res, const ContentReader& reader) {
                 control->setFaults(req, res, reader);
               });
  server->Post("/control/reset",
               [this](const Request& req, Response& res, const ContentReader& reader) {
                 control->reset(req, res, reader);
               });
  server->Post("/control/discard",
               [this](const Request& req, Response& res, const ContentReader& reader) {
                 control->discard(req, res, reader);
               });
  // Any other request with a body: the body is read (within the limit) and
  // dropped, so it never piles up in memory, and the answer is 404.
  auto notFound = [this](const Request& req, Response& res, const ContentReader& reader) {
    RequestBody::drain(req, res, reader, config.maxBodyBytes);
    res.status = 404;
    res.set_content("-6 not found", kPlainText);
  };
  // Registered last, so it only catches methods and paths that no route above matched.
  server->Post(".*", notFound);
  server->Put(".*", notFound);
  server->Patch(".*", notFound);
  server->Delete(".*", notFound);

  // Only a 32-character lowercase hex segment between prefix and suffix matches. GET has no
  // catch-all, so other GET paths get the library's own 404.
  server->Get(exactly(kFoldersPrefix) + "([0-9a-f]{32})" + exactly(kFoldersSuffix),
              [this](const Request& req, Response& res) { media->folders(req, res); });
  server->Get(exactly(kImagePath),
              [this](const Request& req, Response& res) { media->image(req, res); });
  server->Get("/control/faults",
              [this](const Request& req, Response& res) { control->getFaults(req, res); });
  server->Get("/control/photos",
              [this](const Request& req, Response& res) { control->photos(req, res); });
  server->Get("/control/photo",
              [this](const Request& req, Response& res) { control->photo(req, res); });
}

bool VistunoService::start(std::string* error) {
  Impl& m = *mImpl;
  auto failed = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (m.running) return failed("already started");
  // A client that goes away mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Each setting is applied in turn, and the first one refused ends start() before the data folder
  // is touched.
  m.faults = std::make_unique<Faults>(m.config.quotaBytes);
  for (const auto& setting : m.config.faults) {
    if (std::string problem = m.faults->apply(setting); !problem.empty()) return failed(problem);
  }
  if (m.config.dataDir.empty()) return failed("no data folder given");
  try {
    if (std::string problem = m.openStorage(); !problem.empty()) return failed(problem);
  } catch (const std::exception& e) {
    return failed(std::string("cannot open the data folder: ") + e.what());
  }
  if (m.config.demo) {
    if (std::string problem = SeedFile::apply(SeedFile::kDemo, *m.accounts); !problem.empty()) {
      return failed("demo data: " + problem);
    }
  }
  for (const auto& seed : m.config.seedFiles) {
    if (std::string problem = SeedFile::applyFile(seed, *m.accounts); !problem.empty()) {
      return failed(problem);
    }
  }
  m.log = std::make_unique<RequestLog>(m.config.logSink);

  m.route();
  // A port of 0 or less means the bind failed. strerror(errno) is appended only when errno is set.
  m.port = m.server->bindTo(m.config.host, m.config.port);
  if (m.port <= 0) {
    std::string reason = errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
    return failed("cannot listen on " + m.config.host + ":" + std::to_string(m.config.port) +
                  reason);
  }

  const std::string hostPort = hostForUrl(m.config.host) + ":" + std::to_string(m.port);
  std::string albumHost = m.config.albumHost.empty() ? defaultAlbumHost() : m.config.albumHost;
  if (m.config.listenAddressAsAlbumHost) {
    albumHost = hostPort;
  } else if (albumHost.find(':') == std::string::npos && m.port != 80) {
    albumHost += ":" + std::to_string(m.port);
  }
  m.context =
      ServiceContext{m.accounts.get(), m.photos.get(),       m.files.get(), m.faults.get(),
                     m.log.get(),      "http://" + hostPort, albumHost,     m.config.maxBodyBytes};
  m.soap = std::make_unique<SoapEndpoint>(&m.context);
  m.upload = std::make_unique<UploadEndpoint>(&m.context);
  m.media = std::make_unique<MediaEndpoint>(&m.context);
  m.control = std::make_unique<ControlEndpoint>(&m.context);

  // Set when listen_after_bind returns, which is how the loop below tells a server that gave up
  // without ever running.
  auto listenReturned = std::make_shared<std::atomic<bool>>(false);
  m.thread = std::thread([&m, listenReturned] {
    m.server->listen_after_bind();
    *listenReturned = true;
  });
  // stop() only reaches a server that has entered its accept loop.
  while (!m.server->is_running() && !*listenReturned) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The server is not running, so listen has returned: the thread can be joined at once.
  if (!m.server->is_running()) {
    m.thread.join();
    m.server->stopServing();
    return failed("the server did not start");
  }
  m.running = true;
  return true;
}

// Fault delays are interrupted first so stalled replies finish. Then the accept loop is stopped,
// its thread joined, and serving ended, in the same order as start's failure path.
void VistunoService::stop() {
  Impl& m = *mImpl;
  if (!m.running) return;
  m.running = false;
  m.faults->interrupt();
  m.server->stop();
  m.thread.join();
  m.server->stopServing();
}

std::string VistunoService::url() const {
  return mImpl->context.baseUrl;
}
int VistunoService::port() const {
  return mImpl->port;
}
// These dereference objects that start() creates, as the header's "valid between start() and
// destruction" requires.
Faults& VistunoService::faults() {
  return *mImpl->faults;
}
Accounts& VistunoService::accounts() {
  return *mImpl->accounts;
}
Photos& VistunoService::photos() {
  return *mImpl->photos;
}

}  // namespace vn::service
