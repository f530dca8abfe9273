/*
 * Keeps the mail client's accounts as registry subkeys below the current identity, one value per
 * property. AccountManager fixes that path when created, lists the subkeys and builds an Account
 * by reading every known property of one of them. An Account keeps its values in memory and
 * records which ones were set, so SaveChanges writes only those. A new account gets its ID only
 * when first saved, from the stored counter and the highest numbered subkey. Delete removes the
 * subkey tree and clears the ID, so the same object then counts as never saved.
 */
#include "host/client/account_manager.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/client/query_interface.h"
#include "platform/profile.h"

namespace qv::client {

const GUID IID_IImnAccountManager = GuidOf("{C43DFC6F-62BB-11D2-A727-00C04F79E7C8}");
const GUID IID_IImnAccount = GuidOf("{36418AFD-C7D2-4EC6-AF4B-D8444F6CB17E}");

namespace {

constexpr char kAccountsBelowIdentity[] = "Software\\Microsoft\\Internet Account Manager";
constexpr char kAccountsKey[] = "Accounts";
constexpr char kCounterValue[] = "Account Counter";

// Maps an identifier to its registry value name. kPropAccountId is not in kProps, so FindProp
// returns null for it; SetPropSz and FindAccount therefore handle it before calling FindProp.
struct PropInfo {
  uint32_t id;
  const char* valueName;
};

// The registry value of every property but the ID (which is the key name).
constexpr PropInfo kProps[] = {
    {kPropAccountName, "Account Name"},
    {kPropConnectionType, "Connection Type"},
    {kPropNntpServer, "NNTP Server"},
    {kPropNntpDisplayName, "NNTP Display Name"},
    {kPropNntpEmailAddress, "NNTP Email Address"},
    {kPropPop3Server, "POP3 Server"},
    {kPropPop3Skip, "POP3 Skip Account"},
    {kPropSmtpServer, "SMTP Server"},
    {kPropSmtpDisplayName, "SMTP Display Name"},
    {kPropSmtpEmailAddress, "SMTP Email Address"},
    {kPropImapServer, "IMAP Server"},
    {kPropLdapServer, "LDAP Server"},
    {kPropHttpMailServer, "HTTPMail Server"},
};

// Pairs each server name property with its kServer* bit. For example, POP3 and SMTP names set give
// 0x04 | 0x08 = 0x0C.
constexpr struct {
  uint32_t prop;
  uint32_t kind;
} kServers[] = {
    {kPropNntpServer, kServerNntp}, {kPropImapServer, kServerImap},
    {kPropPop3Server, kServerPop3}, {kPropSmtpServer, kServerSmtp},
    {kPropLdapServer, kServerLdap}, {kPropHttpMailServer, kServerHttpMail},
};

const PropInfo* FindProp(uint32_t id) {
  for (const PropInfo& p : kProps)
    if (p.id == id) return &p;
  return nullptr;
}

// The type comes from the low word: kPropPop3Skip (0x13D003F5) ends in 0x03F5 and counts as a
// number. An unknown identifier ending in 0x03F0 passes as text.
bool IsNumberType(uint32_t id) {
  return PropType(id) == kPropTypeDword || PropType(id) == kPropTypeBool;
}

// The sizes are compared first, so strncasecmp reads exactly a.size() bytes of each view and never
// runs past the shorter one.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The number of an account ID ("%08X"); false for any other key name.
bool ParseAccountNumber(const std::string& name, uint32_t* number) {
  // At most 8 digits keeps the value within 32 bits. The first-character check rejects leading
  // blanks or signs that strtoul would skip, and *end rejects trailing text. For example,
  // "0000000A" gives 10 and "ShowAdBar" gives false.
  if (name.empty() || name.size() > 8) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(name.c_str(), &end, 16);
  if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(name[0]))) return false;
  *number = static_cast<uint32_t>(v);
  return true;
}

