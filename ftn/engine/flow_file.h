// Binkley-style flow files: the list, in the outbound directory, of the
// files that the mailer sends to a link.
//
// The flow file of direct mail to the boss 2:5020/1234 is "139C04D2.dlo"
// (net and node in hexadecimal, the flavour letter d). Each line names one
// file; the prefix "^" asks the mailer to delete the file once it is sent.
// Lines are separated by CR LF and the last line has no line end:
//
//   ^/home/me/.quorvale/drive_c/$Nodeway/Outbound/5A0B3C2D.PKT<CR><LF>
//   ^/home/me/.quorvale/drive_c/$Nodeway/Outbound/5A0B3C2E.PKT
//
// While a mailer is in a session with the link it holds the link's busy
// flag (busy_flag.h) and may rewrite or delete the flow file; nobody else
// touches it then. We hold the same flag while we append.
#pragma once

#include <string>

#include "ftn/core/ftn_address.h"
#include "platform/status.h"

namespace qv::ftn {

// The path of the flow file of direct mail to `boss` in the native directory
// `outbound`: formatHex(boss) + ".dlo", or the entry whose name equals that
// without regard to case when there is one. E_FAIL when the boss has no net
// and node; E_POINTER for null out.
HRESULT FlowFilePath(const std::string& outbound, const FtnAddress& boss, std::string* path);

// Appends the line "^" + fileToSend to the flow file of `boss` (made when
// missing), preceded by CR LF when the file is not empty, and syncs it. The
// caller holds the link's busy flag (BusyFlag).
// Appending twice is harmless, so that a send cut short can be finished:
// a flow file that names the file already (a line "^" + fileToSend) is left
// as it is, and a last line that a killed writer left unfinished (a part of
// "^" + fileToSend, without line end, or a lone CR after the last line) is
// completed rather than followed by a second line.
//  - E_ACCESSDENIED: the flow file is read-only (no write permission bit at
//    all, the Windows attribute, honoured for every user);
//  - E_BAD_PATHNAME: fileToSend holds a line end or is empty;
//  - E_FAIL: the boss has no net and node;
//  - the errno status of an open or write that failed; a flow file that a
//    write left short is cut back to what it held.
// S_OK with the flow file's path in *flowPath (may be null).
HRESULT AppendFlowLine(const std::string& outbound, const FtnAddress& boss,
                       const std::string& fileToSend, std::string* flowPath);

}  // namespace qv::ftn
