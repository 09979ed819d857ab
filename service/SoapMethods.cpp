/*
 * Answers a parsed SOAP request: call picks a handler by exact method name, the handler reads its
 * parameters, resolves the token through the accounts store where the method needs one, and
 * returns a SoapReply whose results are added in the order clients see them. A missing required
 * parameter throws SoapClientFault before any store is consulted. Bad but present input becomes a
 * negative returncode inside a normal reply. codeReply takes its service name from kServices, so
 * any method answered through it must be listed there.
 */
#include "SoapMethods.h"

#include <array>
#include <limits>
#include <utility>

#include "HostileNames.h"
#include "Text.h"

namespace vn::service {
namespace {

// Lookup table for serviceOf, searched linearly; codeReply dereferences its answer, so every
// method it is used for needs an entry here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kServices = {{
    {"authenticate", "VistunoMobileSOAPServices"},
    {"findImage", "VistunoMobileSOAPServices"},
    {"getImageURL", "VistunoMobileSOAPServices"},
    {"getVirtualFolders", "PartnerServices"},
    {"createAccount_Step1", "PartnerServices"},
    {"createAccount_Step2", "PartnerServices"},
}};

// Only absence throws: a parameter that is present but empty is returned as "".
std::string required(const SoapRequest& r, std::string_view name) {
  auto value = r.parameter(name);
  if (!value) throw SoapClientFault("missing parameter " + std::string(name));
  return *value;
}

// Absent and empty both read as "", so callers cannot tell them apart.
std::string optional(const SoapRequest& r, std::string_view name) {
  return r.parameter(name).value_or(std::string());
}

// A 32-bit value sent as decimal text, signed or unsigned: its 32-bit pattern.
std::optional<std::uint32_t> parse32(std::string_view text) {
  // Accepts -2147483648 through 4294967295 after trimming: "-1" and "4294967295" both give
  // 0xFFFFFFFF, while "4294967296" and "-2147483649" give nullopt.
  auto n = parseInt64(trim(text));
  if (!n || *n < std::numeric_limits<std::int32_t>::min() ||
      *n > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*n);
}

// Builds the shared returncode/returntext pair under the method's listed service.
SoapReply codeReply(std::string_view method, int code, std::string text) {
  SoapReply reply(std::string(method), std::string(*SoapMethods::serviceOf(method)));
  reply.addInt("returncode", code).addString("returntext", std::move(text));
  return reply;
}

}  // namespace

// Exact, case-sensitive match against the table.
std::optional<std::string_view> SoapMethods::serviceOf(std::string_view method) {
  for (const auto& [m, service] : kServices) {
    if (m == method) return service;
  }
  return std::nullopt;
}

// Exact string comparison, so "FindImage" is an unknown method; this chain and kServices must list
// the same names.
SoapReply SoapMethods::call(const SoapRequest& request) const {
  const std::string& m = request.method();
  if (m == "authenticate") return authenticate(request);
  if (m == "findImage") return findImage(request);
  if (m == "getImageURL") return getImageURL(request);
  if (m == "getVirtualFolders") return getVirtualFolders(request);
  if (m == "createAccount_Step1") return createAccountStep1(request);
  if (m == "createAccount_Step2") return createAccountStep2(request);
  throw SoapClientFault("unknown method " + m);
}

// Both parameters are read before the refusal fault is checked, so a request missing one faults
// even while sign-in is refused.
SoapReply SoapMethods::authenticate(const SoapRequest& r) const {
  std::string user = required(r, "email");
  std::string password = required(r, "password");
  SoapReply reply("authenticate", "VistunoMobileSOAPServices");
  if (iContext->faults->refuseSignIn()) {
    reply.addString("return", "ERROR: sign-in refused");
    return reply;
  }
  auto token = iContext->accounts->signIn(user, password);
  // A refusal or a failed sign-in is a normal reply whose text begins with "ERROR", not a SOAP
  // fault.
  reply.addString("return", token ? *token : "ERROR: wrong user name or password");
  return reply;
}

// All four parameters are required before the token is checked, and the token is checked before
// crc and size are parsed, so a bad token answers -2 even when the numbers are also bad.
SoapReply SoapMethods::findImage(const SoapRequest& r) const {
  std::string token = required(r, "token");
  std::string crcText = required(r, "crc");
  std::string sizeText = required(r, "size");
  std::string album = required(r, "folderName");
  auto account = iContext->accounts->accountForToken(token);
  if (!account) return codeReply("findImage", kInvalidToken, "invalid token");
  auto crc = parse32(crcText);
  auto size = parse32(sizeText);
  if (!crc || !size) return codeReply("findImage", kInvalidParameter, "invalid crc or size");

  // The size's 32-bit pattern is passed as signed: 3000000000 arrives at locate as -1294967296.
  int found = iContext->photos->locate(account->id, album, *crc, static_cast<std::int32_t>(*size));
  if (found == 1) return codeReply("findImage", 1, "the photo is in this album");
  if (found == 2) return codeReply("findImage", 2, "the photo is in another album");
  // Full means this photo would not fit; a size of 2 GiB or more arrives as
  // its low 32 bits, read here as unsigned.
  if (std::uint64_t quota = iContext->quotaFor(*account); quota > 0) {
    // A quota of 0 skips the storage check entirely.
    std::uint64_t used = iContext->photos->usedBytes(account->id);
    // Testing used > quota first keeps quota - used from wrapping; with quota 100 and used 90, a
    // size of 20 exceeds the 10 left and answers -16.
    if (used > quota || *size > quota - used) {
      return codeReply("findImage", kStorageFull, "storage full");
    }
  }
  return codeReply("findImage", kOk, "not found");
}

