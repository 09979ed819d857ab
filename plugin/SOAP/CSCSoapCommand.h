#pragma once
// A command that talks to the SOAP endpoint: it frames a SOAPCommand as an
// HTTP POST, sends it on an asynchronous URL connection on the current run
// loop, collects the reply and hands it, parsed, to replyReceived().
//
// Framing: POST to the service endpoint (path and "wsdl" query on the service
// host), the envelope as UTF-8, then exactly three header fields in this
// order: "Content-Length", "Content-Type: text/xml; charset=UTF-8" and
// "SOAPAction" = " " + envelope namespace + "#" + service + "#" + method
// (a leading space, no quotation marks). The HTTP status is not examined: an
// error page simply lacks the expected parameters.
//
// A connection failure sets -1 and tells the notifiee directly, without
// finishing: the command stays where it is until the client is cancelled. A
// reply longer than kMaxReplyBytes is no reply of the service; it is cut off
// and ends the same way, so a hostile or broken server cannot make the
// command hold an unbounded amount of memory.
// Thread: the run loop's thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CSCCommand.h"
#include "SOAPCommand.h"
#include "url/URLConnection.h"

class CSCSoapCommand : public CSCCommand, protected vn::URLConnectionDelegate {
 public:
  // The state of a command waiting for the shared sign-in (tokenReadyOrSignIn).
  static constexpr std::int32_t kStateWaitingForSignIn = 4;

  static constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

  ~CSCSoapCommand() override;

  // The service name that goes into "SOAPAction" for `method`
  // ("VistunoMobileSOAPServices" or "PartnerServices").
  static std::string_view serviceNameFor(std::string_view method);
  // The SOAP endpoint URL on the configured service host.
  static std::string serviceEndpointURL();
  // The whole HTTP request for `message` (whose command name is the method).
  // Throws what SOAPCommand::externalize throws when the envelope cannot be written.
  static vn::URLRequest requestFor(const SOAPCommand& message);
  // The integer a reply value reads as: leading white space, an optional
  // sign and the digits that follow (saturating at the 32-bit limits); 0 for
  // none or text that does not start with a number.
  static std::int32_t intValue(const std::optional<std::string>& text);

  // How the last exchange went, for callers that report the exchange itself
  // (the commands decide from the reply's parameters alone): the HTTP status
  // of the last reply (0 before one), whether its body was a SOAP reply (it
  // had a SOAP body), and why the last connection failed.
  long replyStatus() const { return mReplyStatus; }
  bool replyWasSoap() const { return mReplyWasSoap; }
  const std::optional<vn::URLError>& connectionError() const { return mConnectionError; }

 protected:
  using CSCCommand::CSCCommand;

  // Sends `message`: drops any earlier connection, then starts a new one with
  // a fresh receive buffer. When the envelope cannot be written (a value is
  // none) it ends as a failed connection: the notifiee is told once with
  // kErrorConnectionFailed and the command stays until it is cancelled.
  // Sends nothing (and stays as it is) when no connection can be made.
  void sendSoapRequest(const SOAPCommand& message);
  // Drops the connection and the receive buffer.
  void resetConnection();

  // The token prerequisite of the commands that send a token. True when the
  // shared sign-in holds a usable token (with `accountChecked`, one that also
  // passes its account check), so the request can go now. Otherwise the
  // sign-in becomes this command's sub-command, the state
  // kStateWaitingForSignIn, and false: execute() runs again when it is done.
  bool tokenReadyOrSignIn(bool accountChecked);

  // The reply has arrived and the connection is already reset; `reply` holds
  // its parameters (none when it was not valid UTF-8 or not SOAP). Set the
  // error code and call commandFinished() or the next step.
  virtual void replyReceived(const SOAPCommand& reply) = 0;

  // Connection delegate.
  void didReceiveResponse(vn::URLConnection& connection, const vn::URLResponse& response) override;
  void didReceiveData(vn::URLConnection& connection, std::string_view data) override;
  void didFailWithError(vn::URLConnection& connection, const vn::URLError& error) override;
  void didFinishLoading(vn::URLConnection& connection) override;

  std::unique_ptr<vn::URLConnection> mConnection;
  std::optional<std::string> mReceivedData;

 private:
  // The connection failure path: -1, told directly, the command stays.
  void connectionFailed(const vn::URLError& error);

  long mReplyStatus = 0;
  bool mReplyWasSoap = false;
  std::optional<vn::URLError> mConnectionError;
};
