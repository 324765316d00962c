#pragma once
// The questions the engine asks during a run, and the answers of a run that
// nobody watches.
//
// Every question goes through EngineQuestions. A front end with a person in
// front of it answers with the engine's dialogs and message boxes
// (syncengine_dialogs: CDialogQuestions); a run nobody watches answers from
// the one table below (CUnattendedQuestions), the same for every front end:
// the agent in "/auto" (its session says SyncSession::m_bUnattended), a
// front end without widgets (the dialogs see no widget application and ask
// the table), and the tests. Each unattended answer is logged with its
// reason; a part that an answer leaves undone fails its run with the reason.
//
// The engine decides what the answers mean (address_book_sync.h applies the
// conflicts dialog's and the record list's answers to its nodes); the dialogs
// only show what they are given and say what the person chose. Plain code: no
// Qt, so the decisions are tested without a display.
//
// Threads: asked on the engine's worker thread; an implementation that shows
// a window does so on the GUI thread while the worker waits.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CContactNode;

enum class EngineQuestion {
  MailSizeLimit,      // Yes/No: the mail search found more items than "Limit Item Number GW"
  ContactsSizeLimit,  // Yes/No: a mapped address book holds more entries than "Limit Item Number AB"
  UnlinkContacts,     // Yes/No: remove every link between the entries and the handheld's contacts
  MailboxOwner,       // Yes/No: the handheld's mailbox belongs to another account; synchronize anyway?
  ConfirmAdditions,   // the conflicts dialog: the records about to be added to either side
  ConfirmDeletions,   // the conflicts dialog: the contacts about to go (their entries deleted at the desk)
  ContactConflict,    // the record list: a pair of records that differ
  MailboxNotSetUp,    // notice (OK): the handheld's mailbox has not been set up; the mail part stops
  NoLanguageLibrary,  // notice (OK): no interface-language library could be loaded; the engine does not load
};

// What a run nobody watches answers.
enum class UnattendedAnswer {
  Yes,
  No,
  ConfirmAll,       // every row of the conflicts dialog stays checked, as its countdown confirms
  ConfirmUndeclined,  // every row but those a person declined at an earlier docking (left out)
  ChangedSideWins,  // the record list: see kUnattendedAnswers
  Ok,               // a notice: read by nobody, logged
};

struct UnattendedAnswerRow {
  EngineQuestion question;
  const char* name;  // for the log
  UnattendedAnswer answer;
  const char* reason;
};

// The one table of unattended answers: every question the engine can ask.
inline constexpr UnattendedAnswerRow kUnattendedAnswers[] = {
    {EngineQuestion::MailSizeLimit, "mail size limit", UnattendedAnswer::Yes,
     "nobody is there to be warned: the synchronization goes on as the user configured it"},
    {EngineQuestion::ContactsSizeLimit, "address book size limit", UnattendedAnswer::Yes,
     "nobody is there to be warned: the synchronization goes on as the user configured it"},
    {EngineQuestion::UnlinkContacts, "unlink the address book entries", UnattendedAnswer::Yes,
     "the user asked for it in the settings, and the run clears that option once it has run"},
    {EngineQuestion::MailboxOwner, "handheld mailbox of another account", UnattendedAnswer::No,
     "only a person may let this account's mail replace another account's mailbox on the handheld"},
    {EngineQuestion::ConfirmAdditions, "records to add", UnattendedAnswer::ConfirmAll,
     "the dialog confirms every record by itself when its countdown ends"},
    {EngineQuestion::ConfirmDeletions, "contacts to delete", UnattendedAnswer::ConfirmUndeclined,
     "the dialog confirms every deletion by itself when its countdown ends, but nobody may do what a person "
     "declined: a deletion a person cancelled or left out at an earlier docking waits for a person"},
    {EngineQuestion::ContactConflict, "differing contact", UnattendedAnswer::ChangedSideWins,
     "nobody is there to choose: where only the handheld changed the contact since the last synchronization "
     "its values are kept; otherwise the record list's preset choice wins (the pdaclient value, the handheld's "
     "where the pdaclient's is empty)"},
    {EngineQuestion::MailboxNotSetUp, "handheld mailbox not set up", UnattendedAnswer::Ok,
     "a notice without a choice: the mail part stops either way, and the log keeps the notice"},
    {EngineQuestion::NoLanguageLibrary, "no language library", UnattendedAnswer::Ok,
     "a notice without a choice: the engine does not load either way"},
};

const UnattendedAnswerRow& UnattendedAnswerOf(EngineQuestion question);

// ---- The conflicts dialog ---------------------------------------------------

// Modes of the conflicts dialog.
constexpr int CONFLICTS_DELETIONS = 0;
constexpr int CONFLICTS_ADDITIONS = 2;

