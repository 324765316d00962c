#pragma once
// The world of the multi-docking check, made afresh for each sequence: a
// desktop and a handheld in a temporary folder, the groupware client over a
// post office with Jane (whose handheld it is) and Bob, the handheld with its
// remote-call libraries and the client installed, docked by a real
// `devicehost serve`, and the console's settings for Jane's profile.
// Dockings run the real agent (`syncclient /auto`, a process of its own);
// the handheld user's work goes through the client's frame, rows, commands
// and forms, run in this process as the handheld's program; the post office
// is changed as Jane's desktop client and her colleagues change it.
//
// The world also reads both sides for the model: the post office's items and
// folders, and the handheld's file set (copied first, so that reading it
// changes nothing), which it checks on its own before it opens it.
//
// Between dockings the world moves as it does for a traveller: either
// machine's time zone and the handheld's clock change, the handheld is
// reset, Jane takes up a second handheld of her own (docked to the same
// desktop and mailbox), or asks the console for a full resynchronization.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "docking_model.h"
#include "platform/machine.h"
#include "platform/machine_clock.h"
#include "platform/postoffice.h"
#include "platform/process.h"
#include "settings_damage.h"

class CClientApp;
class CItemRecord;

namespace docking {

struct WorldOptions {
  bool alarms = false;           // "Create Alarms GW" and the client's alarm switches on
  bool selectedFolders = false;  // the folder list names the folders to synchronize
  bool contacts = false;         // Jane's address book synchronized too (docking_settings.h)
  // The mail part runs ("Sync Type GW"); off, the address book alone, and
  // the handheld has no mailbox folder (no client's mailbox was ever made).
  bool mail = true;
};

// What a docking is to suffer.
struct DockingFaults {
  int undockAfterWrites = 0;      // the cable pulled at the Nth file write over the link
  int failMove = 0;               // the Nth file move on the handheld fails
  std::string killAtLine;         // the agent killed once its log shows this text
  int busyMs = 0;                 // another program holds the post office's write lock this long
  std::string busyAtLine;         // from when the log shows this text
  int refuseWritesAfter = -1;     // the post office refuses every change of an item after so many (-1: none)
  bool refuseSending = false;     // the post office refuses to send a mail (a full disk refuses it)
  bool refuseRemoval = false;     // ... and to move an item into the trash
  // The agent killed the first time its engine reaches this point of the
  // merge's writes (syncengine/fault_points.h), not by the log.
  std::string killAtPoint;
  std::string workAtLine;         // `work` runs once the log shows this text
  // `work` runs while the run stands at this hold point of the engine
  // (syncengine/fault_points.h), which it names in the agent's environment.
  std::string holdAt;
  std::function<void()> work;
};

struct DockingResult {
  bool reportedSuccess = false;   // the log says finished, with no error line
  bool agentEnded = true;         // the agent ended by itself in time
  bool killed = false;
  bool held = false;              // the run stood at the hold point and `work` ran
  double seconds = 0;             // from the agent's start to its end
  std::vector<std::string> log;   // the run's mail log
  std::vector<std::string> contactsLog;  // its contacts log (a world with contacts)
  // What the sanitizer build reported in the agent (its status is then the
  // sanitizer's, not the run's); empty without a report.
  std::string sanitizerReport;
  std::string Summary() const;
};

// The delete options the client asks its next deletion with answered as
// Jane answers them: the first choice, in the mailbox and here.
void AnswerDeleteInTheMailboxAndHere();

class World {
 public:
  // Makes everything up to the first docking; check Error().
  explicit World(const WorldOptions& options);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::string& Error() const { return m_error; }
  const WorldOptions& Options() const { return m_options; }
  DockedMachines& Machines() { return m_machines; }

