// The blocks of the user store on their own: the first byte chooses the
// folder tree node, the identity list or the alarm list, the rest is the
// stored form. A form that reads must write back to bytes that read to the
// same bytes again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mailboxdb/alarm_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/user_store.h"
#include "platform/byte_codec.h"

namespace {

template <typename T, typename ReadFn, typename WriteFn>
void RoundTrip(std::span<const uint8_t> bytes, ReadFn read, WriteFn write) {
  T first;
  platform::ByteReader reader(bytes);
  if (read(first, reader) != 0) return;
  platform::ByteWriter once;
  if (write(first, once) != 0) return;
  T second;
  platform::ByteReader again(once.Bytes());
  if (read(second, again) != 0) std::abort();
  platform::ByteWriter twice;
  if (write(second, twice) != 0 || twice.Bytes() != once.Bytes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      RoundTrip<CFolderRecord>(
          bytes, [](CFolderRecord& f, platform::ByteReader& r) { return f.Read(r, true); },
          [](const CFolderRecord& f, platform::ByteWriter& w) { return f.Write(w, true); });
      break;
    case 1:
      RoundTrip<UserIdentityList>(
          bytes, [](UserIdentityList& l, platform::ByteReader& r) { return l.Read(r); },
          [](const UserIdentityList& l, platform::ByteWriter& w) { return l.Write(w); });
      break;
    default:
      RoundTrip<AlarmList>(
          bytes, [](AlarmList& l, platform::ByteReader& r) { return l.Read(r); },
          [](const AlarmList& l, platform::ByteWriter& w) { return l.Write(w); });
      break;
  }
  return 0;
}
