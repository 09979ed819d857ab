#pragma once
// One libcurl easy handle, owned. The first handle of the process runs
// libcurl's global set-up (once); the handle is cleaned up with its owner.
//
// Every HTTP exchange of the platform runs on one of these: the driver's
// transfers hold one each, and a synchronous request uses one on its own.
// Thread: one thread at a time.

#include <curl/curl.h>

namespace vn {

class CurlEasy {
 public:
  CurlEasy();
  ~CurlEasy();
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  // Null when libcurl could not make a handle (out of memory).
  CURL* get() const { return mEasy; }

  // Runs libcurl's global set-up if no handle has done so yet.
  static void initLibrary();

 private:
  CURL* mEasy;
};

}  // namespace vn
