#pragma once
// The stand-in service for a benchmark: running in this process on a free
// loopback port with the demo accounts, its data in a folder of its own, and
// the deployment's service and upload hosts pointing at it (the environment
// variables, so the plug-in's commands in this process and the programs it
// starts find it). Each instance is a fresh service that holds no photo yet.
// Thread: the one that makes and destroys it; the service serves on its own.

#include <filesystem>
#include <memory>
#include <string>

#include "VistunoService.h"

namespace vn::bench {

class BenchService {
 public:
  // Starts the service with its data in `dataDir` (made; it should not exist
  // yet). A service that cannot start ends the benchmark with the reason on
  // stderr: there is nothing to measure without it.
  explicit BenchService(std::filesystem::path dataDir);
  // Stops the service and removes its data folder.
  ~BenchService();
  BenchService(const BenchService&) = delete;
  BenchService& operator=(const BenchService&) = delete;

  // "http://127.0.0.1:PORT".
  std::string url() const { return mService->url(); }
  // "127.0.0.1:PORT".
  std::string hostAndPort() const;
  // A sign-in token of the demo account (user demo, password demo).
  const std::string& token() const { return mToken; }
  service::VistunoService& service() { return *mService; }

 private:
  std::filesystem::path mDataDir;
  std::unique_ptr<service::VistunoService> mService;
  std::string mToken;
};

}  // namespace vn::bench
