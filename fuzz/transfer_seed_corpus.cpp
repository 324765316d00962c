// Writes valid transfer files of every type as seeds for fuzz_transfer_files:
// fuzz_transfer_seeds <corpus directory>. Each seed is the selector byte of
// its type followed by the file.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "transferfiles/transfer_file.h"

namespace {

// Writes one seed: the selector byte, which the target takes modulo its five types to pick the
// reader, then the writer's bytes as they are.
void WriteSeed(const std::filesystem::path& dir, const std::string& name, uint8_t selector,
               const CTransferFileWriter& writer) {
  std::filesystem::create_directories(dir);
  // Truncating lets a second run replace an earlier seed of the same name instead of appending to
  // it.
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.put(static_cast<char>(selector));
  out.write(reinterpret_cast<const char*>(writer.Bytes().data()), static_cast<std::streamsize>(writer.Bytes().size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_transfer_seeds <corpus directory>\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "fuzz_transfer_files";

  CTransferFileWriter contacts(TRANSFER_TYPE_CONTACTS, 2, 45000.5);
  for (uint32_t id : {0u, 17u}) {
    ContactTransferRecord record;
    // The two records differ in send flag (1 and 2) and in record id, so both variants reach the
    // reader.
    record.m_prefix = {TRANSFER_KIND_CONTACT, static_cast<uint8_t>(id == 0 ? 1 : 2), 0, 0};
    record.m_dwRecordId = id;
    record.Text(TRANSFER_POS_LAST_NAME) = "Smith";
    record.Text(TRANSFER_POS_FIRST_NAME) = "Ann";
    record.Text(TRANSFER_POS_EMAIL) = "ann@example.org";
    record.Text(TRANSFER_POS_NOTES) = "Caf\xc3\xa9\r\n";
    // One record keeps a zero birthday and the other a nonzero one.
    record.m_dtBirthday = id == 0 ? 0 : 25569.0;
    record.m_strCategories = "Work, Home";
    contacts.WriteContact(record);
  }
  WriteSeed(dir, "contacts", 0, contacts);

  // The handheld's contacts with a text longer than a transfer text carries.
  CTransferFileWriter whole(TRANSFER_TYPE_CONTACTS, 1, 45000.5, 0x0F1E2D3C4B5A6979ull);
  // Set before WriteContact so the long notes below are written whole; the target checks that the
  // copy carries whole texts just as this file does.
  whole.CarryWholeTexts();
  ContactTransferRecord longNotes;
  longNotes.m_prefix = {TRANSFER_KIND_CONTACT, 0, 0, 0};
  longNotes.m_dwRecordId = 3;
  longNotes.Text(TRANSFER_POS_LAST_NAME) = "Lee";
  // The three-byte character starts at index TRANSFER_STRING_MAX - 1, so a cut at
  // TRANSFER_STRING_MAX bytes would fall inside it.
  longNotes.Text(TRANSFER_POS_NOTES) = std::string(TRANSFER_STRING_MAX - 1, 'n') + "\xe2\x82\xac and more";
  whole.WriteContact(longNotes);
  WriteSeed(dir, "contacts-long-texts", 0, whole);

  CTransferFileWriter categories(TRANSFER_TYPE_CATEGORIES, 3, 45000.5);
  categories.WriteCategory({{TRANSFER_KIND_CATEGORY, 0, 0, 0}, "Work"});
  // One record's text already holds two comma-separated names.
  categories.WriteCategory({{TRANSFER_KIND_CATEGORY, 0, 0, 0}, "Home, Travel"});
  WriteSeed(dir, "categories", 1, categories);

  CTransferFileWriter updates(TRANSFER_TYPE_CONTACT_UPDATE, 0, 45000.5);
  updates.WriteContactUpdate({{TRANSFER_KIND_CONTACT, 1, 0, 0}, 42, "Ann", "J", "Smith", "Acme", "ann@example.org"});
  WriteSeed(dir, "updates", 2, updates);

  // Selectors 3 and 4 are the positions of the alarm and alarm-update types in the target's type
  // table.
  for (const uint8_t selector : {uint8_t{3}, uint8_t{4}}) {
    CTransferFileWriter alarms(selector == 3 ? TRANSFER_TYPE_ALARMS : TRANSFER_TYPE_ALARM_UPDATE, 1, 45000.5);
    AlarmTransferRecord alarm;
    alarm.m_prefix = {TRANSFER_KIND_ALARM, 0, 0, 0};
    alarm.m_dwHandle = selector == 3 ? 0 : 9;
    alarm.m_dwItemRecord = 334;
    alarm.m_stStart = platform::SYSTEMTIME{2024, 3, 5, 15, 9, 45, 0, 0};
    alarm.m_stEnd = platform::SYSTEMTIME{2024, 3, 5, 15, 10, 30, 0, 0};
    // Only the alarms seed fills the application and dialog text; the update seed leaves them
    // empty.
    if (selector == 3) {
      alarm.m_strApplication = "ZVKC";
      alarm.m_strDialogText = "Budget review\n09:45 - 10:30";
    }
    alarms.WriteAlarm(alarm);
    WriteSeed(dir, selector == 3 ? "alarms" : "alarm-updates", selector, alarms);
  }

  // A deletion list with a quoted name, read by the same target.
  std::filesystem::create_directories(dir);
  // The target splits everything after the selector byte as a category list, whether or not it
  // reads as a transfer file; the quoted name holds the separator.
  std::ofstream(dir / "category-list", std::ios::binary) << '\x01' << "Work;\"A;B\";< No Category >";
  return 0;
}
