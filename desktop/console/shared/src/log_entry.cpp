/*
 * Maps a log entry's kind and state numbers to texts from the program's language table and builds
 * the status shown, adding a done-of-total count while the entry is running.
 */
#include "console/log_entry.h"

#include <cstdio>

#include "deskfoundation/language.h"

// Kinds 1 to 10 index the table from 1; 0 or anything above 10 gives 0, which UpdateTexts takes as
// no text, leaving the caption as it was.
unsigned LogKindText(uint8_t kind) {
  static const unsigned texts[] = {367, 363, 349, 365, 373, 375, 374, 368, 351, 371};
  return kind >= 1 && kind <= 10 ? texts[kind - 1] : 0;
}

unsigned LogStateText(uint8_t state) {
  static const unsigned texts[] = {352, 353, 340, 354, 355, 4019, 362, 7109, 7110};
  return state >= 1 && state <= 9 ? texts[state - 1] : 0;
}

LogEntry::LogEntry(uint8_t kind, uint8_t state) : m_nKind(kind), m_nState(state) { UpdateTexts(); }

void LogEntry::UpdateTexts() {
  if (const unsigned text = LogStateText(m_nState)) m_strStatus = LoadAppString(text);
  if (const unsigned text = LogKindText(m_nKind)) m_strCaption = LoadAppString(text);
}

std::string LogEntry::DisplayStatus() const {
  // A running entry with 3 done of 12 shows its status followed by " (3 of 12)"; a total of 0, or
  // any other state, shows the status alone.
  if (m_nTotal == 0 || m_nState != kLogStateRunning) return m_strStatus;
  char counts[48];
  std::snprintf(counts, sizeof counts, " (%d of %d)", static_cast<int>(m_nDone), static_cast<int>(m_nTotal));
  return m_strStatus + counts;
}
