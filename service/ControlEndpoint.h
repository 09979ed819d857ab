#pragma once
// The loopback-only control endpoint that switches faults at run time and
// offers a discarding sink for benchmarks:
//
//   POST /control/faults?key=value&key=value   apply fault settings (all or
//                                              none, Faults.h); 200 with the
//                                              new state, or 400 with the
//                                              reason
//   GET  /control/faults                       the current state, one
//                                              "key=value" per line
//   POST /control/reset                        every fault off, quota back to
//                                              its start value
//   POST /control/discard                      reads the body and drops it;
//                                              answers "0" (a baseline for
//                                              upload benchmarks)
//   GET  /control/photos?user=NAME             the photos stored in the
//                                              albums of the account NAME
//                                              (handle or e-mail address):
//                                              the table of Photos::table();
//                                              404 for no such account
//   GET  /control/photo?key=KEY                the stored bytes of the photo
//                                              with that stored-file key; 404
//                                              for no such photo
// Requests from other than a loopback address get 403. These answers wait
// for no fault.
// Thread: any; called on HTTP worker threads. *context must outlive it.

#include <httplib.h>

#include "ServiceContext.h"

namespace vn::service {

class ControlEndpoint {
 public:
  explicit ControlEndpoint(const ServiceContext* context) : iContext(context) {}

  // True for loopback peers (127.0.0.0/8, ::1, and 127.x mapped into IPv6).
  static bool isLoopback(const std::string& address);

  void getFaults(const httplib::Request& req, httplib::Response& res) const;
  void setFaults(const httplib::Request& req, httplib::Response& res,
                 const httplib::ContentReader& reader) const;
  void reset(const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader& reader) const;
  void discard(const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& reader) const;
  void photos(const httplib::Request& req, httplib::Response& res) const;
  void photo(const httplib::Request& req, httplib::Response& res) const;

 private:
  // Reads the body of a settings request (answering 413 when it is over
  // 64 KiB) and checks the peer; false when the request has been answered.
  bool readSettings(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader) const;
  // Answers 403 and answers false for a peer that is not loopback.
  bool allowed(const httplib::Request& req, httplib::Response& res) const;
  const ServiceContext* iContext;
};

}  // namespace vn::service
