#pragma once
// The SOAP methods of the service: what each one answers, given its request.
//
//   authenticate(email, password)
//       return: a token, or a text starting with "ERROR" when refused
//   findImage(token, clientFileName, crc, size, date, folderType, folderName)
//       returncode: 1 in that album, 2 elsewhere in the account, -16 storage
//       full, 0 not there, -2 bad token, -3 bad parameter; returntext
//   getImageURL(token, CRC, Size, Width, Height, GreenMark)
//       returncode (0, -2, -3, -6 not found), returntext, imageurl
//   getVirtualFolders(token)
//       returncode (0, -2), returntext, virtualfoldersfile
//   createAccount_Step1(Firstname, Lastname, Email, Password, CompanyHandle)
//       returncode (0, -104, -106), returntext, handles, handlesdelimeter
//   createAccount_Step2(Email, OwnerHandle, OptedIn)
//       returncode (0, -104, -105, -106, -107), returntext
//
// Thread: any. *context must outlive the object.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ServiceContext.h"
#include "SoapReply.h"
#include "SoapRequest.h"

namespace vn::service {

// A request the service cannot take (missing parameter, ...): answered with a
// SOAP client fault.
struct SoapClientFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SoapMethods {
 public:
  // Return codes the methods share.
  static constexpr int kOk = 0;
  static constexpr int kInvalidToken = -2;
  static constexpr int kInvalidParameter = -3;
  static constexpr int kNotFound = -6;
  static constexpr int kStorageFull = -16;
  static constexpr std::string_view kHandleDelimiter = ",";

  // The service name of a method (as in SOAPAction and the response
  // namespace), or nullopt for a method the service does not have.
  static std::optional<std::string_view> serviceOf(std::string_view method);

  explicit SoapMethods(const ServiceContext* context) : iContext(context) {}

  // The reply to a request for a known method. Throws SoapClientFault for a
  // request that lacks a required parameter; StoreError on storage failure.
  SoapReply call(const SoapRequest& request) const;

 private:
  SoapReply authenticate(const SoapRequest& r) const;
  SoapReply findImage(const SoapRequest& r) const;
  SoapReply getImageURL(const SoapRequest& r) const;
  SoapReply getVirtualFolders(const SoapRequest& r) const;
  SoapReply createAccountStep1(const SoapRequest& r) const;
  SoapReply createAccountStep2(const SoapRequest& r) const;

  const ServiceContext* iContext;
};

}  // namespace vn::service
