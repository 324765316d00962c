#pragma once
// The handheld folder of the mailbox database as the file-set commit sees it
// (mailboxdb/file_set_commit.h): its files reached over the docking link.

#include <string>

#include "mailboxdb/file_set_commit.h"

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

 private:
  std::string m_folder;  // with a trailing backslash
};
