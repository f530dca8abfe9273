// The mail client's account manager: the user's mail, news and directory
// accounts with their text and number properties.
//
// Accounts live in the registry under the current identity, as the client
// kept them:
//   HKEY_CURRENT_USER\Identities\{id}\Software\Microsoft\Internet Account Manager\Accounts\00000001
// one subkey per account, named by its account ID ("%08X" of its number),
// holding one value per property ("Account Name", "SMTP Server", ...). So
// the accounts of a .reg export of a Windows installation load unchanged.
// Values we do not know (passwords, "ShowAdBar", ...) are kept: saving
// writes only the properties that were set.
//
// Property identifiers carry their type in the low word: 0x03F0 text,
// 0x03E9 number (DWORD), 0x03F5 boolean (a number, 0 or 1).
//
// Texts are narrow strings in the ANSI code page, as the registry gives them.
// Account IDs are never reused: a new account takes the next number after
// every ID ever given out here ("Account Counter" beside "Accounts"), so a
// stale ID kept in a setting or a message cannot reach a newer account.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"

namespace qv::client {

extern const GUID IID_IImnAccountManager;  // {C43DFC6F-62BB-11D2-A727-00C04F79E7C8}
extern const GUID IID_IImnAccount;         // ours: {36418AFD-C7D2-4EC6-AF4B-D8444F6CB17E}

// Property types (low word of an identifier).
constexpr uint32_t kPropTypeDword = 0x03E9;
constexpr uint32_t kPropTypeString = 0x03F0;
constexpr uint32_t kPropTypeBool = 0x03F5;
constexpr uint32_t PropType(uint32_t id) { return id & 0xFFFF; }

// Properties.
constexpr uint32_t kPropAccountName = 0x123503F0;     // "Account Name"
constexpr uint32_t kPropConnectionType = 0x123903E9;  // "Connection Type" (3: none needed)
constexpr uint32_t kPropAccountId = 0x123D03F0;       // the key name; read only
constexpr uint32_t kPropNntpServer = 0x138C03F0;      // "NNTP Server"
constexpr uint32_t kPropNntpDisplayName = 0x139003F0;   // "NNTP Display Name"
constexpr uint32_t kPropNntpEmailAddress = 0x139203F0;  // "NNTP Email Address"
constexpr uint32_t kPropPop3Server = 0x13C403F0;      // "POP3 Server"
constexpr uint32_t kPropPop3Skip = 0x13D003F5;        // "POP3 Skip Account": left out of send and receive
constexpr uint32_t kPropSmtpServer = 0x142803F0;      // "SMTP Server"
constexpr uint32_t kPropSmtpDisplayName = 0x143003F0;   // "SMTP Display Name"
constexpr uint32_t kPropSmtpEmailAddress = 0x143203F0;  // "SMTP Email Address"
constexpr uint32_t kPropImapServer = 0x17D503F0;      // "IMAP Server"
constexpr uint32_t kPropLdapServer = 0x41A103F0;      // "LDAP Server"
constexpr uint32_t kPropHttpMailServer = 0x7D0103F0;  // "HTTPMail Server"

// Connection type values.
constexpr uint32_t kConnectionLan = 0;
constexpr uint32_t kConnectionManual = 1;
constexpr uint32_t kConnectionRas = 2;
constexpr uint32_t kConnectionNone = 3;

enum class AccountType : uint32_t { kNews = 0, kMail = 1, kDirectoryService = 2 };

// Server kinds of an account: one bit per server name that is set.
constexpr uint32_t kServerNntp = 0x01;
constexpr uint32_t kServerImap = 0x02;
constexpr uint32_t kServerPop3 = 0x04;
constexpr uint32_t kServerSmtp = 0x08;
constexpr uint32_t kServerLdap = 0x10;
constexpr uint32_t kServerHttpMail = 0x20;

class AccountManager;

// One account. Changes stay in the object until SaveChanges().
class Account : public IUnknown {
 public:
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  // IUnknown: answers IID_IUnknown and IID_IImnAccount.
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // A text property. S_OK; E_FAIL when unset (and for the ID of an account
  // not saved yet) or the identifier is unknown; E_UNSUPPORTED_TYPE when
  // the property is a number.
  virtual HRESULT GetPropSz(uint32_t id, std::string* value) const;
  // E_ACCESSDENIED for the account ID, E_UNSUPPORTED_TYPE for a number.
  virtual HRESULT SetPropSz(uint32_t id, std::string_view value);
  // A number or boolean property; as above.
  virtual HRESULT GetPropDw(uint32_t id, uint32_t* value) const;
  // A boolean takes 1 for any non-zero value.
  virtual HRESULT SetPropDw(uint32_t id, uint32_t value);

  // The kServer* bits of the server names that are set and not empty.
  virtual HRESULT GetServerTypes(uint32_t* types) const;
  // A news server makes a news account, a directory server a directory
  // account; otherwise the type it was created with (an account read from
  // the registry: mail).
  virtual HRESULT GetAccountType(AccountType* type) const;

  // Writes the changed properties into the registry; a new account gets its
  // ID here. S_OK; E_FAIL when the registry cannot be written or the account
  // was deleted meanwhile.
  virtual HRESULT SaveChanges();

  // Deletes the account from the registry with all its values. S_OK;
  // E_FAIL for an account never saved or already gone.
  virtual HRESULT Delete();

 protected:
  ~Account() override;

 private:
  friend class AccountManager;
  struct Value {
    bool isNumber = false;
    std::string text;
    uint32_t number = 0;
  };
  Account(std::shared_ptr<Registry> reg, std::string accountsPath, AccountType type);
  // Writes the properties in changed_ as values of `key`.
  HRESULT WriteChanged(RegKey& key);

  std::shared_ptr<Registry> reg_;
  std::string accountsPath_;  // below HKEY_CURRENT_USER
  std::string id_;            // empty until saved
  AccountType type_;          // as created; kMail for a stored account
  std::map<uint32_t, Value> values_;
  std::set<uint32_t> changed_;
  RefCounted refs_;
};

class AccountManager : public IUnknown {
 public:
  // The manager of the current identity's accounts in `reg` (null: the
  // profile's registry). S_OK; E_FILE_NOT_FOUND without a current identity
  // (no manager, nothing is saved); E_POINTER for null out.
  static HRESULT Create(std::shared_ptr<Registry> reg, ComPtr<AccountManager>* out);

  AccountManager(const AccountManager&) = delete;
  AccountManager& operator=(const AccountManager&) = delete;

  // IUnknown: answers IID_IUnknown and IID_IImnAccountManager.
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // The first account (in ID order) whose text property `id` equals `value`
  // without regard to case; kPropAccountId finds by ID. S_OK;
  // E_FILE_NOT_FOUND when none matches; E_UNSUPPORTED_TYPE for a number.
  virtual HRESULT FindAccount(uint32_t id, std::string_view value, ComPtr<Account>* out);

  // A new, unsaved account of the type.
  virtual HRESULT CreateAccountObject(AccountType type, ComPtr<Account>* out);

  // The IDs of every account, in order.
  virtual HRESULT GetAccountIds(std::vector<std::string>* ids);

 protected:
  ~AccountManager() override;

 private:
  AccountManager(std::shared_ptr<Registry> reg, std::string accountsPath);
  std::shared_ptr<Registry> reg_;
  std::string accountsPath_;
  RefCounted refs_;
};

// The client's export: a manager of the profile's current identity.
HRESULT HrCreateAccountManager(ComPtr<AccountManager>* out);

}  // namespace qv::client
