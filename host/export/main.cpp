// vistuno-export: uploads photo files into an album of the Vistuno service
// through the Vistuno Exporter plug-in, as a photo library would: it loads the
// plug-in bundle, answers its questions about the photos, converts them, and
// shows its sign-in sheet, progress and report in the terminal.
//
//   vistuno-export [OPTIONS] PHOTO...
//
// Exit status: 0 every photo is on the service; 1 photos were given up; 2 the
// sign-in failed or was cancelled; 3 stopped; 64 usage error.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConvertOnly.h"
#include "ExportRun.h"
#include "PhotoExportManager.h"
#include "PluginBundle.h"
#include "files/UserDirectories.h"
#include "runloop/RunLoop.h"
#include "terminal/TerminalToolkit.h"

namespace {

using namespace vn::host;

constexpr int kExitUsage = 64;

struct Options {
  std::vector<std::string> photos;
  std::optional<std::string> album;
  std::string size = "640";
  std::optional<std::string> user;
  bool passwordFromStdin = false;
  bool remember = false;
  bool noRemember = false;
  std::string service;
  bool yes = false;
  bool errorLog = false;
  bool stripLocation = false;
  std::string bundle;
  std::string convertTo;
};

// The signal that asked the run to stop, written by the handler.
volatile sig_atomic_t gSignal = 0;
int gSignalPipe[2] = {-1, -1};

void onSignal(int signal) {
  gSignal = signal;
  vn::terminal::TerminalToolkit::restoreTerminal();
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(gSignalPipe[1], &byte, 1);
}

// "http://host:port/..." or "host:port" as the deployment's host value.
std::string hostValueOf(std::string service) {
  if (service.starts_with("http://")) service.erase(0, 7);
  if (const auto slash = service.find('/'); slash != std::string::npos) service.erase(slash);
  return service;
}

std::int64_t qualityOf(const std::string& size) {
  if (size == "640") return 0;
  if (size == "1280") return 1;
  return 2;  // "original"
}

// The bundle to use: `given` when not empty, else the installed one beside
// this program (../lib/vistuno/VistunoExporter.bundle), else the one the
// build made. Empty when none of them exists.
std::filesystem::path locateBundle(const std::filesystem::path& given) {
  if (!given.empty()) return given;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = self.parent_path() / VN_INSTALLED_BUNDLE_DIR;
    if (PluginBundle::isBundle(installed)) return installed.lexically_normal();
  }
  const std::filesystem::path built = VN_BUILD_BUNDLE_DIR;
  if (PluginBundle::isBundle(built)) return built;
  return {};
}

// A temporary folder of this run's own, made the process's TMPDIR while it
// lives and removed with everything in it at the end. The plug-in keeps the
// converted photos of a run in a folder of a fixed name under the temporary
// directory and empties it when a run starts and ends; with the user's
// shared temporary directory, a second vistuno-export running at the same
// time would take away the photos the first has yet to send.
class RunTemporaryFolder {
 public:
  RunTemporaryFolder() {
    std::error_code error;
    const auto shared = vn::UserDirectories::privateTemporaryDirectory(error);
    if (shared.empty()) return;  // the plug-in reports it when it needs the folder
    mFolder = shared / ("run-" + vn::UserDirectories::uuidName());
    if (!vn::UserDirectories::createFolder(mFolder, error)) {
      mFolder.clear();
      return;
    }
    ::setenv("TMPDIR", mFolder.c_str(), 1);
  }
  ~RunTemporaryFolder() {
    std::error_code error;
    if (!mFolder.empty()) vn::UserDirectories::removeFolderTree(mFolder, error);
  }
  RunTemporaryFolder(const RunTemporaryFolder&) = delete;
  RunTemporaryFolder& operator=(const RunTemporaryFolder&) = delete;

 private:
  std::filesystem::path mFolder;
};

