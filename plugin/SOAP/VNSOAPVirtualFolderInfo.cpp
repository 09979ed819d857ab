#include "VNSOAPVirtualFolderInfo.h"

#include <cstdint>
#include <new>

#include "ReportError.h"
#include "log/PlatformLog.h"
#include "text/CaseFold.h"
#include "text/Scan.h"

namespace {

constexpr const char* kSourcePath = "SOAP/VNSOAPVirtualFolderInfo";

// Source lines that failures are reported under.
constexpr std::int32_t kNoFolderRecord = 241;
constexpr std::int32_t kStartOtherFailure = 283;
constexpr std::int32_t kEndWithoutFolder = 304;
constexpr std::int32_t kEndOtherFailure = 313;

// The value of attribute `name`, or `missing`.
std::string attribute(const vn::XMLAttributes& attributes, const char* name,
                      const char* missing = "") {
  auto it = attributes.find(name);
  return it == attributes.end() ? std::string(missing) : it->second;
}

// Without namespace processing the reader gives no qualified name: then the
// element name is the name as written.
const std::string& writtenName(const std::string& elementName,
                               const std::optional<std::string>& qualifiedName) {
  return qualifiedName ? *qualifiedName : elementName;
}

}  // namespace

std::shared_ptr<VNSOAPVirtualFolderInfo> VNSOAPVirtualFolderInfo::virtualFolderInfo() {
  return std::make_shared<VNSOAPVirtualFolderInfo>();
}

void VNSOAPVirtualFolderInfo::parseXMLContent(const std::optional<std::string>& content,
                                              std::optional<vn::XMLParseError>* parseError) {
  mVirtualFolders.clear();
  // Each document is read from a clean state: the last owner of an earlier
  // document (or an album it left open) must not turn up in this one.
  mCurProperty.reset();
  mCurOwner.reset();
  mCurFolder.reset();
  if (!content) return;
  vn::XMLParser parser(this);
  try {
    if (!parser.parse(*content) && parseError != nullptr) *parseError = parser.parserError();
  } catch (const std::exception& e) {
    // The handlers catch their own failures; this is the reader running out
    // of memory. The albums read so far stay.
    vn::PlatformLog::format("VNSOAPVirtualFolderInfo: reading stopped: {}", e.what());
  }
}

void VNSOAPVirtualFolderInfo::didStartElement(vn::XMLParser&, const std::string& elementName,
                                              const std::optional<std::string>&,
                                              const std::optional<std::string>& qualifiedName,
                                              const vn::XMLAttributes& attributes) {
  try {
    const std::string& name = writtenName(elementName, qualifiedName);
    if (name == "folders") {
      mVirtualFolders.clear();
    } else if (name == "owner") {
      mCurOwner = VNSOAPVirtualFolderOwner::ownerWithName(attribute(attributes, "handle"),
                                                          attribute(attributes, "email"));
    } else if (name == "folder") {
      startFolder(attributes);
    } else if (name == "name") {
      mCurProperty.emplace();
    } else {
      mCurProperty.reset();
    }
  } catch (std::int32_t line) {
    CReportError::ReportError(kSourcePath, line);
  } catch (...) {
    CReportError::ReportError(kSourcePath, kStartOtherFailure, 0);
  }
}

void VNSOAPVirtualFolderInfo::startFolder(const vn::XMLAttributes& attributes) {
  std::shared_ptr<VNSOAPVirtualFolder> folder;
  try {
    folder = VNSOAPVirtualFolder::virtualFolder();
  } catch (const std::bad_alloc&) {
  }
  if (!folder) throw kNoFolderRecord;
  mCurFolder = folder;
  folder->setFolderID(attribute(attributes, "id"));
  folder->setPermissions(
      static_cast<std::uint32_t>(vn::scanInt32(attribute(attributes, "permissions", "0"))));
  folder->setIsMobile(vn::scanInt32(attribute(attributes, "mobile", "0")) != 0);
  folder->setOwner(mCurOwner);
}

void VNSOAPVirtualFolderInfo::didEndElement(vn::XMLParser&, const std::string& elementName,
                                            const std::optional<std::string>&,
                                            const std::optional<std::string>& qualifiedName) {
  try {
    const std::string& name = writtenName(elementName, qualifiedName);
    if (name == "folder") {
      // A folder nested in another is closed by its own end tag: the outer
      // end tag then finds none open.
      if (!mCurFolder) throw kEndWithoutFolder;
      mVirtualFolders.push_back(std::move(mCurFolder));
      mCurFolder.reset();
    } else if (name == "name") {
      if (mCurFolder) mCurFolder->setName(mCurProperty);
      mCurProperty.reset();
    }
  } catch (std::int32_t line) {
    CReportError::ReportError(kSourcePath, line);
  } catch (...) {
    CReportError::ReportError(kSourcePath, kEndOtherFailure, 0);
  }
}

void VNSOAPVirtualFolderInfo::foundCharacters(vn::XMLParser&, std::string_view characters) {
  if (!mCurProperty) return;
  try {
    mCurProperty->append(characters);
  } catch (const std::exception&) {
    // A name too long to hold: it ends up absent.
    mCurProperty.reset();
  }
}

bool VNSOAPVirtualFolderInfo::ownedBy(const VNSOAPVirtualFolder& folder,
                                      const std::string& user) const {
  const auto& owner = folder.owner();
  if (!owner) return false;
  if (owner->name() && vn::equalIgnoringCase(user, *owner->name())) return true;
  return owner->email() && vn::equalIgnoringCase(user, *owner->email());
}

std::vector<std::string> VNSOAPVirtualFolderInfo::virtualFolderNamesWithOwner(
    const std::optional<std::string>& user) const {
  std::vector<std::string> names;
  if (!user) return names;
  for (const auto& folder : mVirtualFolders) {
    if (ownedBy(*folder, *user)) names.push_back(folder->name().value_or(""));
  }
  return names;
}

VNSOAPVirtualFolderInfo::Folders VNSOAPVirtualFolderInfo::virtualFoldersWithOwner(
    const std::optional<std::string>& user) const {
  Folders folders;
  if (!user) return folders;
  for (const auto& folder : mVirtualFolders) {
    if (ownedBy(*folder, *user)) folders.push_back(folder);
  }
  return folders;
}
