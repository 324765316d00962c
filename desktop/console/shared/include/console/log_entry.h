#pragma once
// LogEntry: one row of a status list (the console's Status panel and the
// agent's row list). The kind says what the row stands for (1..10, also the
// row's image), the state how far its step got (0..7); the two texts are
// derived from them through the language library, except that state 0
// keeps the engine's step text that the front end put in.

#include <cstdint>
#include <string>

// States as the engine uses them.
constexpr uint8_t kLogStateStepText = 0;  // the engine's current step text
constexpr uint8_t kLogStateWaiting = 1;   // initial state of every row
constexpr uint8_t kLogStateRunning = 2;   // the counts are shown
constexpr uint8_t kLogStateDone = 3;
constexpr uint8_t kLogStateFailed = 6;
constexpr uint8_t kLogStateNotDone = 7;
// How a run that ended before its steps did ended, at the row where it stood
// (the front end's own; the engine never sets them): the word the tray's
// notice and the last run's row use too (console/last_run.h).
constexpr uint8_t kLogStateCutOff = 8;
constexpr uint8_t kLogStateStopped = 9;

// Row kinds a run makes.
constexpr uint8_t kLogKindDeleteDatabase = 1;
constexpr uint8_t kLogKindFirstMail = 2;
constexpr uint8_t kLogKindMailMerge = 3;
constexpr uint8_t kLogKindUnlink = 5;
constexpr uint8_t kLogKindRemoveAll = 6;
constexpr uint8_t kLogKindRemove = 7;
constexpr uint8_t kLogKindFirstContacts = 8;

class LogEntry {
 public:
  LogEntry(uint8_t kind, uint8_t state);

  // The status text from the state (1..7) and the caption from the kind
  // (1..10); a code outside those leaves its text as it is.
  void UpdateTexts();
  // The status text as the list shows it: with " (done of total)" while the
  // state is 2 and a total is known.
  std::string DisplayStatus() const;

  uint8_t m_nKind;
  uint8_t m_nState;
  std::string m_strStatus;
  std::string m_strCaption;
  uint16_t m_nTotal = 0;
  uint16_t m_nDone = 0;
};

// The text numbers of a kind's caption and a state's status text; 0 outside
// the tables.
unsigned LogKindText(uint8_t kind);
unsigned LogStateText(uint8_t state);
