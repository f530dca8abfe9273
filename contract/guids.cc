/*
 * Defines the interface identifiers declared in the contract headers, each built by GuidOf from
 * its braced text form, so that host and plug-ins compare the same GUID values.
 */
#include "contract/browser.h"
#include "contract/extension.h"
#include "contract/gateway_console.h"
#include "contract/gateway_ext.h"

namespace qv::contract {

const GUID IID_IQVExtention = GuidOf("{26EEDCB2-42C1-40B0-81B4-C260F525FB9B}");
const GUID IID_IQVGatewayExt = GuidOf("{6D219F2A-3E43-4911-959D-4E90282DA58D}");
const GUID IID_IQVGatewayConsole = GuidOf("{2F887F95-EA8E-4558-AE3D-BC57D30119C4}");
const GUID IID_IQVBrowser = GuidOf("{89292105-4755-11CF-9DC2-00AA006C2B84}");
const GUID IID_IQVEnumHeaders = GuidOf("{1E14709E-8AC9-4514-919F-FF473749099A}");

}  // namespace qv::contract