// The records offered (read only: the rows show them; the engine applies the
// answer).
struct ConfirmRequest {
  int m_nMode = CONFLICTS_ADDITIONS;
  std::vector<const CContactNode*> m_groupware;  // list 4001
  std::vector<const CContactNode*> m_device;     // list 2001
  std::string m_strNoCategory;                   // shown for a record without category
  bool m_bResyncAllGroupware = false;            // "Resync All GW AB": the resync choice 1262 is refused
  bool m_bResyncAllDevice = false;               // "Resync All PDA AB": the resync choice 1265 is refused
  // Deletions: the rows of m_device whose deletion a person declined at an
  // earlier docking (cancelled, or left out).
  std::vector<const CContactNode*> m_declined;
};

struct ConfirmAnswer {
  bool m_bAccepted = true;                   // false: Cancel, the contacts part ends
  std::vector<const CContactNode*> m_leftOut;  // rows the person unchecked: not written this time
};

// ---- The record list ----------------------------------------------------------

// Choices of the record list dialog's combo box: what a row's field becomes.
constexpr int CHOICE_COPY = 0;     // the chosen value, on both sides
constexpr int CHOICE_COMBINE = 1;  // the chosen value, a space and the other one, on both sides
constexpr int CHOICE_CLEAR = 2;    // empty, on both sides

// Columns of a row: which value a row takes.
constexpr int32_t COLUMN_LEAVE = 1;      // the marker column: the field is left alone
constexpr int32_t COLUMN_GROUPWARE = 2;  // the pdaclient value
constexpr int32_t COLUMN_DEVICE = 3;     // the handheld value

// A field in which the two sides of a pair differ, as the record list shows
// it, with the column chosen for it.
struct ConflictField {
  size_t m_nIndex = 0;  // handheld field (position) 1..CONTACT_MAPPED_FIELDS
  std::string m_strGroupware;
  std::string m_strDevice;
  int32_t m_nChosen = COLUMN_GROUPWARE;
};

// One mapped field of a pair, for the detail dialog.
struct DetailField {
  size_t m_nIndex = 0;
  std::string m_strGroupware;
  std::string m_strDevice;
};

struct ConflictPrompt {
  std::string m_strDisplayName;         // the pdaclient entry's
  std::vector<ConflictField> m_fields;  // the differing fields with their preset columns
  std::vector<DetailField> m_details;   // every mapped field
  int m_nNumber = 0;                    // "1 of 3"
  int m_nTotal = 0;
  bool m_bGroupwareChanged = false;     // the entry changed in pdaclient since the last synchronization
};

// Results of the record list besides IDOK (apply) and IDCANCEL.
constexpr int RECORD_LIST_SKIP = 1025;
constexpr int RECORD_LIST_NEXT = 1026;
constexpr int RECORD_LIST_UNLINK = 1172;
constexpr int RECORD_LIST_UNLINK_ALT = 200;
constexpr int RECORD_LIST_STOP = 33;
constexpr int RECORD_LIST_APPLY = 1;    // IDOK (and 1027)
constexpr int RECORD_LIST_CANCEL = 2;   // IDCANCEL

struct ConflictAnswer {
  int m_nResult = RECORD_LIST_APPLY;
  int m_nChoice = CHOICE_COPY;
  std::vector<ConflictField> m_fields;  // the rows with the columns chosen (for RECORD_LIST_APPLY)
};

// ---- The questions ----------------------------------------------------------

class EngineQuestions {
 public:
  // A Yes/No question with its text: true for Yes.
  virtual bool AskYesNo(EngineQuestion question, const std::string& text) = 0;
  // A notice with its text and only an OK button (MailboxNotSetUp,
  // NoLanguageLibrary): the engine goes on as it would have anyway.
  virtual void Inform(EngineQuestion notice, const std::string& text) = 0;
  // The conflicts dialog.
  virtual ConfirmAnswer ConfirmRecords(const ConfirmRequest& request) = 0;
  // The record list for one pair.
  virtual ConflictAnswer ResolveConflict(const ConflictPrompt& prompt) = 0;

  virtual ~EngineQuestions() = default;
};

// The answers of kUnattendedAnswers, each logged with its reason.
class CUnattendedQuestions final : public EngineQuestions {
 public:
  using LogLine = std::function<void(const std::string& line)>;
  explicit CUnattendedQuestions(LogLine log) : m_log(std::move(log)) {}

  bool AskYesNo(EngineQuestion question, const std::string& text) override;
  void Inform(EngineQuestion notice, const std::string& text) override;
  ConfirmAnswer ConfirmRecords(const ConfirmRequest& request) override;
  ConflictAnswer ResolveConflict(const ConflictPrompt& prompt) override;

 private:
  void note(const UnattendedAnswerRow& row, const std::string& answer, const std::string& text);
  LogLine m_log;
};