// For example, 11 becomes "0000000B". Eight hex digits fit easily in the 16-byte buffer.
std::string FormatAccountId(uint32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", number);
  return buf;
}

// A null registry falls back to RegKey::Root for the current-user hive.
RegKey HkcuRoot(const std::shared_ptr<Registry>& reg) {
  return reg ? reg->root(RegHive::kCurrentUser) : RegKey::Root(RegHive::kCurrentUser);
}

// Enumeration runs from index 0 and stops at the first failing enumKey. The order of the names is
// the order enumKey gives them.
std::vector<std::string> SubkeyNames(const RegKey& key) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; Succeeded(key.enumKey(i, &name)); ++i) names.push_back(name);
  return names;
}

}  // namespace

// --- Account ---

Account::Account(std::shared_ptr<Registry> reg, std::string accountsPath, AccountType type)
    : reg_(std::move(reg)), accountsPath_(std::move(accountsPath)), type_(type) {}

Account::~Account() = default;

HRESULT Account::QueryInterface(const GUID& iid, void** out) {
  return AnswerInterface(this, iid, {&IID_IImnAccount}, out);
}

uint32_t Account::AddRef() { return refs_.AddRefImpl(); }

// The object deletes itself when the count reaches zero, so the caller must not touch it after its
// last Release.
uint32_t Account::Release() {
  uint32_t n = refs_.ReleaseImpl();
  if (n == 0) delete this;
  return n;
}

// The output is cleared first, so every failing return leaves an empty string. The ID is read from
// id_, not from values_.
HRESULT Account::GetPropSz(uint32_t id, std::string* value) const {
  if (!value) return E_POINTER;
  value->clear();
  if (IsNumberType(id)) return E_UNSUPPORTED_TYPE;
  if (id == kPropAccountId) {
    if (id_.empty()) return E_FAIL;
    *value = id_;
    return S_OK;
  }
  auto it = values_.find(id);
  if (it == values_.end()) return E_FAIL;
  *value = it->second.text;
  return S_OK;
}

// The ID is refused before the type check. Unknown identifiers are refused through FindProp, which
// lets WriteChanged use FindProp's result without a null check. An empty text is still stored as
// set.
HRESULT Account::SetPropSz(uint32_t id, std::string_view value) {
  if (id == kPropAccountId) return E_ACCESSDENIED;
  if (IsNumberType(id)) return E_UNSUPPORTED_TYPE;
  if (!FindProp(id)) return E_FAIL;
  values_[id] = Value{false, std::string(value), 0};
  changed_.insert(id);
  return S_OK;
}

HRESULT Account::GetPropDw(uint32_t id, uint32_t* value) const {
  if (!value) return E_POINTER;
  *value = 0;
  if (!IsNumberType(id)) return E_UNSUPPORTED_TYPE;
  auto it = values_.find(id);
  if (it == values_.end()) return E_FAIL;
  *value = it->second.number;
  return S_OK;
}

HRESULT Account::SetPropDw(uint32_t id, uint32_t value) {
  if (!IsNumberType(id)) return E_UNSUPPORTED_TYPE;
  if (!FindProp(id)) return E_FAIL;
  // A boolean is normalized, so SetPropDw(kPropPop3Skip, 5) stores 1.
  if (PropType(id) == kPropTypeBool) value = value ? 1 : 0;
  values_[id] = Value{true, {}, value};
  changed_.insert(id);
  return S_OK;
}

HRESULT Account::GetServerTypes(uint32_t* types) const {
  if (!types) return E_POINTER;
  *types = 0;
  for (const auto& s : kServers) {
    auto it = values_.find(s.prop);
    if (it != values_.end() && !it->second.text.empty()) *types |= s.kind;
  }
  return S_OK;
}

