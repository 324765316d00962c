#pragma once
// The console's settings in the desktop registry, read into the process-wide
// SyncSession and written back from it. Every value is read only when it is
// present, so a missing value keeps the default the SyncSession constructor
// gave it. The sync agent reads the same values with ReadSettings (it never
// writes them).
//
// Keys (under HKEY_CURRENT_USER):
//   kDeviceKey                    "Last Device ID", "Base Path", and the tray
//                                 monitor's "SyncType" and "AutoSync"
//                                 (console/schedule_settings.h)
//   <profile>Environment          every option (kSettingValues), the login
//                                 password (protected form), "Mailbox
//                                 Directory", the device and global values
//   <profile>Multi-User List      one value per user name, data ""
//   <profile>Attachments          one value per entry, data ""
//   <profile>Folders\<id>         "Folder ID", "Name", "Type", "Selected"
//   <profile>Address Books        one DWORD per handheld address book
// where <profile> is the session's full profile key, kSettingsRootKey +
// "\Pocket PC\<user>\", <user> being the handheld's device id or "Default
// User".

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "console/console_globals.h"
#include "platform/registry.h"
#include "syncrunner/sync_session.h"

// A save of settings: every value and list it writes, gathered first and
// then written by Commit in one step (one registry transaction). So a
// reader (the sync agent, the next console, a program the person starts
// meanwhile) finds the stored settings as they were before the save or as
// it left them, never a part of it, and a save cut off (a crash, a log-off,
// a power cut) leaves them as they were. Every list key (a key whose values
// or sub-keys together mean one thing: a map, a selection) is replaced
// whole: its former values and sub-keys go in the same step. Each value was
// once written on its own, and a list key was deleted and then written
// value by value: a console killed during its save left the contacts'
// field map with 0, 4 or 17 of its 39 fields, and every field missing from
// it was unmapped for good. Keys are under HKEY_CURRENT_USER.
class SettingsWrite {
 public:
  void Text(const std::string& key, const std::string& name, const std::string& text);
  void Dword(const std::string& key, const std::string& name, platform::DWORD value);
  void Bytes(const std::string& key, const std::string& name, platform::DWORD type, std::string bytes);
  // The key holds from now on what this save gives it afterwards (values,
  // and sub-keys given after this call), nothing of what it held before.
  void Replace(const std::string& key);
  // Writes it all in one step: the registry's code, 0 when it is written.
  // Before each value the save's kill point "<key name>:<n>" is reached
  // (kSettingsKillVariable).
  platform::LONG Commit() const;

 private:
  platform::RegKeyWrite& keyOf(const std::string& key);
  std::vector<platform::RegKeyWrite> m_keys;
};

// The test seam of a save cut off: the variable names one value of a save
// as "<key name>:<n>", the key's last name (as "Address Book Field Map",
// "Environment" or a folder's id) and the position of the value among those
// the save writes into that key, from 0; the first time a save is about to
// write it, the process ends at once (deskfoundation/kill_points.h), the
// values before it written but not committed.
inline constexpr const char* kSettingsKillVariable = "KV_SETTINGS_KILL_AT";

// What a window says when a save could not be written (the registry's code
// `error`): the stored settings are as they were.
std::string SettingsNotSavedText(platform::LONG error);

// How a number of the "Environment" key is kept: every number is a REG_DWORD
// on disk; the reader keeps its low byte, its low 16 bits or all of it.
using SettingField = std::variant<uint8_t SyncSessionValues::*, uint16_t SyncSessionValues::*,
                                  int32_t SyncSessionValues::*, std::string SyncSessionValues::*>;

struct SettingValue {
  const char* name;
  SettingField field;
};

// Every value of the "Environment" key that maps straight onto a field of the
// block, in the order they are written.
const std::vector<SettingValue>& SettingValues();

