// vistuno-service: the stand-in Vistuno photo service as a process.
// Prints the URL it listens on as the first line on stdout, logs one line per
// request to stderr, and stops cleanly on SIGINT or SIGTERM.
// With --list DIR --user NAME it serves nothing: it prints the photos stored
// for that account in DIR and exits.
// Exit status: 0 after a clean stop (or a listing), 64 usage error, 1 when it
// cannot start or list (one line on stderr says why).

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "Faults.h"
#include "HttpServer.h"
#include "SeedFile.h"
#include "VistunoService.h"

namespace {

// 64 is the conventional sysexits code for a usage error.
constexpr int kExitCannotStart = 1;
constexpr int kExitUsage = 64;

// The help footer. main() appends the fault keys from Faults::help() and the request limits to it.
constexpr const char* kFooter = R"(Demo data (--demo):
  handle "demo", e-mail demo@vistuno.example, password "demo", album "Demo Album";
  handle "friend", e-mail friend@vistuno.example, password "friend", who shares
  the album "Friend's Trips & Tours" with demo.

Seed file (--seed): one directive per line, fields separated by "|":
  account | HANDLE | EMAIL | PASSWORD [| QUOTA_BYTES]
  album   | OWNER_HANDLE | ALBUM NAME [| mobile]
  share   | OWNER_HANDLE | ALBUM NAME | WITH_HANDLE [| PERMISSIONS]
  Lines starting with "#" are comments. Existing entries are left as they are.

Image URLs name the listening address (http://HOST:PORT/...) unless
--album-host is given.

A second service on the same port or the same --data folder does not start.

Listing (--list DIR --user NAME): one line per photo stored in the account's
albums, ALBUM<TAB>FILENAME<TAB>SIZE<TAB>CRC<TAB>KEY, names escaped (\\, \t,
\n, \r, \xHH); the stored bytes of KEY are the file DIR/photos/KE/KEY (KE:
the key's first two characters). It reads alongside a running service and
shows what that service has committed.

Exit status: 0 after SIGINT or SIGTERM or a listing, 64 usage error, 1 cannot
start or list.

Faults (--fault KEY=VALUE at start, or at run time from loopback:
  curl -X POST 'URL/control/faults?KEY=VALUE&...', GET URL/control/faults,
  POST URL/control/reset):
)";

// Splits at the last colon, so IPv6 works: "[::1]:8080" gives host "::1" and port 8080. The whole
// port text must be used by stoi and fall within 0 to 65535, and the host must not be empty. So
// "h:80x", ":80" and "h:" (stoi throws) all fail.
bool splitListen(const std::string& text, std::string& host, int& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  try {
    std::size_t used = 0;
    port = std::stoi(text.substr(colon + 1), &used);
    return used == text.size() - colon - 1 && port >= 0 && port <= 65535 && !host.empty();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using vn::service::ServiceConfig;
  using vn::service::VistunoService;

  ServiceConfig config;
  std::string listen = "127.0.0.1:0";
  std::string dataDir;
  std::vector<std::string> seeds;
  std::string listDir;
  std::string listUser;

  CLI::App app(
      "vistuno-service: the stand-in Vistuno photo service (SOAP, uploads, albums, "
      "images, switchable faults).");
  // Default-constructed only so the help text can show the same limits the server uses.
  const vn::service::HttpServer::Limits limits;
  // The timeout is shown in whole seconds: 10000 ms prints as "10".
  app.footer(std::string(kFooter) + vn::service::Faults::help() +
             "\nLimits: a request's line and header fields must arrive within " +
             std::to_string(config.requestHeadTimeout.count() / 1000) + " s and hold at most\n" +
             std::to_string(limits.maxHeadBytes / 1024) + " KiB and " +
             std::to_string(limits.maxHeaderFields) +
             " fields; a body declared over --max-body is refused before it is read.\n");
  app.add_option("--listen", listen, "address to listen on; port 0 picks a free port")
      ->option_text("HOST:PORT")
      ->capture_default_str();
  auto* data = app.add_option("--data", dataDir,
                              "folder for the database and the photo files (required to serve)")
                   ->option_text("DIR");
  auto* seed =
      app.add_option("--seed", seeds, "seed file with accounts, albums and shares (repeatable)")
          ->option_text("FILE ...")
          ->check(CLI::ExistingFile);
  auto* demo = app.add_flag("--demo", config.demo, "create the demo accounts (see below)");
  auto* list = app.add_option("--list", listDir,
                              "print the photos stored in DIR for --user and exit, without "
                              "serving (see below)")
                   ->option_text("DIR");
  auto* user =
      app.add_option("--user", listUser, "the account --list prints: handle or e-mail address")
          ->option_text("NAME");
  // A listing serves nothing, so it refuses the serving options and needs --user, and --user in
  // turn needs --list.
  list->excludes(data)->excludes(seed)->excludes(demo)->needs(user);
  user->needs(list);
  app.add_option("--album-host", config.albumHost,
                 "host name written into image URLs, with the listening port unless NAME has "
                 "one (default: the listening address itself)")
      ->option_text("NAME");
  app.add_option("--quota", config.quotaBytes,
                 "storage quota per account in bytes; 0 means unlimited")
      ->option_text("BYTES")
      ->capture_default_str();
  app.add_option("--max-body", config.maxBodyBytes, "largest request body in bytes")
      ->option_text("BYTES")
      ->capture_default_str();
  // Each setting is tried on a throwaway Faults at parse time. The non-empty problem text that
  // apply returns becomes CLI11's error message.
  app.add_option("--fault", config.faults, "fault setting (repeatable; see below)")
      ->option_text("KEY=VALUE ...")
      ->check(CLI::Validator(
          [](std::string& setting) { return vn::service::Faults().apply(setting); }, "KEY=VALUE"));
  // CallForHelp is handled by app.exit, which prints the help. Any other parse error is reported
  // as a usage error with status 64.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "vistuno-service: " << e.what() << " (see --help)\n";
    return kExitUsage;
  }
  // The listing is handled before the --data check, because --list excludes --data.
  if (list->count() > 0) {
    std::string table;
    std::string error;
    if (!VistunoService::listPhotos(listDir, listUser, &table, &error)) {
      std::cerr << "vistuno-service: " << error << "\n";
      return kExitCannotStart;
    }
    std::cout << table << std::flush;
    return 0;
  }
  // --data cannot be marked required in CLI11, since --list runs without it; so it is checked
  // here.
  if (dataDir.empty()) {
    std::cerr << "vistuno-service: --data is required (see --help)\n";
    return kExitUsage;
  }
  if (!splitListen(listen, config.host, config.port)) {
    std::cerr << "vistuno-service: --listen expects HOST:PORT, got " << listen << "\n";
    return kExitUsage;
  }
  // Without --album-host, image URLs name the listening address, not the build's default album
  // host.
  config.listenAddressAsAlbumHost = config.albumHost.empty();
  config.dataDir = dataDir;
  for (const auto& s : seeds) config.seedFiles.emplace_back(s);

  // The signals are taken by sigwait below; every thread started from here on
  // inherits the mask, so none of them is interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The signals are already blocked here, so the server threads that start() creates inherit the
  // mask.
  VistunoService service(config);
  std::string error;
  if (!service.start(&error)) {
    std::cerr << "vistuno-service: " << error << "\n";
    return kExitCannotStart;
  }
  // Flushed at once, because stdout to a pipe is fully buffered and a parent waiting for the first
  // line would otherwise block.
  std::printf("%s\n", service.url().c_str());
  std::fflush(stdout);
  std::cerr << "vistuno-service: listening on " << service.url() << ", data in " << dataDir
            << (config.demo ? ", demo account demo / demo" : "") << "\n";

  int signal = 0;
  // Blocks until SIGINT or SIGTERM arrives; its number is stored in `signal` for the message
  // below.
  sigwait(&stopSignals, &signal);
  std::cerr << "vistuno-service: stopping (signal " << signal << ")\n";
  service.stop();
  return 0;
}
