/*
 * Frames SOAP messages as HTTP POST requests and implements the connection-delegate side of every
 * SOAP command. sendSoapRequest builds the request, replaces any earlier connection and opens a
 * fresh buffer. The delegate callbacks fill that buffer up to kMaxReplyBytes, and didFinishLoading
 * parses it and passes the reply to the subclass's replyReceived. An envelope that cannot be
 * written, a transport error and an oversized reply all end in connectionFailed, which records the
 * error, drops the connection and notifies without finishing.
 */
#include "CSCSoapCommand.h"

#include "CAuthenticateCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "cf_String.h"
#include "deployment/Deployment.h"
#include "log/PlatformLog.h"
#include "runloop/RunLoop.h"

namespace {

constexpr std::string_view kEndpointPath = "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php?wsdl";
constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

}  // namespace

CSCSoapCommand::~CSCSoapCommand() = default;

// Only the three listed methods go to "PartnerServices"; any other name, including an empty one,
// goes to the default service.
std::string_view CSCSoapCommand::serviceNameFor(std::string_view method) {
  if (method == "getVirtualFolders" || method == "createAccount_Step1" ||
      method == "createAccount_Step2")
    return "PartnerServices";
  return "VistunoMobileSOAPServices";
}

std::string CSCSoapCommand::serviceEndpointURL() {
  return vn::Deployment::urlOn(vn::Deployment::serviceHost(), kEndpointPath);
}

vn::URLRequest CSCSoapCommand::requestFor(const SOAPCommand& message) {
  // A message without a command name gives an empty method, both in SOAPAction and in the service
  // choice.
  const std::string method = message.commandName().value_or("");
  vn::URLRequest request;
  request.url = serviceEndpointURL();
  request.method = "POST";
  request.body = message.externalize();
  request.addHeader("Content-Length", std::to_string(request.body.size()));
  request.addHeader("Content-Type", "text/xml; charset=UTF-8");
  // For "getVirtualFolders" the value is a space, then the namespace, then
  // "#PartnerServices#getVirtualFolders".
  std::string action = " ";
  action += kEnvelopeNamespace;
  action += "#";
  action += serviceNameFor(method);
  action += "#";
  action += method;
  request.addHeader("SOAPAction", action);
  return request;
}

std::int32_t CSCSoapCommand::intValue(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::size_t i = 0;
  while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) ++i;
  bool negative = false;
  // Only the sign is taken here: "-12x" reads as -12, and "x12" as 0 because no digit follows.
  if (i < text->size() && ((*text)[i] == '-' || (*text)[i] == '+')) negative = (*text)[i++] == '-';
  std::int64_t value = 0;
  for (; i < text->size() && std::isdigit(static_cast<unsigned char>((*text)[i])); ++i) {
    value = value * 10 + ((*text)[i] - '0');
    // Stopping just past 2^31 keeps the 64-bit accumulator from overflowing on long runs of
    // digits. "-2147483648" still fits exactly; anything larger is clamped.
    if (value > std::int64_t(INT32_MAX) + 1) break;  // saturated either way
  }
  if (negative) value = -value;
  // For example, "  42abc" gives 42 and "99999999999" gives 2147483647.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

void CSCSoapCommand::sendSoapRequest(const SOAPCommand& message) {
  vn::URLRequest request;
  try {
    request = requestFor(message);
  } catch (const SoapEncodingError& error) {
    // A part is missing (the token of a sign-in answered without one, say):
    // nothing can be sent, and the request ends as one that failed.
    resetConnection();
    connectionFailed(vn::URLError{std::string(vn::URLError::kCurlDomain), 0,
                                  std::string("the request cannot be written: ") + error.what(),
                                  serviceEndpointURL()});
    return;
  }
  // The old connection is destroyed before the new one is made, so no callback of the earlier
  // exchange can touch the new buffer.
  resetConnection();
  mConnection = vn::URLConnection::create(request, this);
  // Without a connection no buffer is made either; the command stays as it was and nothing is
  // reported.
  if (!mConnection) return;
  mReceivedData.emplace();
  mConnection->scheduleInRunLoop(vn::RunLoop::current());
  mConnection->start();
}

bool CSCSoapCommand::tokenReadyOrSignIn(bool accountChecked) {
  auto signIn = CAuthenticateCommand::instance(iCommandStack, iCommandNotifiee, false);
  // Without accountChecked any valid token will do; the account check runs only when the token is
  // valid.
  if (signIn->isValidToken() && (!accountChecked || signIn->checkUserAccount())) return true;
  waitFor(signIn, kStateWaitingForSignIn);
  return false;
}

void CSCSoapCommand::resetConnection() {
  mConnection.reset();  // destroying a connection cancels it
  mReceivedData.reset();
}

void CSCSoapCommand::didReceiveResponse(vn::URLConnection&, const vn::URLResponse& response) {
  // Each response (after a redirect, say) starts the buffer afresh.
  mReceivedData.emplace();
  mReplyStatus = response.statusCode;
}

void CSCSoapCommand::didReceiveData(vn::URLConnection& connection, std::string_view data) {
  // Data that arrives before any response still gets a buffer.
  if (!mReceivedData) mReceivedData.emplace();
  // Written as a subtraction so the sum cannot overflow. With 16 MiB minus 10 bytes already
  // buffered, a 20-byte chunk fails and none of it is appended.
  if (data.size() > kMaxReplyBytes - mReceivedData->size()) {
    connectionFailed(vn::URLError{std::string(vn::URLError::kCurlDomain), 0,
                                  "the reply is larger than 16 MiB",
                                  connection.originalRequest().url});
    return;
  }
  mReceivedData->append(data);
}

void CSCSoapCommand::didFailWithError(vn::URLConnection&, const vn::URLError& error) {
  connectionFailed(error);
}

void CSCSoapCommand::connectionFailed(const vn::URLError& error) {
  // Stored before the reset, so connectionError() is readable from the notifiee's callback.
  mConnectionError = error;
  resetConnection();
  vn::PlatformLog::format("Connection failed! Error - {} {}", error.localizedDescription(),
                          error.failingURL);
  iErrorCode = kErrorConnectionFailed;
  // Only the notifiee hears of it; the stack is not told, so this command stays the running one.
  notifyReturn();
}

void CSCSoapCommand::didFinishLoading(vn::URLConnection&) {
  // Bytes that are not UTF-8 are no text at all: the reply yields nothing.
  const std::optional<std::string> text =
      mReceivedData ? cf_String::CreateStringFromUTF8Bytes(*mReceivedData) : std::nullopt;
  SOAPCommand reply;
  reply.reset();
  // False both when there is no text and when the text is not SOAP; replyReceived runs either way,
  // with an empty reply.
  mReplyWasSoap = reply.internalize(text);
  // Reset before the subclass runs, so replyReceived may start a new request on this same command.
  resetConnection();
  auto self = shared_from_this();  // finishing may release us
  replyReceived(reply);
}