// Where the handheld's answers come from: the device id and the handheld's
// "Mailbox Directory". The console answers from its link binding; a program
// without a handheld answers "".
class DeviceFacts {
 public:
  virtual std::string DeviceId() = 0;
  virtual std::string DeviceMailboxDirectory() = 0;

 protected:
  ~DeviceFacts() = default;
};

// The handheld facts as a window last read them (console/run_support.h's
// ReadHandheld, off its thread): settings read with them make no call to
// the handheld. "" until read.
class KnownDeviceFacts final : public DeviceFacts {
 public:
  std::string DeviceId() override { return m_deviceId; }
  std::string DeviceMailboxDirectory() override { return m_mailboxDirectory; }
  std::string m_deviceId;
  std::string m_mailboxDirectory;
};

// Fills Last Device ID (from the device key when empty, else from the
// handheld), Base Path, the relative and full profile keys and Device Name.
// `programFolder` is the folder of the running program (with or without a
// trailing backslash).
void InitProfileKeys(SyncSession& session, const std::string& user, const std::string& programFolder,
                     DeviceFacts& device);

// InitProfileKeys, then every value and list. Folder entries of types 12 to
// 15 are dropped while the client build is below kFolderTypesBuild; the
// handheld address books are read only when that map is empty.
void ReadSettings(SyncSession& session, ConsoleGlobals& globals, const std::string& user,
                  const std::string& programFolder, DeviceFacts& device);

// Every value and list, for the profile chosen by InitProfileKeys, into the
// save. The folder list is written from the session's folder list where it
// knows a selected folder, and from the folder map for every selected folder
// the list does not show (so saving before a login keeps the stored
// selection). `partnership` (may be null) gives the device values.
struct DevicePartnership;
void ComposeSettings(SettingsWrite& save, SyncSession& session, const ConsoleGlobals& globals,
                     const DevicePartnership* partnership);
// ComposeSettings, then Commit: the registry's code.
platform::LONG WriteSettings(SyncSession& session, ConsoleGlobals& globals, const DevicePartnership* partnership);

// The automatic synchronization as the console stores it: the profile's
// "Schedule Type" and "Schedule Minutes", and their copies in the device key
// that the tray monitor reads ("SyncType", "AutoSync"), so that what the
// console shows is what the monitor does. WriteSettings writes them so
// (with every other value); `consolesettings schedule` writes only these, in
// one step too: the registry's code, 0 when they are written.
platform::LONG WriteSchedule(const SyncSession& session);
void AddSchedule(SettingsWrite& save, const SyncSession& session);

// The "Address Books" list of the profile from the handheld address books
// (every entry with a name), the key replaced whole; nothing while the
// handheld address books were never read.
void AddAddressBookSelection(SettingsWrite& save, const SyncSession& session, const ConsoleGlobals& globals);

// The options that ask for one run only: deleting the handheld mailbox,
// resynchronizing every address-book record, unlinking the pdaclient
// entries, removing the synchronized or all addresses; each with the bit by
// which the engine says it carried the option out.
struct OneShotOption {
  const char* name;
  platform::BOOL SyncSessionValues::*field;
  uint32_t done;  // SYNC_ONE_SHOT_*
};
const std::vector<OneShotOption>& OneShotOptions();

// After a run, for the console and the agent alike: every run-once option
// whose bit is in `done` (what the run's jobs carried out) is written 0 into
// the "Environment" key of the run's profile (`profileKey`, ending in a
// backslash) and cleared in `session`. An option that was not carried out
// (its question declined, its part failed or stopped before it) stays set
// for the next run. Nothing else is written. Returns the bits cleared.
uint32_t ClearOneShotOptions(const std::string& profileKey, uint32_t done, SyncSession& session);

// After a run in which a job completed, for the console and the agent alike:
// the time it completed (`when`, the worker's text) is written as "Last
// Connection" into the "Environment" key of the run's profile, whether or
// not the front end ever writes its other settings (the agent never does).
// Nothing is written for an empty key or time.
void StoreLastConnection(const std::string& profileKey, const std::string& when);
