/*
 * Gives the file-set commit access to one handheld folder through the global RAPI binding, and
 * holds the handheld's mailbox writer lock for the engine. Each file name becomes the folder path
 * plus the name converted to UTF-8. Calls that use the binding directly first check that each
 * entry they need is present, and return false when one is missing. Delete and Stamp read the
 * handheld's last error so that a missing file counts as done or absent, while any other failure
 * counts as failure. DeviceWriterLock keeps only the mutex handle: Acquire retries in short slices
 * until a deadline, and Release, which the destructor also calls, drops it.
 */
#include "device_file_set.h"

#include <chrono>

#include "deskfoundation/device_files.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/text_utils.h"
#include "mailboxdb/database_lock.h"
#include "platform/memfile.h"
#include "platform/text.h"

// AddBackslash gives m_folder the trailing backslash that PathOf relies on, whether or not folder
// had one.
DeviceFileSetStorage::DeviceFileSetStorage(const std::string& folder) : m_folder(AddBackslash(folder)) {}

std::string DeviceFileSetStorage::PathOf(const std::u16string& name) const {
  return m_folder + platform::Utf16ToUtf8(name);
}

bool DeviceFileSetStorage::Exists(const std::u16string& name) { return DeviceFileExists(PathOf(name)) != 0; }

bool DeviceFileSetStorage::Delete(const std::u16string& name) {
  const std::string path = PathOf(name);
  // A successful delete returns true. Otherwise the handheld's last error decides, so a file or
  // path that is already absent also counts as deleted.
  if (DeleteDeviceFile(path, platform::FALSE)) return true;
  // Gone is gone; but a link that is down must not look like a missing file.
  if (g_pRapiBinding == nullptr || g_pRapiBinding->CeGetLastError == nullptr) return false;
  const platform::DWORD error = g_pRapiBinding->CeGetLastError();
  return error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
}

bool DeviceFileSetStorage::Stamp(const std::u16string& name, DeviceFileStamp& stamp) {
  CRapiBinding* const binding = g_pRapiBinding;
  if (binding == nullptr || binding->CeFindFirstFile == nullptr || binding->CeFindClose == nullptr ||
      binding->CeGetLastError == nullptr) {
    return false;
  }
  platform::CE_FIND_DATA data;
  const platform::HANDLE search = binding->CeFindFirstFile(platform::Utf8ToUtf16(PathOf(name)).c_str(), &data);
  // Reset before the result is checked, so every return leaves exists false unless the search
  // found the file.
  stamp = DeviceFileStamp();
  if (search == platform::INVALID_HANDLE_VALUE) {
    const platform::DWORD error = binding->CeGetLastError();
    // NO_MORE_FILES is also taken as absent. Any other error returns false with the stamp left
    // empty.
    return error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND ||
           error == platform::ERROR_NO_MORE_FILES;
  }
  binding->CeFindClose(search);
  stamp.exists = true;
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301 bytes.
  stamp.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  stamp.written = data.ftLastWriteTime.Value();
  return true;
}

bool DeviceFileSetStorage::Move(const std::u16string& from, const std::u16string& to) {
  CRapiBinding* const binding = g_pRapiBinding;
  if (binding == nullptr || binding->CeMoveFile == nullptr) return false;
  return binding->CeMoveFile(platform::Utf8ToUtf16(PathOf(from)).c_str(), platform::Utf8ToUtf16(PathOf(to)).c_str()) !=
         0;
}

bool DeviceFileSetStorage::ReadSmall(const std::u16string& name, size_t limit, std::vector<uint8_t>& bytes) {
  platform::CMemFile memory;
  // One byte more than the limit tells a file that is too large.
  if (!ReadDeviceFile(PathOf(name), &memory, 0, static_cast<platform::DWORD>(limit + 1), platform::TRUE)) return false;
  if (memory.GetLength() > limit) return false;
  const platform::BYTE* data = memory.Data();
  bytes.assign(data, data + memory.GetLength());
  return true;
}

bool DeviceFileSetStorage::WriteWhole(const std::u16string& name, std::span<const uint8_t> bytes) {
  platform::CMemFile memory;
  // If the copy into memory fails, this returns false before the handheld is touched.
  if (!memory.Write(bytes.data(), static_cast<platform::UINT>(bytes.size()))) return false;
  // The link writes a file beside the target and moves it in whole.
  return WriteDeviceFile(&memory, PathOf(name), 0, 0) != 0;
}

DeviceWriterLock::Result DeviceWriterLock::Acquire(platform::DWORD waitMs, const std::function<bool()>& cancelled) {
  // When the lock is already held, this returns Held without asking the handheld again.
  if (m_hMutex != nullptr) return Held;
  CRapiBinding* const binding = g_pRapiBinding;
  if (binding == nullptr || binding->CeAcquireNamedMutex == nullptr || binding->CeReleaseNamedMutex == nullptr ||
      binding->CeGetLastError == nullptr) {
    return LinkFailed;
  }
  // The handheld waits at most a second per request; between them the
  // engine looks at its stop flag.
  constexpr platform::DWORD kTryMs = 250;
  // With waitMs 600, the tries wait 250, 250 and about 100 ms, checking cancelled after each
  // timeout. The next try waits 0 ms, and its timeout returns Busy. A waitMs of 0 makes one
  // zero-wait try.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const platform::DWORD wait = left.count() <= 0 ? 0 : static_cast<platform::DWORD>(std::min<long long>(left.count(), kTryMs));
    m_hMutex = binding->CeAcquireNamedMutex(kMailboxWriterLockName, wait);
    if (m_hMutex != nullptr) return Held;
    // Any failure other than a timeout ends the wait as LinkFailed, with m_hMutex still null.
    if (binding->CeGetLastError() != platform::WAIT_TIMEOUT) return LinkFailed;
    if (left.count() <= 0) return Busy;
    if (cancelled && cancelled()) return Cancelled;
  }
}

void DeviceWriterLock::Release() {
  if (m_hMutex == nullptr) return;
  // A link that is down has given it up on the handheld already.
  if (g_pRapiBinding != nullptr && g_pRapiBinding->CeReleaseNamedMutex != nullptr) {
    g_pRapiBinding->CeReleaseNamedMutex(m_hMutex);
  }
  // Cleared even when the release call could not be made, so IsHeld reads false and a later
  // Acquire asks again.
  m_hMutex = nullptr;
}
