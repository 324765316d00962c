#pragma once
// What contactbridge and devicemanager share of the remote-call frame: the
// export declaration and the reply frame.
//
// A remote-call export has the signature platform::PFN_RemoteCall:
//   HRESULT Export(DWORD inputSize, BYTE* input, DWORD* outputSize, BYTE** output, IRAPIStream* stream)
// The exports of this system never fill the output block. In stream mode the
// caller passed a stream: the export writes exactly one reply frame into it
// (u32 byte count n, then n payload bytes) and releases it; in block mode
// (no stream) only the result comes back.

#include <cstdint>
#include <string>

#include "platform/rapi.h"

// C linkage and default visibility: only the exports the system names leave
// a library.
#define REMOTE_EXPORT extern "C" __attribute__((visibility("default")))

// Writes the u32 byte count and then (when that worked) the payload, and
// releases the stream in every case. E_INVALIDARG without a stream (nothing
// written), E_FAIL when a write failed, else 0.
HRESULT WriteRemoteReply(IRAPIStream* stream, const void* payload, uint32_t byteCount);
// The same for a u32 payload, written little-endian.
HRESULT WriteRemoteReplyU32(IRAPIStream* stream, uint32_t value);

// Releases a stream that an export does not answer on (null is fine).
void ReleaseRemoteStream(IRAPIStream* stream);

// The UTF-16 text of an input block: the units up to the first zero unit or
// the end of the block (an odd last byte is ignored); empty without input.
std::u16string RemoteInputText(platform::DWORD inputSize, const platform::BYTE* input);