// Width, Height and GreenMark are optional and default to "0"; width and height must lie in
// 0..100000.
SoapReply SoapMethods::getImageURL(const SoapRequest& r) const {
  std::string token = required(r, "token");
  std::string crcText = required(r, "CRC");
  std::string sizeText = required(r, "Size");
  auto reply = [](int code, std::string text, std::string url) {
    SoapReply out("getImageURL", "VistunoMobileSOAPServices");
    out.addInt("returncode", code).addString("returntext", std::move(text));
    out.addString("imageurl", std::move(url));
    return out;
  };
  auto account = iContext->accounts->accountForToken(token);
  if (!account) return reply(kInvalidToken, "invalid token", "");
  auto crc = parse32(crcText);
  auto size = parse32(sizeText);
  auto width = parseInt64(trim(r.parameter("Width").value_or("0")));
  auto height = parseInt64(trim(r.parameter("Height").value_or("0")));
  auto greenMark = parseInt64(trim(r.parameter("GreenMark").value_or("0")));
  if (!crc || !size || !width || !height || !greenMark || *width < 0 || *height < 0 ||
      *width > 100000 || *height > 100000) {
    return reply(kInvalidParameter, "invalid parameter", "");
  }
  // The size goes to keyFor as the same signed 32-bit pattern findImage uses.
  auto key = iContext->photos->keyFor(account->id, *crc, static_cast<std::int32_t>(*size));
  if (!key) return reply(kNotFound, "image not found", "");
  std::string path(kImagePath);
  std::string text = "OK";
  std::string extra;
  if (iContext->faults->hostileNames()) {
    // A URL that still leads to the image (a client removes the "../"
    // segment as URLs require, and the image ignores a parameter it does not
    // take) but names a hostile file; the same name, raw, as the text.
    path.insert(path.rfind('/'), "/../images");
    text = HostileNames::fileName();
    // The name is percent-encoded inside the URL, but returntext carries it raw; SoapReply escapes
    // it as XML only when the document is written.
    extra = "&name=" + percentEncode(text);
  }
  // Width and height are rewritten from their parsed numbers, so " 12" appears as "12", and any
  // nonzero GreenMark becomes "1".
  std::string url = "http://" + iContext->albumHostPort + path + "?key=" + *key +
                    "&w=" + std::to_string(*width) + "&h=" + std::to_string(*height) +
                    "&gm=" + (*greenMark != 0 ? "1" : "0") + extra;
  return reply(kOk, std::move(text), std::move(url));
}

SoapReply SoapMethods::getVirtualFolders(const SoapRequest& r) const {
  std::string token = required(r, "token");
  SoapReply out("getVirtualFolders", "PartnerServices");
  auto account = iContext->accounts->accountForToken(token);
  // An invalid token still sends an empty virtualfoldersfile, so the reply has the same three
  // results either way.
  if (!account) {
    out.addInt("returncode", kInvalidToken).addString("returntext", "invalid token");
    out.addString("virtualfoldersfile", "");
    return out;
  }
  out.addInt("returncode", kOk).addString("returntext", "OK");
  out.addString("virtualfoldersfile", iContext->baseUrl + std::string(kFoldersPrefix) +
                                          account->foldersKey + std::string(kFoldersSuffix));
  return out;
}

SoapReply SoapMethods::createAccountStep1(const SoapRequest& r) const {
  std::string email = required(r, "Email");
  std::string password = required(r, "Password");
  auto result =
      iContext->accounts->registerPending(optional(r, "Firstname"), optional(r, "Lastname"), email,
                                          password, optional(r, "CompanyHandle"));
  // Handles are joined with kHandleDelimiter: {"a", "b"} gives "a,b", and no handles give "".
  std::string handles;
  for (const auto& h : result.handles) {
    if (!handles.empty()) handles += kHandleDelimiter;
    handles += h;
  }
  SoapReply out("createAccount_Step1", "PartnerServices");
  out.addInt("returncode", result.code).addString("returntext", result.text);
  // The delimiter is sent as its own result so the client can split the handles.
  out.addString("handles", handles).addString("handlesdelimeter", std::string(kHandleDelimiter));
  return out;
}

SoapReply SoapMethods::createAccountStep2(const SoapRequest& r) const {
  std::string email = required(r, "Email");
  std::string handle = required(r, "OwnerHandle");
  // Only "1" after trimming counts as opted in; "true", "yes" or an absent parameter count as not
  // opted in.
  bool optedIn = trim(optional(r, "OptedIn")) == "1";
  auto result = iContext->accounts->activate(email, handle, optedIn);
  return codeReply("createAccount_Step2", result.code, result.text);
}

}  // namespace vn::service
