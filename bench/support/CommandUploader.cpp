/*
 * Issues the client's commands and spins the run loop until OnCommandReturn fills the optional
 * that the current step waits on. Each wait ends after two minutes at most. upload splits the
 * elapsed time at the moment the find-image answer arrived.
 */
#include "CommandUploader.h"

#include <chrono>

#include "CUploadFileCommand.h"

namespace vn::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 120s;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::shared_ptr<CMediaItem> mediaItemFor(const std::filesystem::path& path,
                                         const std::string& album, std::uint32_t crc,
                                         std::uint64_t size) {
  const auto now = std::chrono::system_clock::now();
  auto item = CMediaItem::create();
  item->setCaption(path.filename().string());
  item->setClientFilename(path.filename().string());
  item->setOriginalFilename(path.string());
  item->setFoldername(album);
  item->setOriginalSize(size);
  item->setCrc(crc);
  item->setDate(now);
  item->setDateString(CMediaItem::FormatDateString(now));
  return item;
}

bool CommandUploader::signIn(const std::string& user, const std::string& password) {
  mSignedIn.reset();
  mClient.setParam(user, password, this);
  mClient.getVirtualFolders(this);
  // An authenticate error also sets mSignedIn, so a failed sign-in ends the wait without waiting
  // for the album list.
  const bool answered = mLoop.runUntil([&] { return mSignedIn.has_value(); }, kDeadline);
  if (!answered || *mSignedIn != 0) {
    mClient.cancelAllCommand();
    return false;
  }
  return true;
}

CommandUploader::Upload CommandUploader::upload(std::shared_ptr<CMediaItem> item) {
  // Cleared so an answer from an earlier photo cannot end this wait.
  mFound.reset();
  mUploaded.reset();
  Upload result;
  const auto start = Clock::now();
  mClient.uploadFile(std::move(item), 0, {}, this);
  if (mLoop.runUntil([&] { return mUploaded.has_value(); }, kDeadline)) result.code = *mUploaded;
  const auto end = Clock::now();
  // code stays -1 when the wait timed out, so a timeout is cancelled as well.
  if (result.code != 0) mClient.cancelAllCommand();
  // Without a find-image answer, the whole time counts as find time and the post time is 0.
  const auto foundAt = mFound ? mFoundAt : end;
  result.findSeconds = secondsBetween(start, foundAt);
  result.postSeconds = secondsBetween(foundAt, end);
  return result;
}

void CommandUploader::OnCommandReturn(CSCCommand& command) {
  switch (command.commandId()) {
    case kCommandGetVirtualFolder:
      mSignedIn = command.errorCode();
      return;
    case kCommandAuthenticate:
      // Only an error is recorded here; a successful sign-in waits for the album list.
      if (command.errorCode() != 0) mSignedIn = command.errorCode();
      return;
    case kCommandFindFile:
      mFound = command.errorCode();
      mFoundAt = Clock::now();
      // A failed find-image ends the attempt: nothing is posted.
      if (command.errorCode() < 0) mUploaded = command.errorCode();
      return;
    case kCommandUploadFile:
      mUploaded = command.errorCode();
      return;
    default:
      return;
  }
}

}  // namespace vn::bench
