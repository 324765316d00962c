#pragma once
// The handheld folder of the mailbox database as the file-set commit sees it
// (mailboxdb/file_set_commit.h): its files reached over the docking link.

#include <functional>
#include <string>

#include "mailboxdb/file_set_commit.h"
#include "syncengine/sync_engine_app.h"

class DeviceFileSetStorage : public FileSetStorage {
 public:
  // `folder`: the handheld folder, with or without a trailing backslash.
  explicit DeviceFileSetStorage(const std::string& folder);
  bool Exists(const std::u16string& name) override;
  bool Delete(const std::u16string& name) override;
  bool Move(const std::u16string& from, const std::u16string& to) override;
  bool ReadSmall(const std::u16string& name, size_t limit, std::vector<uint8_t>& bytes) override;
  bool WriteWhole(const std::u16string& name, std::span<const uint8_t> bytes) override;

  std::string PathOf(const std::u16string& name) const;
  // A file's size and last write time as the handheld gives them (`exists`
  // false when there is no such file): false when the link cannot say.
  bool Stamp(const std::u16string& name, DeviceFileStamp& stamp);

 private:
  std::string m_folder;  // with a trailing backslash
};

// The handheld's mailbox writer lock ("ZVMailboxWriter", the lock the client
// holds while its database is open and the Today data library takes for its
// rebuild), held over the link while the engine replaces the database files.
// The handheld gives it up when this object releases it or goes, and also
// when the link ends (an undock in the middle leaves nothing locked).
class DeviceWriterLock {
 public:
  enum Result { Held, Busy, Cancelled, LinkFailed };

  DeviceWriterLock() = default;
  ~DeviceWriterLock() { Release(); }
  DeviceWriterLock(const DeviceWriterLock&) = delete;
  DeviceWriterLock& operator=(const DeviceWriterLock&) = delete;

  // Asks for the lock until it is held or waitMs have passed (Busy), asking
  // `cancelled` between the tries.
  Result Acquire(platform::DWORD waitMs, const std::function<bool()>& cancelled);
  void Release();
  bool IsHeld() const { return m_hMutex != nullptr; }

 private:
  platform::HANDLE m_hMutex = nullptr;
};
