/*
 * Answers SOAP calls: handle reads the envelope under kMaxEnvelopeBytes, parses it, records the
 * method for the request log, checks SOAPAction and repeated parameters, and passes the request to
 * mMethods. Faults can turn the answer into an HTML error page, a malformed, halved or empty
 * envelope, or a reply that hugeReply pads to a large size. Rejected requests get SOAP-ENV:Client
 * faults, and storage failures a SOAP-ENV:Server fault after a log note.
 */
#include "SoapEndpoint.h"

#include "RequestBody.h"
#include "Text.h"

namespace vn::service {
namespace {

constexpr const char* kXmlType = "text/xml; charset=UTF-8";

constexpr std::string_view kErrorPage =
    "<html><head><title>500 Internal Server Error</title></head><body>"
    "<h1>Internal Server Error</h1><p>The server could not answer the request.</p>"
    "</body></html>";

// Not well-formed, and without the Body end tag, so nothing can be taken from it.
std::string malformedReply(std::string_view method) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><ns1:" +
         std::string(method) + "Response><<returncode>& 0</ns1:" + std::string(method) +
         "Respons></SOAP-ENV:Envelope";
}

// What a huge token is made of: hex digits, as a real one.
constexpr std::string_view kTokenDigits = "0123456789abcdef";

}  // namespace

std::optional<StreamedBody> SoapEndpoint::hugeReply(const std::string& method,
                                                    SoapReply& reply) const {
  const Faults& faults = *iContext->faults;
  // For authenticate, a token that is not an "ERROR" answer is replaced by hex digits of the
  // faulted length, so the padding looks like a real token.
  if (std::uint64_t bytes = faults.hugeTokenBytes(); bytes > 0 && method == "authenticate") {
    auto token = reply.value("return");
    if (token && token->rfind("ERROR", 0) != 0) {
      auto [head, tail] = reply.textAround("return");
      return StreamedBody::padded(std::move(head), std::string(kTokenDigits), bytes,
                                  std::move(tail));
    }
  }
  auto bytes = faults.hugeReplyFor(method);
  if (!bytes) return std::nullopt;
  reply.addString("padding", "");
  auto [head, tail] = reply.textAround("padding");
  // The padding is the requested size less the reply's own text: 1,000,000 requested with 400
  // bytes of envelope gives 999,600 "x" bytes, or none when the envelope is already larger.
  const std::uint64_t own = head.size() + tail.size();
  return StreamedBody::padded(std::move(head), "x", *bytes > own ? *bytes - own : 0,
                              std::move(tail));
}

void SoapEndpoint::checkSoapAction(const httplib::Request& req, std::string_view method,
                                   std::string_view service) const {
  std::string expected = std::string(SoapReply::kEnvelopeNamespace) + "#" + std::string(service) +
                         "#" + std::string(method);
  if (!req.has_header("SOAPAction")) {
    iContext->log->note("SOAPAction missing for " + std::string(method) + ", expected \"" +
                        expected + "\"");
    return;
  }
  std::string sent = req.get_header_value("SOAPAction");
  std::string_view value = trim(sent);
  // One pair of surrounding quotes is dropped, so "\"ns#Svc#m\"" and "ns#Svc#m" compare alike; a
  // mismatch is only noted, never refused.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (value != expected) {
    iContext->log->note("SOAPAction mismatch for " + std::string(method) + ": got \"" + sent +
                        "\", expected \"" + expected + "\"");
  }
}

void SoapEndpoint::handle(const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) const {
  std::string body;
  switch (RequestBody::read(req, res, reader, kMaxEnvelopeBytes, &body)) {
    case RequestBody::Status::kComplete:
      break;
    case RequestBody::Status::kTooLarge:
      return iContext->reply(res, 413, SoapReply::fault("SOAP-ENV:Client", "envelope too large"),
                             kXmlType);
    // A multipart body where an envelope was expected is read and dropped, then answered like a
    // parse error.
    case RequestBody::Status::kMultipart:
      return iContext->reply(
          res, 500, SoapReply::fault("SOAP-ENV:Client", "expected a SOAP envelope"), kXmlType);
    case RequestBody::Status::kBroken:
      return iContext->reply(res, 400, SoapReply::fault("SOAP-ENV:Client", "incomplete request"),
                             kXmlType);
  }

  std::string error;
  auto request = SoapRequest::parse(body, &error);
  if (!request) {
    return iContext->reply(res, 500, SoapReply::fault("SOAP-ENV:Client", error), kXmlType);
  }
  auto service = SoapMethods::serviceOf(request->method());
  // Set before the unknown-method check so that the log line names even a refused method; an
  // unknown name comes from the client, so it is marked with "?" and cut to 60 cleaned bytes.
  RequestContext::current().soapMethod =
      service ? request->method() : "?" + RequestLog::clean(request->method(), 60);
  if (!service) {
    return iContext->reply(
        res, 500, SoapReply::fault("SOAP-ENV:Client", "unknown method " + request->method()),
        kXmlType);
  }
  checkSoapAction(req, request->method(), *service);
  if (std::string repeated = request->repeatedParameter(); !repeated.empty()) {
    return iContext->reply(
        res, 500, SoapReply::fault("SOAP-ENV:Client", "repeated parameter " + repeated), kXmlType);
  }

  // Checked after all validation, so only a well-formed call to a known method gets the faulted
  // error page.
  if (iContext->faults->http500For(request->method())) {
    return iContext->reply(res, 500, std::string(kErrorPage), "text/html; charset=UTF-8");
  }
  std::optional<SoapReply> reply;
  try {
    reply = mMethods.call(*request);
  } catch (const SoapClientFault& fault) {
    return iContext->reply(res, 500, SoapReply::fault("SOAP-ENV:Client", fault.what()), kXmlType);
  } catch (const StoreError& failure) {
    iContext->log->note(std::string("storage failure: ") + failure.what());
    return iContext->reply(res, 500, SoapReply::fault("SOAP-ENV:Server", "storage failure"),
                           kXmlType);
  }
  std::string text;
  switch (iContext->faults->manglingFor(request->method())) {
    case ReplyMangling::kNone:
      // Huge padding applies only to an unmangled reply.
      if (auto huge = hugeReply(request->method(), *reply)) {
        return iContext->reply(res, 200, *huge, kXmlType);
      }
      text = reply->text();
      break;
    case ReplyMangling::kMalformed:
      text = malformedReply(request->method());
      break;
    case ReplyMangling::kTruncated:
      text = reply->text();
      // Half the text, cut at a byte: a 600-byte envelope is sent as its first 300 bytes.
      text.resize(text.size() / 2);
      break;
    case ReplyMangling::kEmpty:
      // A fresh reply built from just the method and service, sent in place of the one mMethods
      // made.
      text = SoapReply(request->method(), std::string(*service)).text();
      break;
  }
  iContext->reply(res, 200, text, kXmlType);
}

}  // namespace vn::service
