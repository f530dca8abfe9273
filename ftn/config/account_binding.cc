/*
 * Ties each shema to a client mail account. BindShemaAccount checks the shema, drops a stale
 * ACCOUNTID, creates an account when needed and rewrites its properties, and DeleteShemaAccount
 * undoes the tie. DefaultShema and ShemaForPoint answer a shema only once it is bound; the
 * GatewayConfig members pass them the client's own manager.
 */
#include "ftn/config/account_binding.h"

#include "ftn/config/gateway_config.h"
#include "ftn/core/ftn_address.h"

namespace qv::ftn {

using client::Account;
using client::AccountManager;

// The account that ACCOUNTID names, or null.
static ComPtr<Account> FindShemaAccount(const Shema& s, AccountManager* accounts) {
  ComPtr<Account> account;
  // An empty ACCOUNTID is never looked up, and any answer other than S_OK counts as no account.
  if (s.accountId.empty() || accounts->FindAccount(client::kPropAccountId, s.accountId, &account) != S_OK)
    return ComPtr<Account>();
  return account;
}

// The properties every shema account carries.
static void SetCommonProperties(Account* a, const Shema& s) {
  a->SetPropSz(client::kPropAccountName, s.name);
  a->SetPropSz(client::kPropPop3Server, kGatewayDomain);
  a->SetPropDw(client::kPropConnectionType, client::kConnectionNone);
  a->SetPropDw(client::kPropPop3Skip, 1);
}

HRESULT BindShemaAccount(Shema& s, AccountManager* accounts, bool* created) {
  if (created) *created = false;
  if (Failed(s.check()) || !accounts) return E_FAIL;
  // Clearing a stale ID sends the shema down the creation branch below instead of failing.
  if (!s.accountId.empty() && !FindShemaAccount(s, accounts)) s.accountId.clear();
  if (s.accountId.empty()) {
    ComPtr<Account> fresh;
    if (accounts->CreateAccountObject(client::AccountType::kMail, &fresh) != S_OK) return E_FAIL;
    SetCommonProperties(fresh.get(), s);
    // The new account is saved before its ID is read back.
    if (Failed(fresh->SaveChanges())) return E_FAIL;
    std::string id;
    if (fresh->GetPropSz(client::kPropAccountId, &id) != S_OK || id.empty()) return E_FAIL;
    // The ID kept is at most kMaxAccountIdLength (20) characters.
    s.accountId = id.substr(0, kMaxAccountIdLength);
    if (created) *created = true;
  }
  // Looked up again by ID for new and existing accounts alike, so both paths end in the same
  // refresh.
  ComPtr<Account> account = FindShemaAccount(s, accounts);
  if (!account) return E_FAIL;
  account->SetPropSz(client::kPropSmtpEmailAddress, s.point.mailAddress);
  account->SetPropSz(client::kPropSmtpDisplayName, s.point.displayName);
  SetCommonProperties(account.get(), s);
  return account->SaveChanges();
}

HRESULT DeleteShemaAccount(Shema& s, AccountManager* accounts) {
  HRESULT hr = S_FALSE;
  if (accounts) {
    // Without a manager or an account hr stays S_FALSE, yet ACCOUNTID is cleared either way.
    if (ComPtr<Account> account = FindShemaAccount(s, accounts)) hr = account->Delete();
  }
  s.accountId.clear();
  return hr;
}

Shema* DefaultShema(GatewayConfig& cfg, AccountManager* accounts, bool* created) {
  if (created) *created = false;
  Shema* s = cfg.defaultShemaCandidate();
  return s && BindShemaAccount(*s, accounts, created) == S_OK ? s : nullptr;
}

Shema* ShemaForPoint(GatewayConfig& cfg, const std::string& text, AccountManager* accounts,
                     bool* created) {
  if (created) *created = false;
  Shema* s = cfg.findShemaForPoint(text);
  return s && BindShemaAccount(*s, accounts, created) == S_OK ? s : nullptr;
}

// The forms of GatewayConfig that use the client's account manager.
static ComPtr<AccountManager> ClientAccounts() {
  ComPtr<AccountManager> accounts;
  // On failure the pointer is emptied, so callers pass null and BindShemaAccount answers E_FAIL.
  if (client::HrCreateAccountManager(&accounts) != S_OK) accounts.reset();
  return accounts;
}

Shema* GatewayConfig::defaultShema(bool ensureAccount, bool* accountCreated) {
  if (accountCreated) *accountCreated = false;
  // Without ensureAccount the candidate is answered unbound, even one whose check fails.
  if (!ensureAccount) return defaultShemaCandidate();
  return DefaultShema(*this, ClientAccounts().get(), accountCreated);
}

Shema* GatewayConfig::shemaForPoint(const std::string& text, bool* accountCreated) {
  return ShemaForPoint(*this, text, ClientAccounts().get(), accountCreated);
}

}  // namespace qv::ftn
