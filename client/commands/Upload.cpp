// vistuno-client upload FILE... --album NAME --user NAME (--password-stdin | --password TEXT)
// Uploads each photo file into the album as the exporter does: the service is
// asked first whether it holds the photo, and only a photo it does not hold
// is sent. Prints "CODE  FILE" per file: 0 uploaded, 1 already in the album,
// 2 already elsewhere in the account, a negative code when it failed (the
// meaning goes to stderr). On a terminal a live line shows each file's
// progress.
// Exit status: 0 every file ended with 0, 1 or 2; 1 some file failed; 2 the
// sign-in failed (refused or no exchange); 64 usage error.

#include <fmt/format.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "CUploadFileCommand.h"
#include "Command.h"
#include "Credentials.h"
#include "PhotoFile.h"
#include "ServiceSession.h"

namespace vn::client {
namespace {

struct UploadArguments {
  std::vector<std::string> files;
  std::string album;
  Credentials credentials;
};

std::string bytesText(double bytes) {
  if (bytes < 1000) return fmt::format("{:.0f} B", bytes);
  if (bytes < 1000 * 1000) return fmt::format("{:.1f} kB", bytes / 1000);
  return fmt::format("{:.1f} MB", bytes / 1000 / 1000);
}

// The live line of the file being sent: bytes sent of the total, and the rate.
class ProgressLine {
 public:
  ProgressLine(std::ostream& out, std::string name, std::uint64_t total)
      : mOut(out), mName(std::move(name)), mTotal(total) {}

  void show(float fraction) {
    const double sent = static_cast<double>(fraction) * static_cast<double>(mTotal);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
    mOut << "\r\033[K" << mName << "  " << bytesText(sent) << " of " << bytesText(mTotal);
    if (seconds > 0.2) mOut << "  " << bytesText(sent / seconds) << "/s";
    mOut.flush();
    mShown = true;
  }

  ~ProgressLine() {
    if (mShown) mOut << "\r\033[K" << std::flush;
  }

 private:
  std::ostream& mOut;
  std::string mName;
  std::uint64_t mTotal;
  const std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
  bool mShown = false;
};

// The outcome of `upload`'s attempt: its code, once it is known.
std::optional<std::int32_t> outcome(const ServiceSession& session,
                                    const CUploadFileCommand& upload) {
  const auto& last = session.lastReturn();
  if (!last) return std::nullopt;
  if (last->command == &upload) return last->errorCode;
  // A find-image failure leaves the upload waiting: that is the outcome.
  if (last->command == upload.findFileCommand().get() &&
      (last->errorCode == kErrorStorageFull || last->errorCode == kErrorConnectionFailed))
    return last->errorCode;
  return std::nullopt;
}

int runUpload(const UploadArguments& arguments, Context& context) {
  const auto password = arguments.credentials.password(context);
  if (!password) return kExitUsage;
  const bool terminal = ::isatty(STDERR_FILENO) == 1;

  ServiceSession session;
  session.signInAs(arguments.credentials.user, *password);
  int status = kExitOk;
  for (const std::string& file : arguments.files) {
    if (const std::string reason = unreadableReason(file); !reason.empty()) {
      context.err << "vistuno-client: " << file << ": " << reason << "\n";
      context.out << kErrorUploadFailed << "  " << file << "\n";
      status = kExitFailure;
      continue;
    }
    auto item = mediaItemFor(file, arguments.album);
    std::optional<ProgressLine> progress;
    if (terminal) progress.emplace(context.err, *item->clientFilename(), item->originalSize());
    session.setProgressHandler([&](CSCCommand& command) {
      if (progress && command.commandId() == kCommandUploadFile)
        progress->show(static_cast<CUploadFileCommand&>(command).uploading_status());
    });
    session.forgetLastReturn();
    auto upload = session.client().uploadFile(item, 0, {}, session.notifiee());
    const bool ended = session.runWhileActive(
        [&] { return session.signInFailed() || outcome(session, *upload).has_value(); });
    progress.reset();
    if (session.signInFailed()) {
      session.reportSignInFailure(context.err);
      return kExitExchangeFailed;
    }
    const std::int32_t code = ended ? *outcome(session, *upload) : kErrorConnectionFailed;
    context.out << code << "  " << file << std::endl;
    if (code < 0) {
      status = kExitFailure;
      context.err << "vistuno-client: " << file << ": "
                  << (ended ? describeError(code) : "no answer from the service") << "\n";
    }
    // A failed attempt keeps its place in the client until it is cancelled.
    session.client().cancelAllCommand();
    session.setProgressHandler(nullptr);
  }
  return status;
}

}  // namespace

void addUploadCommand(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<UploadArguments>();
  CLI::App* sub = app.add_subcommand(
      "upload", "Upload photo files into an album, skipping those the service already holds.");
  sub->add_option("FILE", arguments->files, "Photo files, uploaded in this order")->required();
  sub->add_option("--album", arguments->album, "The album (folder) name")->required();
  arguments->credentials.addOptions(*sub);
  sub->footer(
      "Prints \"CODE  FILE\" per file: 0 uploaded, 1 already in the album, 2 already elsewhere "
      "in the account, negative: failed (the reason goes to stderr).\nExit status: 0 every file "
      "uploaded or already there, 1 some file failed, 2 the sign-in failed, 64 usage error.");
  sub->callback([arguments, &context] { context.exitStatus = runUpload(*arguments, context); });
}

}  // namespace vn::client
