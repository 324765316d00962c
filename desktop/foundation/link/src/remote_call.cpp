#include "deskfoundation/remote_call.h"

#include <algorithm>

#include "deskfoundation/rapi_binding.h"
#include "platform/byte_codec.h"
#include "platform/link_protocol.h"
#include "platform/rapi.h"
#include "platform/text.h"

namespace {

// Reads exactly `count` bytes; empty reads use up the shared allowance.
bool readExact(IRAPIStream* stream, uint8_t* buffer, size_t count, int& emptyReads) {
  size_t done = 0;
  while (done < count) {
    ULONG got = 0;
    if (FAILED(stream->Read(buffer + done, static_cast<ULONG>(count - done), &got))) return false;
    if (got == 0) {
      if (++emptyReads >= REMOTE_REPLY_MAX_EMPTY_READS) return false;
      continue;
    }
    done += got;
  }
  return true;
}

bool readFrame(IRAPIStream* stream, size_t capacity, std::vector<uint8_t>& payload) {
  int emptyReads = 0;
  for (;;) {
    uint8_t head[4];
    if (!readExact(stream, head, sizeof head, emptyReads)) return false;
    const uint32_t count = platform::LoadU32(head);
    // The count is checked against the record that takes the bytes.
    if (count > capacity) return false;
    std::vector<uint8_t> bytes(count);
    if (!readExact(stream, bytes.data(), bytes.size(), emptyReads)) return false;
    if (count != 0) {
      payload = std::move(bytes);
      return true;
    }
    // A frame without bytes: the next one is read, within the allowance.
    if (++emptyReads >= REMOTE_REPLY_MAX_EMPTY_READS) return false;
  }
}

// The calling thread's remote calls may work on the handheld for `workMs`
// while this lives (a link library without the entry keeps its own wait).
class InvokeWork {
 public:
  InvokeWork(CRapiBinding& binding, platform::DWORD workMs) : m_binding(binding) {
    if (m_binding.CeSetInvokeWork != nullptr) m_earlier = m_binding.CeSetInvokeWork(workMs);
  }
  ~InvokeWork() {
    if (m_binding.CeSetInvokeWork != nullptr) m_binding.CeSetInvokeWork(m_earlier);
  }
  InvokeWork(const InvokeWork&) = delete;
  InvokeWork& operator=(const InvokeWork&) = delete;

 private:
  CRapiBinding& m_binding;
  platform::DWORD m_earlier = 0;
};

}  // namespace

platform::DWORD RemoteCallWorkFor(size_t records) {
  // The link caps what a call asks for (and gives at least its wait): the
  // product is capped below that, so it cannot overflow.
  constexpr size_t kMostMs = platform::link::kMaxInvokeWorkMs;
  return static_cast<platform::DWORD>(std::min<size_t>(records, kMostMs / REMOTE_CALL_MS_PER_RECORD) *
                                      REMOTE_CALL_MS_PER_RECORD);
}

bool RemoteCallEndedOnHandheld() {
  CRapiBinding* const binding = g_pRapiBinding;
  if (binding == nullptr || binding->CeGetLastError == nullptr ||
      binding->CeGetLastError() != platform::ERROR_TIMEOUT) {
    return false;
  }
  platform::CE_LINK_LOSS loss;
  return binding->CeGetLinkLoss == nullptr || binding->CeGetLinkLoss(&loss) == 0;
}

std::vector<uint8_t> RemoteTextInput(const std::string& text) {
  const std::u16string units = platform::Utf8ToUtf16(text);
  platform::ByteWriter writer;
  writer.PutUnits(units);
  writer.PutU16(0);
  return writer.Bytes();
}

HRESULT InvokeBlock(const char16_t* library, const char16_t* function, std::span<const uint8_t> input,
                    platform::DWORD workMs) {
  CRapiBinding* const binding = g_pRapiBinding;
  if (binding == nullptr || binding->CeRapiInvoke == nullptr || !binding->m_bRapiInitialised) return E_FAIL;
  const InvokeWork work(*binding, workMs);
  // The input is this call's own copy: whatever the handheld side does with
  // its block, the caller's bytes stay the caller's.
  std::vector<uint8_t> block(input.begin(), input.end());
  platform::DWORD outputSize = 0;
  return binding->CeRapiInvoke(library, function, static_cast<platform::DWORD>(block.size()),
                               block.empty() ? nullptr : block.data(), &outputSize, nullptr, nullptr, 0);
}

bool InvokeStream(const char16_t* library, const char16_t* function, std::span<const uint8_t> input, size_t capacity,
                  std::vector<uint8_t>& payload, platform::DWORD workMs) {
  payload.clear();
  CRapiBinding* const binding = g_pRapiBinding;
  if (binding == nullptr || binding->CeRapiInvoke == nullptr || !binding->m_bRapiInitialised) return false;
  const InvokeWork work(*binding, workMs);
  std::vector<uint8_t> block(input.begin(), input.end());
  platform::DWORD outputSize = 0;
  IRAPIStream* stream = nullptr;
  binding->CeRapiInvoke(library, function, static_cast<platform::DWORD>(block.size()),
                        block.empty() ? nullptr : block.data(), &outputSize, nullptr, &stream, 0);
  if (stream == nullptr) return false;
  const bool read = readFrame(stream, capacity, payload);
  stream->Release();
  if (!read) payload.clear();
  return read;
}
