#pragma once
// What clients fetch with a plain GET: the album document of an account (at
// the URL "getVirtualFolders" names, carrying the account's unguessable
// key), and stored photos at the URLs "getImageURL" names: the stored bytes,
// or a 32-pixel JPEG thumbnail when w and h are both 32 (made on first
// request and kept).
// Unknown keys get 404; bad parameters 400. Both apply the reply delay
// fault; the album document also the faults that add albums to it
// (FolderDocument.h), and it is made as it is sent.
// Thread: any; called on HTTP worker threads. *context must outlive it.

#include <httplib.h>

#include "ServiceContext.h"

namespace vn::service {

class MediaEndpoint {
 public:
  explicit MediaEndpoint(const ServiceContext* context) : iContext(context) {}

  // GET kFoldersPrefix + key + kFoldersSuffix; req.matches[1] is the key.
  void folders(const httplib::Request& req, httplib::Response& res) const;
  // GET kImagePath?key=..&w=..&h=..&gm=..
  void image(const httplib::Request& req, httplib::Response& res) const;

 private:
  const ServiceContext* iContext;
};

}  // namespace vn::service
