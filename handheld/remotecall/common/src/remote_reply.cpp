/*
 * Writes the length-prefixed reply frames of remote calls and reads UTF-16 text from their input
 * blocks.
 */
#include "remotecall/remote_reply.h"

#include "platform/byte_codec.h"

HRESULT WriteRemoteReply(IRAPIStream* stream, const void* payload, uint32_t byteCount) {
  if (stream == nullptr) return E_INVALIDARG;
  uint8_t count[4];
  platform::StoreU32(count, byteCount);
  ULONG written = 0;
  HRESULT hr = stream->Write(count, sizeof(count), &written);
  // A short write counts as a failure even when the stream reports success.
  if (SUCCEEDED(hr) && written != sizeof(count)) hr = E_FAIL;
  // A zero count writes only the four count bytes.
  if (SUCCEEDED(hr) && byteCount != 0) {
    hr = stream->Write(payload, byteCount, &written);
    if (SUCCEEDED(hr) && written != byteCount) hr = E_FAIL;
  }
  stream->Release();
  // Any failure code from the stream is reported as E_FAIL.
  return SUCCEEDED(hr) ? 0 : E_FAIL;
}

HRESULT WriteRemoteReplyU32(IRAPIStream* stream, uint32_t value) {
  uint8_t payload[4];
  platform::StoreU32(payload, value);
  return WriteRemoteReply(stream, payload, sizeof(payload));
}

void ReleaseRemoteStream(IRAPIStream* stream) {
  if (stream != nullptr) stream->Release();
}

std::u16string RemoteInputText(platform::DWORD inputSize, const platform::BYTE* input) {
  std::u16string text;
  if (input == nullptr) return text;
  platform::ByteReader reader(std::span<const uint8_t>(input, inputSize));
  uint16_t unit = 0;
  while (reader.GetU16(unit) && unit != 0) text += static_cast<char16_t>(unit);
  return text;
}
