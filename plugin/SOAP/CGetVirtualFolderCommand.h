#pragma once
// Lists the albums of the signed-in account: asks the service
// ("getVirtualFolders") for the URL of the album document, fetches it with a
// CGetInformationFileCommand sub-command and reads it into
// virtualFolderInfo().
//
// States: 0 new; 4 waiting for the sign-in (no token was held); 9 the request
// is out with a token, or the document is being fetched. The notifiee hears
// OnCommandReturn for the sign-in (id 1) when one ran, for the fetch (id 5),
// then for this command (id 8).
//
// Result (errorCode()): 0 when the service gave a URL, whether or not the
// document could be fetched (an unfetchable or malformed document gives the
// albums read, possibly none); -101 when the service answered a negative
// "returncode" (nothing is fetched); -1 when the request failed (told
// directly; the command stays until the client is cancelled). After a
// refused sign-in nothing is sent and the command waits to be cancelled.
// Thread: the run loop's thread; the fetch blocks it.

#include <cstdint>
#include <memory>
#include <string>

#include "CGetInformationFileCommand.h"
#include "CSCSoapCommand.h"
#include "VNSOAPVirtualFolderInfo.h"

class CGetVirtualFolderCommand : public CSCSoapCommand {
 public:
  static constexpr std::int32_t kStateListing = 9;

  static std::shared_ptr<CGetVirtualFolderCommand> create(MSCCommandStack* stack,
                                                          MSCCommandNotifiee* notifiee);
  // Cancels a fetch sub-command that is still there.
  ~CGetVirtualFolderCommand() override;

  // The document's URL, from the reply's "virtualfoldersfile".
  const std::string& iVirtualFolderFileUrl() const { return mVirtualFolderFileUrl; }
  void setIVirtualFolderFileUrl(std::string url) { mVirtualFolderFileUrl = std::move(url); }
  // "//virtualfolders.xml" once the service gave a URL; the document itself
  // is kept in memory, never written there.
  const std::string& iLocalPath() const { return mLocalPath; }
  void setILocalPath(std::string path) { mLocalPath = std::move(path); }
  // The albums; made with the command and kept for its life.
  const std::shared_ptr<VNSOAPVirtualFolderInfo>& virtualFolderInfo() const {
    return mVirtualFolderInfo;
  }
  void setVirtualFolderInfo(std::shared_ptr<VNSOAPVirtualFolderInfo> info) {
    mVirtualFolderInfo = std::move(info);
  }

  void execute() override;
  void onCancel() override;

  // The "getVirtualFolders" message with `token`.
  static SOAPCommand requestMessage(const std::optional<std::string>& token);

 protected:
  void replyReceived(const SOAPCommand& reply) override;
  void didReceiveData(vn::URLConnection& connection, std::string_view data) override;

 private:
  using CSCSoapCommand::CSCSoapCommand;
  void sendCommandToServer();
  void downloadInformationFile();
  void readDocument();

  std::string mVirtualFolderFileUrl;
  std::string mLocalPath;
  std::shared_ptr<VNSOAPVirtualFolderInfo> mVirtualFolderInfo =
      VNSOAPVirtualFolderInfo::virtualFolderInfo();
  std::shared_ptr<CGetInformationFileCommand> iGetInfomationFileCommand;
};
