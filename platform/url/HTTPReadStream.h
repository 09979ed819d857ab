#pragma once
// A read stream over one HTTP request. open() sends the request message
// through the libcurl driver of the run loop (no thread of its own); the
// client reads the response body as the stream signals it.
//
// Client events, each delivered from the run loop (never from inside a
// libcurl callback) as the last thing the stream does, so the client may
// close or destroy the stream in it:
//   kOpenCompleted      once, soon after open()
//   kHasBytesAvailable  body bytes wait to be read; signalled again only
//                       after a read()
//   kErrorOccurred      the exchange failed; error() says why; nothing follows
//   kEndEncountered     the body has ended and every byte of it has been read
// The response header is there before the first body byte is signalled, and
// before the end of a response without body.
//
// The body goes from the message's shared bytes, at once (no "Expect:
// 100-continue"). Body bytes received are buffered up to kBufferLimit;
// beyond that the transfer waits until the client reads. With automatic
// redirection a redirection answer is followed as CurlExchange describes;
// without it, it is the final response. Credentials of the message answer a
// challenge with their scheme. Connections are kept alive and reused by later
// requests on the same run loop, URL connections and streams alike.
//
// Thread: the run loop's thread. The client is not owned; it must outlive
// the stream or close it first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "url/HTTPMessage.h"
#include "url/URLRequest.h"

namespace vn {

class RunLoop;

// Why a stream failed.
struct StreamError {
  // Name resolution failed.
  static constexpr std::string_view kNetServicesDomain = "vn.stream.netservices";
  // The peer broke HTTP: a malformed status line, header or chunked body, a
  // body shorter than announced, too many redirections.
  static constexpr std::string_view kHTTPDomain = "vn.stream.http";
  // Everything else: connecting, sending, receiving.
  static constexpr std::string_view kStreamDomain = "vn.stream";

  std::string domain;
  long code = 0;  // libcurl's CURLcode
  std::string description;
};

class HTTPReadStream {
 public:
  enum Event : unsigned {
    kOpenCompleted = 1,
    kHasBytesAvailable = 2,
    kErrorOccurred = 8,
    kEndEncountered = 16,
  };
  enum class Status { kNotOpen, kOpen, kAtEnd, kError, kClosed };

  class Client {
   public:
    virtual void streamEvent(HTTPReadStream& stream, Event event) = 0;

   protected:
    ~Client() = default;
  };

  static constexpr std::size_t kBufferLimit = 64 * 1024;

  // A stream for `request`, not open. Null when libcurl cannot make a handle.
  static std::unique_ptr<HTTPReadStream> create(const HTTPMessage& request);
  ~HTTPReadStream();  // closes
  HTTPReadStream(const HTTPReadStream&) = delete;
  HTTPReadStream& operator=(const HTTPReadStream&) = delete;

  // Before open(): the client and the events (bits of Event) it hears. False
  // once opened.
  bool setClient(Client* client, unsigned eventMask);
  // Before open(): whether redirections are followed (off by default). False
  // once opened.
  bool setShouldAutoredirect(bool follow);
  // Before open(): the loop that runs the exchange (else the current one).
  // The loop must outlive the stream's open time.
  void scheduleInRunLoop(RunLoop& loop);

  // Sends the request. False when it cannot be sent at all (opened before, or
  // the URL is no absolute http or https URL); no event follows then.
  bool open();
  // Moves up to `max` waiting body bytes into `buffer` and answers their
  // count; 0 when none wait (none yet, or the end); -1 when the stream is not
  // open (never opened, failed, closed).
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t max);
  // Stops the exchange; no event follows. Safe to repeat.
  void close();

  Status status() const;
  // Set once the status is kError.
  const std::optional<StreamError>& error() const;
  // The final response header, once it has arrived.
  const std::optional<URLResponse>& responseHeader() const;
  // Bytes of the request body written so far by the request now under way.
  std::uint64_t requestBytesWritten() const;

 private:
  class Transfer;
  explicit HTTPReadStream(std::shared_ptr<Transfer> transfer);

  std::shared_ptr<Transfer> mTransfer;
};

}  // namespace vn