HRESULT Account::GetAccountType(AccountType* type) const {
  if (!type) return E_POINTER;
  uint32_t servers = 0;
  // The result can be ignored because servers is never null. An NNTP name wins over an LDAP name
  // when both are set.
  GetServerTypes(&servers);
  if (servers & kServerNntp)
    *type = AccountType::kNews;
  else if (servers & kServerLdap)
    *type = AccountType::kDirectoryService;
  else
    *type = type_;
  return S_OK;
}

HRESULT Account::SaveChanges() {
  RegKey root = HkcuRoot(reg_);
  RegTransaction tx(root);
  if (Failed(tx.status())) return E_FAIL;
  RegKey accounts;
  // Creating the Accounts key here lets the first save work in an empty registry.
  if (Failed(root.create(accountsPath_ + "\\" + kAccountsKey, &accounts))) return E_FAIL;
  RegKey key;
  if (id_.empty()) {
    // The next number after every ID given out, and after every account
    // there is (an import may bring accounts without the counter).
    uint32_t next = 0;
    RegKey parent;
    if (Failed(root.create(accountsPath_, &parent))) return E_FAIL;
    parent.queryDword(kCounterValue, &next);
    // Worked example: the counter holds 3 and a subkey "0000000A" exists. 10 >= 3 gives next = 11,
    // so the ID is "0000000B" and the counter becomes 12.
    for (const std::string& name : SubkeyNames(accounts)) {
      uint32_t n = 0;
      if (ParseAccountNumber(name, &n) && n >= next) next = n + 1;
    }
    // With no counter and no accounts, next stays 0, so the first ID is "00000001" and the counter
    // becomes 2.
    if (next == 0) next = 1;
    std::string id = FormatAccountId(next);
    // The counter is stored as next + 1, so it stays above every ID given out, even after that
    // account is deleted.
    if (Failed(accounts.create(id, &key)) || Failed(parent.setDword(kCounterValue, next + 1)))
      return E_FAIL;
    if (Failed(WriteChanged(key))) return E_FAIL;
    if (Failed(tx.commit())) return E_FAIL;
    // id_ is set only after the commit succeeds. A failed first save leaves the account unsaved,
    // so it can be saved again.
    id_ = id;
  } else {
    // The key is opened without KEY_CREATE_SUB_KEY and must exist. Saving an account whose key was
    // deleted meanwhile therefore fails instead of bringing the key back.
    if (Failed(accounts.open(id_, KEY_ALL_ACCESS & ~KEY_CREATE_SUB_KEY, &key)) || !key.exists())
      return E_FAIL;
    if (Failed(WriteChanged(key)) || Failed(tx.commit())) return E_FAIL;
  }
  // Pending changes are dropped only on success, so after a failed save they are written again on
  // the next try.
  changed_.clear();
  return S_OK;
}