// A usage error: one line on stderr, the same for every kind.
int usage(const std::string& message) {
  std::cerr << "vistuno-export: " << message << " (see vistuno-export --help)\n";
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app(
      "Uploads photos into an album of the Vistuno service through the Vistuno Exporter "
      "plug-in, as a photo library would: the photos are converted to JPEG (unless "
      "--size original), the service is asked first whether it already holds each one, and "
      "the rest are sent one at a time with retries.",
      "vistuno-export");
  app.add_option("PHOTO", options.photos, "Photo files to upload, in this order");
  app.add_option("--album", options.album,
                 "The album selected in the photo library; the plug-in proposes it (without "
                 "one, a new album named after the date and time)");
  app.add_option("--size", options.size, "Upload size: 640, 1280 or original (default 640)")
      ->check(CLI::IsMember({"640", "1280", "original"}));
  app.add_option("--user", options.user, "User name or e-mail address for the sign-in sheet");
  app.add_flag("--password-stdin", options.passwordFromStdin,
               "Read the password from the first line of standard input");
  auto* remember = app.add_flag("--remember", options.remember,
                                "Remember the user name and password in the credential store");
  app.add_flag("--no-remember", options.noRemember,
               "Forget remembered credentials after signing in")
      ->excludes(remember);
  app.add_option("--service", options.service,
                 "The service as HOST[:PORT] or its http://HOST:PORT URL, for the SOAP calls and "
                 "the uploads (VISTUNO_SERVICE_HOST and VISTUNO_UPLOAD_HOST otherwise)");
  app.add_flag("--yes", options.yes,
               "No questions: fill the sign-in sheet from the options or the remembered "
               "credentials, sign in and export at once (always so without a terminal)");
  app.add_flag("--error-log", options.errorLog,
               "Switch on the plug-in's error log (KXErrorLog.txt in the Documents folder)");
  app.add_flag("--strip-location", options.stripLocation,
               "Leave the GPS location out of the converted photos' metadata");
  app.add_option("--bundle", options.bundle, "The plug-in bundle folder to load");
  app.add_option("--convert-to", options.convertTo,
                 "Dry run: convert the photos as the export would and write them into this "
                 "folder under the names the upload would use; nothing is signed in or sent");
  app.set_version_flag("--version", [&] {
    const auto folder = locateBundle(options.bundle);
    return "vistuno-export " + PluginBundle::versionOf(folder).value_or("(no plug-in bundle)");
  });
  app.footer(
      "Exit status: 0 every photo is on the service, 1 photos were given up (the report says "
      "how many), 2 the sign-in failed or was cancelled, 3 stopped, 64 usage error.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage(e.what());
  }
  if (options.photos.empty()) return usage("no photo given");
  std::vector<std::filesystem::path> photos;
  for (const auto& photo : options.photos) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(photo, error))
      return usage(photo + ": " +
                   (std::filesystem::exists(photo, error) ? "not a file" : "no such file"));
    photos.push_back(std::filesystem::absolute(photo, error));
  }

  const RunTemporaryFolder temporaryFolder;
  PhotoExportManager::Settings managerSettings;
  managerSettings.photos = photos;
  managerSettings.album = options.album;
  managerSettings.stripLocation = options.stripLocation;
  PhotoExportManager manager(managerSettings);
  if (!options.convertTo.empty())
    return convertOnly(manager, qualityOf(options.size), options.convertTo, std::cout, std::cerr);

  RunSettings run;
  run.yes = options.yes;
  run.user = options.user;
  if (options.passwordFromStdin) {
    std::string line;
    if (!std::getline(std::cin, line)) return usage("--password-stdin: standard input is empty");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    run.password = line;
  }
  if (options.remember) run.remember = true;
  if (options.noRemember) run.remember = false;
  run.quality = qualityOf(options.size);

  // The plug-in reads its settings from the environment when it is made.
  if (!options.service.empty()) {
    const std::string host = hostValueOf(options.service);
    ::setenv("VISTUNO_SERVICE_HOST", host.c_str(), 1);
    ::setenv("VISTUNO_UPLOAD_HOST", host.c_str(), 1);
  }
  if (options.errorLog) ::setenv("VISTUNO_ERROR_LOG", "1", 1);

  const auto folder = locateBundle(options.bundle);
  if (folder.empty()) {
    std::cerr << "vistuno-export: no plug-in bundle found (give --bundle)\n";
    return 1;
  }
  std::string error;
  const auto bundle = PluginBundle::load(folder, &error);
  if (!bundle) {
    std::cerr << "vistuno-export: " << error << "\n";
    return 1;
  }

  vn::RunLoop loop;
  // A signal stops the run through the loop, so the plug-in cleans up.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = &onSignal;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);

  vn::terminal::TerminalToolkit terminal(vn::terminal::TerminalToolkit::detectMode());
  std::cout.flush();
  std::unique_ptr<ExportPluginProtocol> plugin(bundle->create(&manager));
  if (!plugin) {
    std::cerr << "vistuno-export: the plug-in could not be made\n";
    return 1;
  }
  int status = 0;
  std::string message;
  {
    ExportRun exportRun(run, terminal, manager, *plugin, loop);
    terminal.onInterrupt = [&] { exportRun.stop("stopped"); };
    const auto watch = loop.addWatch(gSignalPipe[0], POLLIN, [&](short) {
      char drain[16];
      while (::read(gSignalPipe[0], drain, sizeof drain) > 0) {
      }
      exportRun.stop("stopped by signal " + std::to_string(static_cast<int>(gSignal)));
    });
    status = exportRun.run();
    message = exportRun.message();
    loop.removeWatch(watch);
    terminal.onInterrupt = nullptr;
  }
  plugin.reset();  // cancels what is left and removes its temporary folder
  manager.finishConversions();

  std::cout.flush();
  for (const auto& [name, reason] : manager.failures())
    std::cerr << "vistuno-export: " << name << ": " << reason << "\n";
  if (status == kExitUploaded) {
    std::cout << "vistuno-export: " << photos.size() << (photos.size() == 1 ? " photo" : " photos")
              << " on the service\n";
  } else if (!message.empty()) {
    std::cerr << "vistuno-export: " << message << "\n";
  }
  return status;
}
