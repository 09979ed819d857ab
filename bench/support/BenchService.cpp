/*
 * Starts the in-process service in demo mode with its log discarded, points both host environment
 * variables at its loopback port and signs in the demo account. Destruction stops the service
 * before deleting its data folder.
 */
#include "BenchService.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Accounts.h"

namespace vn::bench {

BenchService::BenchService(std::filesystem::path dataDir) : mDataDir(std::move(dataDir)) {
  service::ServiceConfig config;
  config.dataDir = mDataDir;
  config.demo = true;
  config.logSink = [](std::string_view) {};
  mService = std::make_unique<service::VistunoService>(config);
  std::string error;
  if (!mService->start(&error)) {
    std::fprintf(stderr, "cannot start the service: %s\n", error.c_str());
    std::exit(1);
  }
  ::setenv("VISTUNO_SERVICE_HOST", hostAndPort().c_str(), 1);
  ::setenv("VISTUNO_UPLOAD_HOST", hostAndPort().c_str(), 1);
  // A failed sign-in leaves the token empty rather than ending the benchmark.
  mToken = mService->accounts().signIn("demo", "demo").value_or("");
}

BenchService::~BenchService() {
  // The service is stopped and freed before its folder is removed, so nothing is deleted while it
  // still runs.
  mService->stop();
  mService.reset();
  std::error_code ignored;
  std::filesystem::remove_all(mDataDir, ignored);
}

std::string BenchService::hostAndPort() const {
  return "127.0.0.1:" + std::to_string(mService->port());
}

}  // namespace vn::bench
