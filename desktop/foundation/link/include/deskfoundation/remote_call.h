#pragma once
// Remote calls of the handheld libraries' exports over the docking link
// (CeRapiInvoke through g_pRapiBinding), in the two modes the libraries
// answer: block mode (no stream; only the export's result comes back) and
// stream mode (one reply frame: a u32 byte count, then that many bytes).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/wintypes.h"

// A read of the reply that brings no bytes is tried again at most this many
// times in all before the reply counts as not read.
constexpr int REMOTE_REPLY_MAX_EMPTY_READS = 8;

// How long a call may work on the handheld. The link gives every remote call
// its wait (30 s) plus the time its work may take there (docs/docking-link.md,
// "Deadlines"): by default as long again, never less; the call carries that
// time, and the handheld ends the call once it has worked that long. A call
// whose work grows with what it carries (contacts written, deleted or
// listed) asks for the time of that work, so a long one is not cut off and a
// handheld that stops answering still is. 0 asks for the default.
// RemoteCallWorkFor gives REMOTE_CALL_MS_PER_RECORD for each record (what a
// slow handheld takes to write a contact, with room to spare).
constexpr platform::DWORD REMOTE_CALL_MS_PER_RECORD = 20;
platform::DWORD RemoteCallWorkFor(size_t records);

// The input block of a text: UTF-16 units and the terminating zero.
std::vector<uint8_t> RemoteTextInput(const std::string& text);

// Block mode: the export's result (an HRESULT of the link when the call did
// not run; 0x800705B4 when it had no answer within its wait, or the handheld
// ended it after the work it was given: RemoteCallEndedOnHandheld). E_FAIL
// without a binding or connection.
HRESULT InvokeBlock(const char16_t* library, const char16_t* function, std::span<const uint8_t> input = {},
                    platform::DWORD workMs = 0);

// Whether the calling thread's last remote call failed because the handheld
// ended it once it had worked the time the call was given (its answer
// 0x800705B4 with the connection standing), not because the handheld stopped
// answering (the connection is then down, CeGetLinkLoss).
bool RemoteCallEndedOnHandheld();

// Stream mode. True when a reply frame was read whole: its byte count is not
// more than `capacity` (the record that takes it) and every byte arrived;
// `payload` then holds it. False when the call ran without a stream, the
// count is larger than the record, a read failed, or reads kept bringing no
// bytes. The reply stream is released in every case.
bool InvokeStream(const char16_t* library, const char16_t* function, std::span<const uint8_t> input, size_t capacity,
                  std::vector<uint8_t>& payload, platform::DWORD workMs = 0);
