// vistuno-service: the stand-in Vistuno photo service as a process.
// Prints the URL it listens on as the first line on stdout, logs one line per
// request to stderr, and stops cleanly on SIGINT or SIGTERM.

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "SeedFile.h"
#include "VistunoService.h"

namespace {

constexpr const char* kFooter = R"(Demo data (--demo):
  handle "demo", e-mail demo@vistuno.example, password "demo", album "Demo Album";
  handle "friend", e-mail friend@vistuno.example, password "friend", who shares
  the album "Friend's Trips & Tours" with demo.

Seed file (--seed): one directive per line, fields separated by "|":
  account | HANDLE | EMAIL | PASSWORD [| QUOTA_BYTES]
  album   | OWNER_HANDLE | ALBUM NAME [| mobile]
  share   | OWNER_HANDLE | ALBUM NAME | WITH_HANDLE [| PERMISSIONS]
  Lines starting with "#" are comments. Existing entries are left as they are.

Faults (--fault KEY=VALUE at start, or at run time from loopback:
  curl -X POST 'URL/control/faults?KEY=VALUE&...', GET URL/control/faults,
  POST URL/control/reset):
  refuse_signin=0|1  delay_ms=N  http500=METHOD,..|*  malformed=METHOD,..|*
  truncated=METHOD,..|*  fail_uploads=N  stall_seconds=S [stall_uploads=N]
  drop_uploads=N  challenge=off|basic|digest|both [challenge_user=U
  challenge_password=P]  redirect_uploads=0|1  quota=BYTES
)";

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

  CLI::App app(
      "vistuno-service: the stand-in Vistuno photo service (SOAP, uploads, albums, "
      "images, switchable faults).");
  app.footer(kFooter);
  app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free port")
      ->capture_default_str();
  app.add_option("--data", dataDir, "folder for the database and the photo files")->required();
  app.add_option("--seed", seeds, "seed file with accounts, albums and shares (repeatable)")
      ->check(CLI::ExistingFile);
  app.add_flag("--demo", config.demo, "create the demo accounts (see below)");
  app.add_option("--album-host", config.albumHost,
                 "host name written into image URLs (default " +
                     VistunoService::defaultAlbumHost() + ", with the listening port)");
  app.add_option("--quota", config.quotaBytes,
                 "storage quota per account in bytes; 0 means unlimited")
      ->capture_default_str();
  app.add_option("--max-body", config.maxBodyBytes, "largest request body in bytes")
      ->capture_default_str();
  app.add_option("--fault", config.faults, "fault setting KEY=VALUE (repeatable; see below)");
  CLI11_PARSE(app, argc, argv);

  if (!splitListen(listen, config.host, config.port)) {
    std::cerr << "vistuno-service: --listen expects HOST:PORT, got " << listen << "\n";
    return 2;
  }
  config.dataDir = dataDir;
  for (const auto& s : seeds) config.seedFiles.emplace_back(s);

  // The signals are taken by sigwait below; every thread started from here on
  // inherits the mask, so none of them is interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  VistunoService service(config);
  std::string error;
  if (!service.start(&error)) {
    std::cerr << "vistuno-service: " << error << "\n";
    return 1;
  }
  std::printf("%s\n", service.url().c_str());
  std::fflush(stdout);
  std::cerr << "vistuno-service: listening on " << service.url() << ", data in " << dataDir
            << (config.demo ? ", demo account demo / demo" : "") << "\n";

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::cerr << "vistuno-service: stopping (signal " << signal << ")\n";
  service.stop();
  return 0;
}
