// The binding of each shema to a mail account of the client: every usable
// shema owns one account, which carries the point's mailbox and name so that
// the client files and sends the link's messages under it.
//
// The account is a mail account with the connection type 3 (none needed),
// left out of the client's own send and receive ("POP3 Skip Account" 1),
// its server name the gateway domain; its ID is kept in the shema's
// ACCOUNTID.
#pragma once

#include <string>

#include "ftn/config/gateway_config.h"
#include "ftn/config/shema.h"
#include "host/client/account_manager.h"
#include "platform/status.h"

namespace qv::ftn {

// The longest account ID a shema keeps.
constexpr size_t kMaxAccountIdLength = 20;

// Makes sure the shema owns an account and refreshes it:
//  1. the shema's check must pass, else E_FAIL; no manager: E_FAIL;
//  2. an ACCOUNTID that names no account is cleared;
//  3. without ACCOUNTID a new mail account is made and saved, its ID kept
//     in ACCOUNTID, and *created (may be null) set;
//  4. the account gets the point's mailbox and display name, the shema's
//     NAME, the gateway domain, connection type 3 and the skip flag, and is
//     saved; the result of saving is the result.
HRESULT BindShemaAccount(Shema& s, client::AccountManager* accounts, bool* created);

// Deletes the shema's account (when ACCOUNTID names one) and clears
// ACCOUNTID. S_OK, S_FALSE when there was no account to delete.
HRESULT DeleteShemaAccount(Shema& s, client::AccountManager* accounts);

// GatewayConfig::defaultShema and shemaForPoint with a given manager: the
// shema is answered only when its binding succeeds (the search does not go
// on to another shema).
Shema* DefaultShema(GatewayConfig& cfg, client::AccountManager* accounts, bool* created);
Shema* ShemaForPoint(GatewayConfig& cfg, const std::string& text, client::AccountManager* accounts,
                     bool* created);

}  // namespace qv::ftn
