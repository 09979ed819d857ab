#pragma once
// What every vistuno-client subcommand shares: the streams it talks through,
// the global options, and its exit status.
//
// A subcommand lives in its own file under commands/ and offers one function
// `addXxxCommand(CLI::App& app, Context& context)` that adds its CLI11
// subcommand to `app` with a callback that runs it and stores its exit status
// in `context.exitStatus`. main.cpp lists those functions. Usage errors are
// thrown as CLI::ParseError (or caught by CLI11 validators) so that main
// reports them alike.
// `context` must outlive the parse of `app`.

#include <iosfwd>

#include "GlobalOptions.h"

namespace CLI {
class App;
}

namespace vn::client {

// Exit statuses, after the BSD sysexits convention.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64;      // bad command line
inline constexpr int kExitDataError = 65;  // input that cannot be taken
inline constexpr int kExitIoError = 74;    // reading or writing failed

struct Context {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  const GlobalOptions& globals;
  int exitStatus = kExitOk;
};

using AddCommand = void (*)(CLI::App& app, Context& context);

// One line per subcommand, in the order --help lists them.
void addEnvelopeCommand(CLI::App& app, Context& context);
void addReplyCommand(CLI::App& app, Context& context);
void addCrcCommand(CLI::App& app, Context& context);
void addSignInCommand(CLI::App& app, Context& context);
void addFindCommand(CLI::App& app, Context& context);
void addUploadCommand(CLI::App& app, Context& context);
void addImageUrlCommand(CLI::App& app, Context& context);
void addDownloadCommand(CLI::App& app, Context& context);
void addAlbumsCommand(CLI::App& app, Context& context);
void addCreateAccountCommand(CLI::App& app, Context& context);
void addConfirmAccountCommand(CLI::App& app, Context& context);

}  // namespace vn::client
