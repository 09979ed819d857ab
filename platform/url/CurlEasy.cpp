/*
 * Owns one libcurl easy handle, running libcurl's global set-up exactly once before any handle is
 * made.
 */
#include "url/CurlEasy.h"

#include <mutex>

namespace vn {

void CurlEasy::initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy::CurlEasy() {
  initLibrary();
  mEasy = curl_easy_init();
}

CurlEasy::~CurlEasy() {
  if (mEasy != nullptr) curl_easy_cleanup(mEasy);
}

}  // namespace vn
