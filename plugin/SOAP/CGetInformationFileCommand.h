#pragma once
// Fetches one file by URL with a single blocking HTTP GET, and keeps its
// bytes in memory (content()) or writes them to a local file.
//
// The virtual-folder command runs it as its sub-command to fetch the album
// document. execute() blocks the calling thread until the whole body has
// arrived or the exchange has failed, and then always finishes the command.
// The error code stays 0 in every case: a failed fetch, a status other than
// 200, a body over kMaxBodyBytes or a URL that is not http or https simply
// leaves no bytes.
// Thread: the run loop's thread (which the fetch blocks).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "CSCCommand.h"

class CGetInformationFileCommand : public CSCCommand {
 public:
  // The most that is fetched; a larger body counts as a failed fetch.
  static constexpr std::size_t kMaxBodyBytes = std::size_t(64) << 20;

  static std::shared_ptr<CGetInformationFileCommand> create(MSCCommandStack* stack,
                                                            MSCCommandNotifiee* notifiee);

  const std::string& fileUrl() const { return mFileUrl; }
  void setFileUrl(std::string url) { mFileUrl = std::move(url); }
  // Where the bytes go; none or "" keeps them in memory.
  const std::optional<std::string>& localFileName() const { return mLocalFileName; }
  void setLocalFileName(std::optional<std::string> path) { mLocalFileName = std::move(path); }
  // The fetched bytes when they are kept in memory; none when nothing was
  // fetched (or after the owner took them).
  const std::optional<std::string>& content() const { return mContent; }
  void setContent(std::optional<std::string> content) { mContent = std::move(content); }

  // In state 0: fetches and finishes. In any other state: nothing.
  void execute() override;

 private:
  using CSCCommand::CSCCommand;
  void sendCommandToServer();

  std::string mFileUrl;
  std::optional<std::string> mLocalFileName;
  std::optional<std::string> mContent;
};
