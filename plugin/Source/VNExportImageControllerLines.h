#pragma once
// The export image controller's error-log lines, one named constant per
// check, and the tags of its two sign-in fields. Shared by the controller's
// two source files.

#include <cstdint>

namespace vn_controller_lines {

constexpr const char* kSourcePath = "Source/VNExportImageController";

constexpr std::int32_t kUsernameFieldTag = 1000;
constexpr std::int32_t kPasswordFieldTag = 1001;

// Export of one photo (performExport).
constexpr std::int32_t kExportRefused = 324;
constexpr std::int32_t kExportNoAttributes = 332;
constexpr std::int32_t kExportNoSize = 338;
constexpr std::int32_t kExportFailed = 360;
// The sign-in sheet.
constexpr std::int32_t kSignInSheetNoWindow = 580;
constexpr std::int32_t kSignInSheetNoExportManager = 582;
constexpr std::int32_t kSignInSheetFailed = 590;
// The progress sheet.
constexpr std::int32_t kProcessSheetNoWindow = 610;
constexpr std::int32_t kProcessSheetNoExportManager = 612;
constexpr std::int32_t kProcessSheetFailed = 630;
// Finishing an attempt, handing over the next one.
constexpr std::int32_t kUploadResultFailed = 825;
constexpr std::int32_t kUploadNextFailed = 911;
// The album name.
constexpr std::int32_t kFolderNameNoExportManager = 834;
constexpr std::int32_t kFolderNameNotOneAlbum = 838;
constexpr std::int32_t kFolderNameNoAlbumName = 842;
constexpr std::int32_t kFolderNameFailed = 850;
// The temporary folder.
constexpr std::int32_t kTemporaryFolderUnknown = 938;
constexpr std::int32_t kRemoveFolderNoPath = 993;
constexpr std::int32_t kRemoveFolderFailed = 1004;

}  // namespace vn_controller_lines
