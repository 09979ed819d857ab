/*
 * Tests HTTPMessage, the request value that builds the next request after a redirection, takes
 * credentials in answer to an authentication challenge, and edits header fields regardless of
 * case. postWithBody builds a POST with a body, the two fields that describe it, credentials and
 * one unrelated field. Each redirection case checks which of these survive. The challenge cases
 * check that the strongest scheme offered is chosen and stored on the server or proxy side asked
 * for.
 */
#include "url/HTTPMessage.h"

#include <gtest/gtest.h>

namespace vn {
namespace {

// Built anew for each call, so every case starts from the same message.
HTTPMessage postWithBody() {
  HTTPMessage message("POST", "http://a.example:8080/up/load?x=1");
  message.setHeaderFieldValue("Content-Length", "3");
  message.setHeaderFieldValue("Content-Type", "text/plain");
  message.setHeaderFieldValue("Authorization", "Bearer t");
  message.setHeaderFieldValue("X-Kept", "yes");
  message.setBody("a=1");
  return message;
}

TEST(HTTPMessageTest, RedirectedRequestIsWhatTheStatusAsksFor) {
  struct Case {
    const char* name;
    long status;
    const char* location;
    // An empty method means redirected must give nothing.
    const char* method;  // "" when not a redirection
    const char* url;
    bool body;
    bool authorization;
  };
  // 301, 302 and 303 turn the POST into a GET and drop the body with Content-Length and
  // Content-Type, while 307 and 308 keep both. A relative Location resolves against the request
  // URL, so "next" from /up/load gives /up/next. Authorization survives only while host and port
  // stay the same. A Location that is not http or https, a status outside the redirections, or a
  // missing Location gives nothing.
  const Case cases[] = {
      {"301 of a POST", 301, "/next", "GET", "http://a.example:8080/next", false, true},
      {"302 of a POST", 302, "next", "GET", "http://a.example:8080/up/next", false, true},
      {"303", 303, "/next", "GET", "http://a.example:8080/next", false, true},
      {"307 keeps all", 307, "/next?y", "POST", "http://a.example:8080/next?y", true, true},
      {"308 keeps all", 308, "/next", "POST", "http://a.example:8080/next", true, true},
      {"other host: no credentials", 307, "http://b.example:8080/x", "POST",
       "http://b.example:8080/x", true, false},
      {"other port: no credentials", 307, "http://a.example:8081/x", "POST",
       "http://a.example:8081/x", true, false},
      {"to https", 302, "https://a.example/x", "GET", "https://a.example/x", false, false},
      {"not a redirection", 300, "/next", "", "", false, false},
      {"no Location", 302, nullptr, "", "", false, false},
      {"not http", 302, "file:///etc/passwd", "", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    URLResponse response;
    response.statusCode = c.status;
    // The lowercase "location" shows that the response field is found regardless of case.
    if (c.location) response.headers.emplace_back("location", c.location);
    const auto next = postWithBody().redirected(response);
    // True exactly for the cases that expect a redirection.
    ASSERT_EQ(next.has_value(), *c.method != '\0');
    if (!next) continue;
    EXPECT_EQ(next->method(), c.method);
    EXPECT_EQ(next->url(), c.url);
    EXPECT_EQ(next->body(), c.body ? "a=1" : "");
    EXPECT_EQ(next->headerFieldValue("Content-Length").has_value(), c.body);
    EXPECT_EQ(next->headerFieldValue("Content-Type").has_value(), c.body);
    EXPECT_EQ(next->headerFieldValue("Authorization").has_value(), c.authorization);
    // A field unrelated to the body or credentials passes through every redirection.
    EXPECT_EQ(next->headerFieldValue("X-Kept"), "yes");
  }
}

TEST(HTTPMessageTest, AuthenticationTakesTheStrongestSchemeOffered) {
  struct Case {
    const char* name;
    HeaderFields headers;
    bool forProxy;
    std::optional<HTTPMessage::AuthScheme> scheme;
  };
  using Scheme = HTTPMessage::AuthScheme;
  // Digest wins over Basic whether the offers come in separate fields, matched by name regardless
  // of case, or in one field. Commas inside quoted strings do not split offers, so the "Basic b"
  // inside the realm is not an offer. A proxy request reads Proxy-Authenticate and ignores
  // WWW-Authenticate.
  const Case cases[] = {
      {"basic", {{"WWW-Authenticate", "Basic realm=\"Vistuno Upload\""}}, false, Scheme::kBasic},
      {"digest over basic in two fields",
       {{"WWW-Authenticate", "Basic realm=\"x\""},
        {"www-authenticate", "Digest realm=\"x\", nonce=\"abc\", qop=\"auth\""}},
       false,
       Scheme::kDigest},
      {"both in one field, commas in quotes",
       {{"WWW-Authenticate", "Digest realm=\"a, Basic b\", nonce=1, Basic realm=\"y\""}},
       false,
       Scheme::kDigest},
      {"only schemes we cannot answer",
       {{"WWW-Authenticate", "Negotiate, NTLM"}},
       false,
       std::nullopt},
      {"no challenge", {}, false, std::nullopt},
      {"proxy reads its own field",
       {{"WWW-Authenticate", "Digest realm=x"}, {"Proxy-Authenticate", "Basic realm=p"}},
       true,
       Scheme::kBasic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPMessage message("POST", "http://a.example/");
    URLResponse response;
    response.statusCode = c.forProxy ? 407 : 401;
    response.headers = c.headers;
    // Returns false, and stores nothing, when no offered scheme can be answered.
    EXPECT_EQ(message.addAuthentication(response, {"ann", "secret"}, c.forProxy),
              c.scheme.has_value());
    const auto& added = c.forProxy ? message.proxyAuthentication() : message.authentication();
    const auto& other = c.forProxy ? message.authentication() : message.proxyAuthentication();
    // The credentials go to one side only.
    EXPECT_FALSE(other.has_value());
    ASSERT_EQ(added.has_value(), c.scheme.has_value());
    if (!added) continue;
    EXPECT_EQ(added->scheme, *c.scheme);
    EXPECT_EQ(added->credential.user, "ann");
    EXPECT_EQ(added->credential.password, "secret");
  }
}

TEST(HTTPMessageTest, SettingAFieldReplacesEveryFieldOfThatName) {
  URLRequest request{"http://a.example/", "POST", {}, "body"};
  request.addHeader("Accept", "a");
  request.addHeader("X-Two", "1");
  request.addHeader("x-two", "2");
  HTTPMessage message = HTTPMessage::from(request);
  // from keeps fields with repeated names, and their order.
  EXPECT_EQ(message.headerFields(), request.headers);  // repeated names kept in order
  // Both X-Two and x-two are replaced by a single field that keeps the first one's spelling and
  // place.
  message.setHeaderFieldValue("X-TWO", "3");
  EXPECT_EQ(message.headerFields(), (HeaderFields{{"Accept", "a"}, {"X-Two", "3"}}));
  // nullopt removes every field of that name, and a new name is added at the end.
  message.setHeaderFieldValue("accept", std::nullopt);
  message.setHeaderFieldValue("New", "n");
  EXPECT_EQ(message.headerFields(), (HeaderFields{{"X-Two", "3"}, {"New", "n"}}));
  EXPECT_EQ(message.toURLRequest().body, "body");
  const HTTPMessage copy = message;
  // Copying the message shares the body's storage, so both bodies have the same data pointer.
  EXPECT_EQ(copy.body().data(), message.body().data());  // the body is shared, not copied
}

}  // namespace
}  // namespace vn
