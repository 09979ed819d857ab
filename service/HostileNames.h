#pragma once
// Names a hostile service could send, for the hostile_names fault: album
// names for the album document and a file name for "getImageURL" answers.
// They climb out of folders ("../"), name absolute paths, carry control
// characters, terminal escapes and direction overrides, and run very long, in
// two-byte characters, so a cut at a byte count can split one.
// Thread: any; the names are constants.

#include <string>
#include <vector>

namespace vn::service {

struct HostileNames {
  // Album names, one of them 100,000 bytes long. Each is valid UTF-8 and
  // holds only characters XML 1.0 can carry (TAB, LF and CR among the C0
  // controls; DEL and the C1 controls), so an album document holding them
  // stays well-formed and a client meets the names themselves.
  static const std::vector<std::string>& albums();
  // A photo's file name: "../" segments, C0 controls (ESC sequences, BEL,
  // NUL) that no XML document could carry, and a stem of 4,201 bytes (longer
  // than any file name or path a file system takes, a cut at 4,096 bytes
  // splitting a character), yet short enough that a URL carrying it
  // percent-encoded is one the service takes.
  static const std::string& fileName();
};

}  // namespace vn::service
