#pragma once
// The object model shared with the groupware client, and the helpers every
// groupware wrapper uses: reference probing, interface queries, and the
// conversions of BSTR and VARIANT_BOOL at the wrapper boundary. Also the two
// checks that tell whether the groupware client runs and where it lives.
//
// Objects count references and answer QueryInterface by interface id. A
// caller that holds an interface pointer holds a reference, so the object is
// alive for as long as the pointer is held; nothing here probes memory that
// may have been freed.

#include <cstdint>
#include <string>

#include "platform/com.h"
#include "platform/wintypes.h"

// The count that a Release reports after one extra AddRef; 0 for null.
// The caller must hold a reference to the object it asks about.
ULONG IsInterfaceAlive(IUnknown* unknown);
// Asks the object for the interface; 1 when an out pointer was given and the
// query succeeded. With releaseSource set the source is released in every
// case except a null source.
platform::BOOL QueryInterfaceTo(IUnknown* unknown, const IID& iid, void** out, platform::BOOL releaseSource);
// The BSTR as desktop text (empty for null). With free set and a non-empty
// result the BSTR is freed and the caller's pointer cleared.
std::string BstrToString(BSTR* text, platform::BOOL free);
platform::BOOL VariantBoolToBool(VARIANT_BOOL value);
VARIANT_BOOL BoolToVariantBool(int value);

// 1 when the client generation is 5 or 6 and the running client's shared
// block "Groupware32Map" exists; else 0.
platform::BOOL IsGroupwareRunning(int clientGeneration);
// The folder of the client program as registered under App Paths, with a
// trailing backslash when asked; empty when the client is not registered.
std::string GetGroupwareFolder(platform::BOOL trailingBackslash);
