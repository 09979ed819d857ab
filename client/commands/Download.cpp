// vistuno-client download FILE --to PATH [--thumbnail] --user NAME (--password-stdin | --password
// TEXT) Downloads the photo FILE (stored on the service before), or its 32-pixel thumbnail, into
// PATH. PATH is replaced only by a complete download. Exit status: 0 written; 1 the service refused
// (the sign-in, or it has no such photo); 2 the exchange or the download failed; 64 usage error; 65
// FILE unusable; 74 PATH cannot be written.

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "CDownloadFileCommand.h"
#include "CGetImageUrlCommand.h"
#include "Command.h"
#include "Credentials.h"
#include "PhotoFile.h"
#include "ServiceSession.h"

namespace vn::client {
namespace {

// The fields CLI11 fills for download. The destination is either the full photo's target or the
// thumbnail's file name, depending on the thumbnail flag.
struct DownloadArguments {
  std::string file;
  std::string destination;
  bool thumbnail = false;
  Credentials credentials;
};

// Checks run cheapest first and need no network: FILE readable (65), then the password (64). Only
// then does the session sign in and build the media item with an empty album name.
int runDownload(const DownloadArguments& arguments, Context& context) {
  if (const std::string reason = unreadableReason(arguments.file); !reason.empty()) {
    context.err << "vistuno-client: " << arguments.file << ": " << reason << "\n";
    return kExitDataError;
  }
  const auto password = arguments.credentials.password(context);
  if (!password) return kExitUsage;

  ServiceSession session;
  session.signInAs(arguments.credentials.user, *password);
  auto item = mediaItemFor(arguments.file, "");
  std::shared_ptr<CDownloadFileCommand> download;
  if (arguments.thumbnail) {
    // For a thumbnail the destination goes on the item's thumbnail filename. The command is built
    // and queued by hand with the thumbnail flag set, where the full photo uses downloadFile with
    // the destination.
    item->setThumbnailFilename(arguments.destination);
    download = CDownloadFileCommand::create(&session.client(), session.notifiee());
    download->setMediaItem(item);
    download->setIsThumbnail(true);
    session.client().queueCommand(download);
  } else {
    download = session.client().downloadFile(item, arguments.destination, session.notifiee());
  }

  // The wait ends on any download-file report. It also ends on a connection failure reported by
  // the image-URL lookup, even though no download report has come.
  if (const auto ended = session.awaitAnswer(
          [](const ServiceSession::Report& last) {
            return last.commandId == kCommandDownloadFile ||
                   (last.commandId == kCommandGetImageUrl &&
                    last.errorCode == kErrorConnectionFailed);
          },
          context.err))
    return *ended;
  // The image-URL command may be absent. When it is present, an exchange problem in it is reported
  // first as 2, before the download's error code is read.
  if (const auto& imageUrl = download->imageUrlCommand()) {
    if (const std::string problem = ServiceSession::exchangeProblem(*imageUrl); !problem.empty()) {
      context.err << "vistuno-client: " << problem << "\n";
      return kExitExchangeFailed;
    }
  }
  // Any nonzero error code is reported as the service having no address for FILE, with exit 1.
  if (download->errorCode() != kErrorNone) {
    context.err << "vistuno-client: the service gave no address for " << arguments.file
                << " (is it on the service?)\n";
    return kExitRefused;
  }
  // Only HTTP 200 counts as a download. A status of 0 prints no number; a status of 404 adds "with
  // HTTP status 404".
  if (download->downloadStatus() != 200) {
    context.err << "vistuno-client: the download from " << download->imageUrl() << " failed"
                << (download->downloadStatus() != 0
                        ? " with HTTP status " + std::to_string(download->downloadStatus())
                        : std::string())
                << "\n";
    return kExitExchangeFailed;
  }
  // Writing is checked only after a 200, so a failed write always means the data arrived but PATH
  // could not be written (74).
  if (!download->wroteDestination()) {
    context.err << "vistuno-client: cannot write " << arguments.destination << "\n";
    return kExitIoError;
  }
  return kExitOk;
}

}  // namespace

void addDownloadCommand(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<DownloadArguments>();
  CLI::App* sub = app.add_subcommand(
      "download", "Download a photo on the service, or its thumbnail, into a file.");
  sub->add_option("FILE", arguments->file, "The photo file (as it was uploaded)")->required();
  sub->add_option("--to", arguments->destination, "The file to write (replaced when complete)")
      ->required();
  sub->add_flag("--thumbnail", arguments->thumbnail, "The 32-pixel thumbnail instead");
  // The credentials add the shared --user and password options to this subcommand.
  arguments->credentials.addOptions(*sub);
  sub->footer(
      "Exit status: 0 written, 1 the service refused (the sign-in, or it has no such photo), 2 "
      "the exchange or the download failed, 64 usage error, 65 FILE unusable, 74 PATH cannot be "
      "written.");
  sub->callback([arguments, &context] { context.exitStatus = runDownload(*arguments, context); });
}

}  // namespace vn::client
