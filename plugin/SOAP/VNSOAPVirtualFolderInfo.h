#pragma once
// The album document of an account, read into an ordered list of albums,
// each linked to the owner the document names for it, with the queries the
// front end asks: the albums that belong to a user.
//
// The document (only these names are acted on; everything else is passed over
// and nesting is not checked):
//   <folders>                         empties the list
//   <owner handle=".." email="..">    the owner of the folders that follow
//   <folder id=".." permissions=".." mobile="..">
//     <name>Trips</name>              the album's name, text kept unchanged
//   </folder>                         appends the album
// Element names are compared exactly, prefix and case included; an absent
// attribute reads as "" (id, handle, email) or 0 (permissions, mobile).
// "permissions" and "mobile" are read as the platform's scanner reads an
// integer (vn::scanInt32); permissions keep the 32-bit pattern (-1 is
// 4294967295), mobile is true for any non-zero value. Any other start tag
// inside "name" ends the collecting: the name is then absent. CDATA text is
// not collected.
//
// A malformed document ends the reading at the fault: the albums completed
// before it stay, in order. Failures inside the reading go to the error log
// under "SOAP/VNSOAPVirtualFolderInfo" (line 241 no album record could be
// made, 304 an album end tag without an open album, 283 and 313 any other
// failure at a start or end tag); reading goes on with the next event.
//
// Calling order: virtualFolderInfo(), parseXMLContent(), then the queries.
// Reading again replaces the list.
// Thread: one owner at a time.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VNSOAPVirtualFolder.h"
#include "xml/XMLParser.h"

class VNSOAPVirtualFolderInfo final : private vn::XMLParserDelegate {
 public:
  using Folders = std::vector<std::shared_ptr<VNSOAPVirtualFolder>>;

  // A new, empty document.
  static std::shared_ptr<VNSOAPVirtualFolderInfo> virtualFolderInfo();

  VNSOAPVirtualFolderInfo() = default;
  VNSOAPVirtualFolderInfo(const VNSOAPVirtualFolderInfo&) = delete;
  VNSOAPVirtualFolderInfo& operator=(const VNSOAPVirtualFolderInfo&) = delete;

  // Empties the list and reads `content` (none or empty leaves it empty).
  // When the document is not well-formed and `parseError` is given, the
  // reader's error is stored there; otherwise `*parseError` is left as it was.
  void parseXMLContent(const std::optional<std::string>& content,
                       std::optional<vn::XMLParseError>* parseError = nullptr);

  // The names of the albums whose owner is `user`: its handle or, failing
  // that, its e-mail address equals `user` with case ignored (Unicode case
  // folding). Document order, duplicates kept; an album whose name is absent
  // gives "". An album without an owner matches no one; none matches nothing.
  std::vector<std::string> virtualFolderNamesWithOwner(
      const std::optional<std::string>& user) const;
  // The same albums as records.
  Folders virtualFoldersWithOwner(const std::optional<std::string>& user) const;
  // Every album, in document order (the live list).
  const Folders& virtualFolders() const { return mVirtualFolders; }

  // Reading state: the text collected for an open "name", the owner of the
  // last "owner" start tag, the album between its start and end tags. All
  // none after a well-formed document, except the owner.
  const std::optional<std::string>& curProperty() const { return mCurProperty; }
  const std::shared_ptr<VNSOAPVirtualFolderOwner>& curOwner() const { return mCurOwner; }
  const std::shared_ptr<VNSOAPVirtualFolder>& curFolder() const { return mCurFolder; }

 private:
  // Reader events.
  void didStartElement(vn::XMLParser& parser, const std::string& elementName,
                       const std::optional<std::string>& namespaceURI,
                       const std::optional<std::string>& qualifiedName,
                       const vn::XMLAttributes& attributes) override;
  void didEndElement(vn::XMLParser& parser, const std::string& elementName,
                     const std::optional<std::string>& namespaceURI,
                     const std::optional<std::string>& qualifiedName) override;
  void foundCharacters(vn::XMLParser& parser, std::string_view characters) override;

  void startFolder(const vn::XMLAttributes& attributes);
  bool ownedBy(const VNSOAPVirtualFolder& folder, const std::string& user) const;

  Folders mVirtualFolders;
  std::optional<std::string> mCurProperty;
  std::shared_ptr<VNSOAPVirtualFolderOwner> mCurOwner;
  std::shared_ptr<VNSOAPVirtualFolder> mCurFolder;
};
