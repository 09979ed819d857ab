#pragma once
// A blocking HTTP exchange: sends the request, follows redirects (as
// CurlExchange does), and returns the final response with its whole body. It
// runs no run loop; the calling thread waits. A connection not made within
// 30 s, or a peer that sends nothing for 60 s, fails the exchange, so the
// wait has an end. Used for the few fetches that the plug-in makes
// synchronously (the album document, image downloads).

#include <cstddef>
#include <optional>
#include <string>

#include "url/URLRequest.h"

namespace vn {

struct SynchronousResult {
  std::optional<URLResponse> response;  // none when the exchange failed
  std::string body;
  std::optional<URLError> error;

  bool ok() const { return !error.has_value(); }
};

// `maxBodyBytes` bounds what is kept; a larger body fails the exchange.
SynchronousResult sendSynchronousRequest(const URLRequest& request,
                                         std::size_t maxBodyBytes = std::size_t(1) << 30);

}  // namespace vn
