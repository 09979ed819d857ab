#pragma once
// The data of a new account, handed to the two account-creation commands.
// A plain record, shared by the caller and the commands; the commands read it
// when they send.
// Thread: one owner at a time.

#include <memory>
#include <string>

class TAccountRegisterInfo {
 public:
  // Every text "", the company "VNm", not opted in.
  static std::shared_ptr<TAccountRegisterInfo> create() {
    return std::make_shared<TAccountRegisterInfo>();
  }

  const std::string& email() const { return iEmail; }
  void setEmail(std::string email) { iEmail = std::move(email); }
  const std::string& firstname() const { return iFirstname; }
  void setFirstname(std::string firstname) { iFirstname = std::move(firstname); }
  const std::string& lastname() const { return iLastname; }
  void setLastname(std::string lastname) { iLastname = std::move(lastname); }
  const std::string& password() const { return iPassword; }
  void setPassword(std::string password) { iPassword = std::move(password); }
  // The handle of the company that registers the user.
  const std::string& company() const { return iCompanyHandle; }
  void setCompany(std::string company) { iCompanyHandle = std::move(company); }

  // Whether the user opted in; sent in step 2.
  bool iOptedIn = false;

 private:
  std::string iEmail;
  std::string iFirstname;
  std::string iLastname;
  std::string iPassword;
  std::string iCompanyHandle = "VNm";
};