  // ---- The post office ----
  int64_t Jane() const { return m_jane; }
  int64_t Bob() const { return m_bob; }
  // The folder row of a slot.
  int64_t Folder(FolderSlot slot) const;
  // Adds one of Jane's items for the entity (its subject, body, kind, box,
  // folder and dates); the entity gets the item's id. False with the reason.
  bool AddItem(Entity& e, std::string& error);
  bool ChangeItem(const std::string& itemId, const std::string& subject, const std::string& body, std::string& error);
  bool DeleteItem(const std::string& itemId, std::string& error);
  // Jane deletes the item in her desktop client (when it is not in the
  // trash yet) and, with `emptyTrash`, empties her trash: every item in it
  // is gone for good (`emptied` of them).
  bool PurgeItem(const std::string& itemId, bool emptyTrash, int& emptied, std::string& error);
  bool MoveItem(const std::string& itemId, FolderSlot to, std::string& error);
  // Jane takes an item of hers back out of the trash in her desktop client:
  // back into the folder it was deleted from.
  bool UndeleteItem(const std::string& itemId, std::string& error);
  // Files the item into a folder of Jane's by its row (as MoveItem); for
  // FolderSlot::Desk the folder is made first when she has none.
  bool MoveItemTo(const std::string& itemId, int64_t folder, std::string& error);
  bool FileAtTheDesk(const std::string& itemId, std::string& error);
  // Whether the console's settings choose folders for the handheld (else
  // the whole mailbox is the handheld's).
  bool HasFolderList() const { return m_options.selectedFolders; }
  bool RenameFolder(FolderSlot slot, const std::string& name, std::string& error);
  // A mail written in pdaclient and sent, as its client sends one (a draft
  // in Work In Progress, then sent): from Bob to Jane (delivered into her
  // Mailbox) or from Jane to Bob (her sent item in Sent Items). The entity
  // (its subject and body) gets the id of Jane's copy.
  bool DeliverFromBob(Entity& e, std::string& error);
  bool SendFromDesk(Entity& e, std::string& error);

  // ---- Dockings ----
  DockingResult Dock(const DockingFaults& faults);

  // ---- Jane's handhelds ----
  // The handheld in the cradle (0 her first, 1 her second).
  int Handheld() const { return m_current; }
  // Jane takes up her other handheld: the one in the cradle comes out and
  // the other goes in. The second is new the first time: made by
  // `devicehost create`, `install` and `install-client` (its device id the
  // desktop gives it at its first docking), its client started once (the
  // first-run setup answered), its mailbox empty.
  bool SwitchHandheld(std::string& error);
  // The handheld in the cradle is reset: its memory is wiped (the mailbox
  // database and the notifications; with `newIdentity` also the client's
  // registry key with its device id, which the desktop gives anew when it
  // asks, and the link's partnership id), then the client is started as
  // after a reset, and its first start makes a new mailbox (local ids start
  // again).
  bool ResetHandheld(bool newIdentity, std::string& error);
  // The handheld's mailbox folder holds a database.
  bool HasMailbox() const;
  // A copy of the mailbox database of the handheld in the cradle, as a
  // backup takes it (its generation and its counter of new ids with it):
  // its folder, or "" with the reason.
  std::string KeepCopy(std::string& error);
  // The handheld in the cradle put back from such a copy: its mailbox
  // database as the copy holds it (the rest of the handheld as it is).
  bool RestoreHandheld(const std::string& copy, std::string& error);
  // Jane's second handheld, new, set up from a copy of her first one's
  // mailbox (with the first's device id, as a backup restored onto another
  // unit carries it) and docked in the first one's place.
  bool CopyHandheld(const std::string& copy, std::string& error);
  // The settings file (User01.db) of the handheld in the cradle put back
  // from such a copy (its generation and its counter of new ids with it),
  // the message store and the rest as they are.
  bool RestoreSettings(const std::string& copy, std::string& error);
  // ---- The desktop put back from a copy ----
  // A copy of the desktop's side as a backup takes it between dockings: the
  // post office's file (its client stopped: no docking runs) and the files
  // of the handheld's user folder on the desktop (the desktop's records of
  // the dockings: ZVDesk.lst, ZVContacts.lst, the journals; not its logs).
  // Its folder, or "" with the reason.
  std::string KeepDeskCopy(std::string& error);
  // What of the copy is put back.
  enum class DeskParts {
    PostOffice,           // pdaclient's files alone
    PostOfficeAndFolder,  // and the desktop's user folder with them
    ContactsRecord,       // the desktop's ZVContacts.lst alone
  };
  bool RestoreDesk(const std::string& copy, DeskParts parts, std::string& error);

