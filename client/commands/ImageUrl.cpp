// vistuno-client image-url FILE [--thumbnail] --user NAME (--password-stdin | --password TEXT)
// Asks the service for the address of the photo FILE (stored there before)
// and prints it as a download fetches it.
// Exit status: 0 printed; 1 the service refused (the sign-in, or it has no
// such photo); 2 the exchange failed; 64 usage error; 65 FILE unusable.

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

struct ImageUrlArguments {
  std::string file;
  bool thumbnail = false;
  Credentials credentials;
};

int runImageUrl(const ImageUrlArguments& arguments, Context& context) {
  if (const std::string reason = unreadableReason(arguments.file); !reason.empty()) {
    context.err << "vistuno-client: " << arguments.file << ": " << reason << "\n";
    return kExitDataError;
  }
  const auto password = arguments.credentials.password(context);
  if (!password) return kExitUsage;

  ServiceSession session;
  session.signInAs(arguments.credentials.user, *password);
  auto command = CGetImageUrlCommand::create(&session.client(), session.notifiee());
  command->setMediaItem(mediaItemFor(arguments.file, ""));
  const std::int32_t side = arguments.thumbnail ? 32 : 0;
  command->setWidth(side);
  command->setHeight(side);
  command->setIsGreenMark(arguments.thumbnail);
  session.client().queueCommand(command);

  if (const auto ended = session.awaitAnswer(
          [](const ServiceSession::Report& last) { return last.commandId == kCommandGetImageUrl; },
          context.err))
    return *ended;
  if (const std::string problem = ServiceSession::exchangeProblem(*command); !problem.empty()) {
    context.err << "vistuno-client: " << problem << "\n";
    return kExitExchangeFailed;
  }
  if (command->errorCode() != kErrorNone || command->imageUrl().empty()) {
    context.err << "vistuno-client: the service gave no address for " << arguments.file
                << " (is it on the service?)\n";
    return kExitRefused;
  }
  context.out << CDownloadFileCommand::downloadURL(command->imageUrl()) << "\n";
  return kExitOk;
}

}  // namespace

void addImageUrlCommand(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<ImageUrlArguments>();
  CLI::App* sub = app.add_subcommand(
      "image-url", "Print the address of a photo on the service, as a download fetches it.");
  sub->add_option("FILE", arguments->file, "The photo file (as it was uploaded)")->required();
  sub->add_flag("--thumbnail", arguments->thumbnail, "The 32-pixel thumbnail's address instead");
  arguments->credentials.addOptions(*sub);
  sub->footer(
      "Exit status: 0 printed, 1 the service refused (the sign-in, or it has no such photo), 2 "
      "the exchange failed, 64 usage error, 65 FILE unusable.");
  sub->callback([arguments, &context] { context.exitStatus = runImageUrl(*arguments, context); });
}

}  // namespace vn::client
