#pragma once
// What the host calls on an export plug-in, in the order the host declares
// the operations. The plug-in's module exports a factory (see
// ExportPluginCreateFunction) that plays the part of the creating call: it
// makes the plug-in for the host's export manager.
//
// The host owns the plug-in object it created and deletes it when done; the
// plug-in keeps the export manager without owning it.
// Thread: every call is made on the host's main thread. Only the progress
// record may be read from another host thread, between lockProgress() and
// unlockProgress().

#include <cstdint>
#include <optional>
#include <string>

#include "ExportImageProtocol.h"

namespace vn {
class View;  // the user-interface contract's view
}

// The progress record the host may read between lockProgress() and
// unlockProgress(). Fields in this order.
struct ExportProgressRecord {
  std::uint32_t currentItem = 0;
  std::uint32_t totalItems = 0;
  std::optional<std::string> message;  // none until a message is set
  bool indeterminateProgress = false;
  bool shouldCancel = false;
  bool shouldStop = false;
};
static_assert(sizeof(bool) == 1, "the record's flags are one byte each");

class ExportPluginProtocol {
 public:
  virtual ~ExportPluginProtocol() = default;

  // The settings box the host embeds in its export dialog, and its first
  // control. Owned by the plug-in.
  virtual vn::View* settingsView() = 0;
  virtual vn::View* firstView() = 0;
  virtual void viewWillBeActivated() = 0;
  virtual void viewWillBeDeactivated() = 0;
  // File extension of what the plug-in exports ("jpg").
  virtual std::string requiredFileType() = 0;
  virtual bool wantsDestinationPrompt() = 0;
  virtual std::string getDestinationPath() = 0;
  virtual std::string defaultFileName() = 0;
  virtual std::string defaultDirectory() = 0;
  virtual bool treatSingleSelectionDifferently() = 0;
  virtual bool handlesMovieFiles() = 0;
  virtual bool validateUserCreatedPath(const std::string& path) = 0;
  // The export button; then the two calls that start the export. The paths
  // are the host's destination, which an uploading plug-in ignores.
  virtual void clickExport() = 0;
  virtual void startExport(const std::string& path) = 0;
  virtual void performExport(const std::string& path) = 0;
  // The progress record; lives as long as the plug-in.
  virtual ExportProgressRecord* progress() = 0;
  virtual void lockProgress() = 0;
  virtual void unlockProgress() = 0;
  virtual void cancelExport() = 0;
  // The name the host lists the plug-in under.
  virtual std::string name() = 0;
};

// The creating call: the plug-in for `exportMgr`, which must outlive it. The
// module exports it as the C symbol named by kExportPluginCreateSymbol; the
// host deletes the returned object through ExportPluginProtocol.
using ExportPluginCreateFunction = ExportPluginProtocol* (*)(ExportImageProtocol* exportMgr);
inline constexpr const char* kExportPluginCreateSymbol = "VNExportPluginCreate";