  // A mail written on the handheld in the cradle by a client of an earlier
  // release, as that client saved it: under the id its settings file's
  // counter gives as the file stands (it counted from the file alone), and
  // without a mark of its own. False with the reason.
  bool MailAsAnEarlierClient(const std::string& subject, const std::string& to, const std::string& body,
                             std::string& error);
  // The mailbox of the handheld in the cradle as an earlier build left it:
  // without a generation (0 in its settings).
  bool ForgetGeneration(std::string& error);
  // The desktop's journals of the engine (the user folder's ZVMade.lst and
  // ZVCarry.lst) are lost: the number of files removed.
  int LoseJournals();
  // Every line of the desktop's journals that names a mailbox generation is
  // written again under a second one (the first with every bit of its
  // second half flipped): the lines of two mailboxes of the handheld name
  // the same records. The number of lines written again.
  int DoubleJournals();
  // The settings file (User01.db) of the handheld in the cradle as a bad
  // card or a failed save leaves it (settings_damage.h); false with the
  // reason.
  bool DamageSettings(SettingsDamage damage, std::string& error);
  // The settings file is still as DamageSettings left it (no docking has
  // put a set in place since).
  bool SettingsStillDamaged() const;

  // ---- Clocks ----
  // A machine's clock (the handheld's: the one in the cradle) as its
  // programs read it: its zone ("" the host's) and its offset from the
  // host's clock. Set, every program of the machine reads its time through
  // them from its next reading on.
  platform::MachineClockSettings Clock(platform::Machine machine) const;
  bool SetClock(platform::Machine machine, const platform::MachineClockSettings& clock, std::string& error);
  // The machine's local time now (an OLE date), and its offset from UTC in
  // seconds east.
  double LocalNow(platform::Machine machine, int32_t* utcOffset = nullptr) const;

  // ---- The console ----
  // "Delete DB GW" ticked in the console's pdaclient Advanced panel (its
  // question answered Yes) and applied: stored as the console stores it.
  bool RequestFullResync(std::string& error);
  // "Conflict Type AB" set in the console's Address Books panel.
  bool SetContactsConflictType(uint32_t type, std::string& error);
  // The stored "Delete DB GW" (a run that carried it out clears it).
  bool FullResyncRequested() const;

  // ---- The handheld user, through the client ----
  // Runs `work` with the client started as the handheld's program; false
  // with the reason when the client did not start or `work` failed. A
  // client that finds no mailbox asks for its first-run setup, which is
  // answered as Jane answers it (her name, the mailbox folder it offers).
  bool WithClient(const std::function<bool(CClientApp& app, std::string& error)>& work, std::string& error);
  // The client's command on the item with the subject: its row focused in
  // its folder's list when it shows there, else the item itself as the read
  // form passes it. `how` says which.
  bool ItemCommand(CClientApp& app, const std::string& subject, unsigned command, std::string& how, std::string& error);
  // The client's "Empty Trash", its question answered as Jane answers it
  // (OK): every item in the handheld's trash is deleted there for good.
  bool EmptyTrash(CClientApp& app, std::string& error);
  // The compose form filled and confirmed: `command` makes a new item, or
  // `subject` names the posted item to rewrite.
  bool Compose(CClientApp& app, unsigned command, const std::string& editSubject, const std::string& to,
               const std::string& subject, const std::string& body, double start, std::string& error);

