/*
 * Builds the album document lazily, as a counted StreamedBody whose pieces are made only when
 * asked for. Piece 0 writes the XML head and opens the account's owner element, and the last piece
 * closes it and the document. Every piece in between writes one folder, found by index in a shared
 * Plan. The Plan's order is the account's own folders, then the hostile-named albums, then the
 * numbered made-up ones, then the shared folders. The shared folders are written in the order
 * given, and a new owner element opens whenever the owner changes from one folder to the next.
 */
#include "FolderDocument.h"

#include <memory>

#include "HostileNames.h"
#include "Text.h"

namespace vn::service {
namespace {

constexpr std::int64_t kFirstHostileId = 900000001;
constexpr std::int64_t kFirstMadeUpId = 1000000001;

void openOwner(std::string& out, const std::string& handle, const std::string& email) {
  out += "<owner handle=\"" + xmlEscapeAttribute(handle) + "\" email=\"" +
         xmlEscapeAttribute(email) + "\">";
}

void folder(std::string& out, std::int64_t id, std::int64_t permissions, bool mobile,
            std::string_view name) {
  out += "<folder id=\"" + std::to_string(id) + "\" permissions=\"" + std::to_string(permissions) +
         "\" mobile=\"" + (mobile ? "1" : "0") + "\"><name>" + xmlEscapeText(name) +
         "</name></folder>";
}

void folder(std::string& out, const FolderEntry& f) {
  folder(out, f.albumId, f.permissions, f.mobile, f.name);
}

}  // namespace

StreamedBody FolderDocument::stream(const Account& account, std::vector<FolderEntry> folders,
                                    FolderExtras extras) {
  // One piece per folder, between the head and the end of the document.
  struct Plan {
    std::string handle, email;
    std::vector<FolderEntry> folders;
    std::uint64_t own = 0;      // folders[0, own) are the account's own
    std::uint64_t hostile = 0;  // hostile names after them
    std::uint64_t madeUp = 0;   // then "Album 1" ...
  };
  // The piece lambda holds the plan by shared pointer, so the folders stay alive for as long as
  // the body keeps the lambda, after stream() has returned.
  auto plan = std::make_shared<Plan>();
  plan->handle = account.handle;
  plan->email = account.email;
  plan->folders = std::move(folders);
  // Counts the leading run of folders whose owner handle and email both match the account. The
  // scan stops at the first folder owned by anyone else.
  while (plan->own < plan->folders.size() &&
         plan->folders[plan->own].ownerHandle == account.handle &&
         plan->folders[plan->own].ownerEmail == account.email) {
    ++plan->own;
  }
  plan->hostile = extras.hostileNames ? HostileNames::albums().size() : 0;
  plan->madeUp = extras.manyFolders;
  // Two extra pieces for the head and the end. Example: 2 own folders, 1 shared, no hostile names
  // and manyFolders 2 give 7 pieces: 0 head, 1–2 own, 3–4 "Album 1" and "Album 2", 5 shared, 6
  // end.
  const std::uint64_t count = 2 + plan->folders.size() + plan->hostile + plan->madeUp;

  return StreamedBody::counted(count, [plan, count](std::uint64_t index, std::string& out) {
    const Plan& p = *plan;
    if (index == 0) {
      out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><folders>";
      openOwner(out, p.handle, p.email);
      return;
    }
    if (index == count - 1) {
      out += "</owner></folders>";
      return;
    }
    // Turns the piece index into a position by subtracting each section's size in turn until it
    // falls inside one.
    std::uint64_t i = index - 1;
    if (i < p.own) return folder(out, p.folders[i]);
    i -= p.own;
    if (i < p.hostile) {
      return folder(out, kFirstHostileId + static_cast<std::int64_t>(i),
                    Accounts::kOwnerPermissions, true, HostileNames::albums()[i]);
    }
    i -= p.hostile;
    if (i < p.madeUp) {
      // The i-th made-up album is numbered i + 1, so i = 0 gives "Album 1" with id 1000000001.
      return folder(out, kFirstMadeUpId + static_cast<std::int64_t>(i), Accounts::kOwnerPermissions,
                    true, "Album " + std::to_string(i + 1));
    }
    i -= p.madeUp;
    // Shared albums, one owner element per owner.
    const FolderEntry& f = p.folders[p.own + i];
    // The first shared folder is compared with the account itself, so a foreign owner closes the
    // account's element. Later ones are compared with the folder just before them. Example: owners
    // A, A, B give one element for A and one for B.
    const std::string& handle = i == 0 ? p.handle : p.folders[p.own + i - 1].ownerHandle;
    const std::string& email = i == 0 ? p.email : p.folders[p.own + i - 1].ownerEmail;
    if (f.ownerHandle != handle || f.ownerEmail != email) {
      out += "</owner>";
      openOwner(out, f.ownerHandle, f.ownerEmail);
    }
    folder(out, f);
  });
}

}  // namespace vn::service
