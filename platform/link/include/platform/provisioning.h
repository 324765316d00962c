#pragma once
// The handheld's device-management configuration service: a program hands it
// a provisioning document (XML), as the originals' DMProcessConfigXML.
//
// The only configuration this handheld knows is the metabase entry through
// which a library of \Windows may be invoked from the desktop:
//
//   <wap-provisioningdoc>
//     <characteristic type="Metabase">
//       <characteristic type="RAPI\Windows\contactbridge.dll*">
//         <parm name="rw-access" value="3"/>
//         <parm name="access-role" value="152"/>
//       </characteristic>
//       ...
//     </characteristic>
//   </wap-provisioningdoc>
//
// Granting access is the installation's: a library is remote-callable when
// its installation registered it (platform/docking.h, kRemoteCallKey). A
// document can only confirm such a grant, never make one, so an ordinary
// program cannot open any other library to the desktop. The service accepts
// a document when it is well-formed, at most 64 KiB, holds nothing but
// metabase entries of the form above (a library path "\Windows\<stem>.dll"
// followed by '*', "rw-access" 1 to 3, "access-role" a decimal number), and
// every library it names lies in \Windows and is registered; it then changes
// nothing. Anything else is refused, also with nothing changed.

#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

namespace platform {

constexpr DWORD CFGFLAG_PROCESS = 0x0001;
constexpr DWORD CFGFLAG_METADATA = 0x0002;

// S_OK with the processed document in `result` (when given); E_INVALIDARG
// for a malformed, oversized or unknown document, flags without
// CFGFLAG_PROCESS, or an entry of another form; E_ACCESSDENIED when a named
// library is missing from \Windows or not registered by its installation.
HRESULT DMProcessConfigXML(const std::u16string& document, DWORD flags, std::u16string* result);

}  // namespace platform