  // The client's alarm switches turned on in its calendar settings (the
  // options menu's Calendar button), as a person who wants alarms does once
  // the first docking has made the handheld's mailbox. False with the reason.
  bool TurnOnClientAlarms(std::string& error);

  // Damages the leading frame of the live record with the subject in the
  // handheld's message store; its file offset, or 0 when there is none.
  uint64_t DamageRecord(const std::string& subject);
  // The handheld's message store still holds that damage (no run replaced
  // it; the client may have written to it since).
  bool StillDamaged(uint64_t position) const;

  // ---- Jane's address book ----
  // A contact typed into the contacts of the handheld in the cradle, in the
  // category Work, as its contacts application saves it (`devicehost
  // add-contact`, a program of its own).
  bool AddContact(const Person& person, std::string& error);
  // A contact's business phone changed in the handheld's contacts.
  bool SetContactPhone(const std::string& last, const std::string& phone, std::string& error);
  // A contact deleted in the handheld's contacts, and one's first name
  // changed there (a rename).
  bool DeleteContact(const std::string& last, std::string& error);
  bool RenameContact(const std::string& last, const std::string& first, std::string& error);
  // An entry added to "Work Contacts" in Jane's desktop client, and an
  // entry's "Office Phone Number" changed there.
  bool AddEntry(const Person& person, std::string& error);
  bool SetEntryPhone(const std::string& last, const std::string& phone, std::string& error);

  // ---- Reading both sides ----
  ObservedPostOffice ReadPostOffice();
  ObservedHandheld ReadHandheld();
  // The book's entries, the contacts of the handheld in the cradle and its
  // contacts store.
  ObservedAddressBook ReadAddressBook();

  // A place for a step's notes (the agent's logs of failed runs, ...).
  const std::string& Root() const { return m_machines.root(); }

 private:
  bool setUp();
  // A handheld of Jane's made by devicehost in the folder the machines point
  // at, with the client's stand-in (this program) beside the installed
  // client; false with the reason.
  bool makeHandheld(const std::string& name, std::string& error);
  std::unique_ptr<platform::gw::PostOffice> openPo(std::string& error);
  // Opens the post office, finds Jane's item `itemId` and does `act` on its
  // row; false with the post office's reason when any of it is refused.
  bool actOnItem(const std::string& itemId, std::string& error,
                 const std::function<bool(platform::gw::PostOffice& po, int64_t row)>& act);
  // A draft of `from`'s to `to` with the entity's subject and body, sent;
  // the id of the copy Jane holds.
  bool sendMail(int64_t from, int64_t to, Entity& e, std::string& error);
  // The run logs of a channel's folder ("Logs Client", "Logs Contacts")
  // whose names begin with its prefix ("ZVC", "ZVO"), oldest first.
  std::vector<std::string> logFiles(const char* folder = "Logs Client", const char* prefix = "ZVC") const;
  // The handheld's notifications.
  void readNotifications(ObservedHandheld& out);
  // The desktop's journals of the engine (every user folder's ZVMade.lst
  // and ZVCarry.lst).
  std::vector<std::filesystem::path> journalFiles() const;

  WorldOptions m_options;
  std::string m_error;
  DockedMachines m_machines;
  int m_current = 0;
  std::string m_devices[kHandhelds];  // each handheld's folder ("" before it is made)
  std::string m_poHost;
  int64_t m_jane = 0;
  int64_t m_bob = 0;
  int64_t m_book = 0;  // Jane's "Work Contacts" (a world with contacts)
  std::map<FolderSlot, int64_t> m_folders;
  std::string m_deviceId;  // the profile's: Jane's first handheld's
  int m_reads = 0;
  int m_copies = 0;
  // The settings file as DamageSettings left it (none: removed), while no
  // docking has replaced it.
  bool m_settingsDamaged = false;
  std::optional<std::string> m_damagedSettings;
};

}  // namespace docking
