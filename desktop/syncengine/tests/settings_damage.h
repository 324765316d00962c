#pragma once
// What becomes of a handheld's settings file (User01.db) between two
// dockings, for the tests that dock a handheld after a docking was cut off:
// as it was, cut to half (a save that failed part way), emptied, its first
// byte changed (length and generation intact), one bit of the mailbox's
// generation flipped (the file reads, and names another mailbox), or gone
// (a bad card). Each is one row of those tests' tables.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/user_store.h"

enum class SettingsDamage { AsItWas, CutToHalf, Emptied, FirstByte, Generation, Missing };

inline constexpr SettingsDamage kSettingsDamages[] = {SettingsDamage::AsItWas,  SettingsDamage::CutToHalf,
                                                      SettingsDamage::Emptied,  SettingsDamage::FirstByte,
                                                      SettingsDamage::Generation, SettingsDamage::Missing};

inline const char* NameOf(SettingsDamage damage) {
  switch (damage) {
    case SettingsDamage::AsItWas: return "the settings file as it was";
    case SettingsDamage::CutToHalf: return "the settings file cut to half";
    case SettingsDamage::Emptied: return "the settings file emptied";
    case SettingsDamage::FirstByte: return "the settings file's first byte changed";
    case SettingsDamage::Generation: return "a bit of the settings file's generation flipped";
    case SettingsDamage::Missing: return "the settings file missing";
  }
  return "";
}

// How test reports name a row.
inline void PrintTo(SettingsDamage damage, std::ostream* out) { *out << NameOf(damage); }

// Damages the settings file at `path` (a host path) so: false when it
// cannot be read or written as a settings file (too short to damage so).
inline bool DamageSettingsFile(const std::string& path, SettingsDamage damage) {
  if (damage == SettingsDamage::AsItWas) return true;
  std::error_code error;
  if (damage == SettingsDamage::Missing) return std::filesystem::remove(path, error);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  constexpr size_t generationAt = USER_STORE_SETTINGS_AT + CDeviceUserRecord::GENERATION_OFFSET;
  if (bytes.size() < USER_STORE_SETTINGS_AT + CDeviceUserRecord::IMAGE_LENGTH) return false;
  switch (damage) {
    case SettingsDamage::CutToHalf: bytes.resize(bytes.size() / 2); break;
    case SettingsDamage::Emptied: bytes.clear(); break;
    case SettingsDamage::FirstByte: bytes[0] = static_cast<char>(bytes[0] ^ 0x5A); break;
    case SettingsDamage::Generation: bytes[generationAt + 3] = static_cast<char>(bytes[generationAt + 3] ^ 0x10); break;
    default: break;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}
