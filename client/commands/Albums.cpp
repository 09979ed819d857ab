// vistuno-client albums --user NAME (--password-stdin | --password TEXT)
// Signs in through the album list, as the exporter does, and prints the
// names of the albums that NAME owns (by handle or e-mail address, case
// ignored), one per line in the service's order. Albums others share with
// the account are not listed.
// Exit status: 0 listed (possibly none); 1 the service refused the sign-in;
// 2 the exchange failed (service unreachable, the service refused the
// listing, the album document could not be fetched).

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "CGetVirtualFolderCommand.h"
#include "Command.h"
#include "Credentials.h"
#include "ServiceSession.h"
#include "ServiceText.h"

namespace vn::client {
namespace {

// Passes every notification on to the session, and notes whether the fetch
// of the album document brought any bytes (the listing itself cannot tell
// an unfetchable document from an empty one).
class AlbumNotifiee : public MSCCommandNotifiee {
 public:
  explicit AlbumNotifiee(MSCCommandNotifiee* session) : iSession(session) {}

  void OnCommandReturn(CSCCommand& command) override {
    if (command.commandId() == kCommandGetInformationFile) {
      const auto& fetch = static_cast<CGetInformationFileCommand&>(command);
      documentFetched = fetch.content().has_value();
      documentUrl = fetch.fileUrl();
    }
    iSession->OnCommandReturn(command);
  }

  bool documentFetched = false;
  std::string documentUrl;

 private:
  MSCCommandNotifiee* iSession;
};

int runAlbums(const Credentials& credentials, Context& context) {
  const auto password = credentials.password(context);
  if (!password) return kExitUsage;

  ServiceSession session;
  AlbumNotifiee notifiee(session.notifiee());
  session.signInAs(credentials.user, *password);
  auto list = session.client().getVirtualFolders(&notifiee);

  // Done when the listing has finished, or failed, or the sign-in did.
  if (const auto ended = session.awaitAnswer(
          [](const ServiceSession::Report& last) {
            return last.commandId == kCommandGetVirtualFolder &&
                   (!last.stillRunning || last.errorCode == kErrorConnectionFailed);
          },
          context.err))
    return *ended;
  if (list->errorCode() != kErrorNone) {
    context.err << "vistuno-client: the album list failed: " << describeError(list->errorCode())
                << "\n";
    return kExitExchangeFailed;
  }
  if (!notifiee.documentFetched) {
    context.err << "vistuno-client: the album document could not be fetched"
                << (notifiee.documentUrl.empty() ? " (the service named none)"
                                                 : " from " + printable(notifiee.documentUrl))
                << "\n";
    return kExitExchangeFailed;
  }
  for (const auto& name : list->virtualFolderInfo()->virtualFolderNamesWithOwner(credentials.user))
    context.out << printable(name) << "\n";
  return kExitOk;
}

}  // namespace

void addAlbumsCommand(CLI::App& app, Context& context) {
  auto credentials = std::make_shared<Credentials>();
  CLI::App* sub = app.add_subcommand(
      "albums", "Sign in and print the names of the albums the user owns, one per line.");
  credentials->addOptions(*sub);
  sub->footer(
      "Albums are listed in the service's order; albums others share with the account are left "
      "out. Control characters in a name are printed escaped (\\n, \\t, \\xHH; a backslash as "
      "\\\\).\nExit status: 0 listed (possibly none), 1 the service refused the sign-in, 2 the "
      "exchange failed (also when the album document could not be fetched), 64 usage error.");
  sub->callback([credentials, &context] { context.exitStatus = runAlbums(*credentials, context); });
}

}  // namespace vn::client