// Every id in changed_ was inserted together with its values_ entry by SetPropSz or SetPropDw.
// Numbers are written as DWORDs and texts as strings. The loop stops at the first failure and
// returns that HRESULT.
HRESULT Account::WriteChanged(RegKey& key) {
  for (uint32_t id : changed_) {
    const PropInfo* p = FindProp(id);
    const Value& v = values_[id];
    HRESULT hr = v.isNumber ? key.setDword(p->valueName, v.number) : key.setString(p->valueName, v.text);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

HRESULT Account::Delete() {
  if (id_.empty()) return E_FAIL;
  RegKey accounts;
  if (Failed(HkcuRoot(reg_).open(accountsPath_ + "\\" + kAccountsKey, KEY_ALL_ACCESS, &accounts)))
    return E_FAIL;
  RegKey key;
  // Opening the subkey first makes an account that is already gone fail with E_FAIL before
  // deleteTree runs.
  if (Failed(accounts.open(id_, KEY_READ, &key))) return E_FAIL;
  if (Failed(accounts.deleteTree(id_))) return E_FAIL;
  // With id_ cleared, a second Delete fails and a later SaveChanges takes the new-account path.
  id_.clear();
  return S_OK;
}

// --- AccountManager ---

AccountManager::AccountManager(std::shared_ptr<Registry> reg, std::string accountsPath)
    : reg_(std::move(reg)), accountsPath_(std::move(accountsPath)) {}

AccountManager::~AccountManager() = default;

HRESULT AccountManager::Create(std::shared_ptr<Registry> reg, ComPtr<AccountManager>* out) {
  if (!out) return E_POINTER;
  // out is reset first, so every failure leaves it null.
  out->reset();
  std::string identity;
  HRESULT hr = CurrentIdentityPath(&identity, reg.get());
  if (Failed(hr)) return hr;
  *out = ComPtr<AccountManager>(
      new AccountManager(std::move(reg), identity + "\\" + kAccountsBelowIdentity));
  return S_OK;
}

HRESULT HrCreateAccountManager(ComPtr<AccountManager>* out) {
  return AccountManager::Create(nullptr, out);
}

HRESULT AccountManager::QueryInterface(const GUID& iid, void** out) {
  return AnswerInterface(this, iid, {&IID_IImnAccountManager}, out);
}

uint32_t AccountManager::AddRef() { return refs_.AddRefImpl(); }

uint32_t AccountManager::Release() {
  uint32_t n = refs_.ReleaseImpl();
  if (n == 0) delete this;
  return n;
}

HRESULT AccountManager::GetAccountIds(std::vector<std::string>* ids) {
  if (!ids) return E_POINTER;
  ids->clear();
  RegKey accounts;
  // A missing Accounts key is not an error: the result is an empty list with S_OK.
  if (Failed(HkcuRoot(reg_).open(accountsPath_ + "\\" + kAccountsKey, KEY_READ, &accounts)))
    return S_OK;  // no account yet
  *ids = SubkeyNames(accounts);
  return S_OK;
}

HRESULT AccountManager::FindAccount(uint32_t id, std::string_view value, ComPtr<Account>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (IsNumberType(id)) return E_UNSUPPORTED_TYPE;
  if (id != kPropAccountId && !FindProp(id)) return E_FAIL;
  RegKey accounts;
  if (Failed(HkcuRoot(reg_).open(accountsPath_ + "\\" + kAccountsKey, KEY_READ, &accounts)))
    return E_FILE_NOT_FOUND;
  for (const std::string& name : SubkeyNames(accounts)) {
    // For an ID lookup, other subkeys are skipped by name before being opened.
    if (id == kPropAccountId && !EqualNoCase(name, value)) continue;
    RegKey key;
    // A subkey that cannot be opened is passed over, not reported.
    if (Failed(accounts.open(name, KEY_READ, &key))) continue;
    ComPtr<Account> account(new Account(reg_, accountsPath_, AccountType::kMail));
    account->id_ = name;
    for (const PropInfo& p : kProps) {
      Account::Value v;
      v.isNumber = IsNumberType(p.id);
      HRESULT hr = v.isNumber ? key.queryDword(p.valueName, &v.number) : key.queryString(p.valueName, &v.text);
      // Values missing from the key stay unset. Loaded values are not in changed_, so a later save
      // rewrites only what the caller sets.
      if (Succeeded(hr)) account->values_[p.id] = v;
    }
    std::string text;
    // An unset property makes GetPropSz fail, which counts as no match for that account.
    if (id != kPropAccountId && (Failed(account->GetPropSz(id, &text)) || !EqualNoCase(text, value)))
      continue;
    *out = account;
    return S_OK;
  }
  return E_FILE_NOT_FOUND;
}

HRESULT AccountManager::CreateAccountObject(AccountType type, ComPtr<Account>* out) {
  if (!out) return E_POINTER;
  // Only the three enumerators are accepted; for example static_cast<AccountType>(3) gives E_FAIL.
  if (type != AccountType::kNews && type != AccountType::kMail && type != AccountType::kDirectoryService) {
    out->reset();
    return E_FAIL;
  }
  *out = ComPtr<Account>(new Account(reg_, accountsPath_, type));
  return S_OK;
}

}  // namespace qv::client
