// Writes the seed corpus of the fuzz targets: valid files of a small
// mailbox database made through the database's own code.
//   fuzz_seeds <corpus directory>
// makes <corpus>/<target>/ for each target it knows, and <corpus>/database/
// with the whole file set (message store and index files included) for
// targets that read those.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "mailboxdb/alarm_list.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/today_index.h"
#include "mailboxdb/user_store.h"
#include "platform/byte_codec.h"

namespace fs = std::filesystem;
using platform::COleDateTime;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the target's directory on first use, and truncates so that a rerun replaces an old seed
// rather than appending to it.
void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A block seed for fuzz_user_blocks: the selector byte, then the stored form.
std::vector<uint8_t> BlockSeed(uint8_t selector, const platform::ByteWriter& writer) {
  // Selector 0 is used below for the folder tree, 1 for the identity list and 2 for the alarm
  // list.
  std::vector<uint8_t> seed{selector};
  seed.insert(seed.end(), writer.Bytes().begin(), writer.Bytes().end());
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  // Makes the temporary handheld machine first; this is the host path of the "\ofuser" folder that
  // db.Open uses.
  const fs::path folder = fuzz::DatabaseFolder();
  const COleDateTime now = COleDateTime::GetCurrentTime();

  {
    // The database lives only inside this block, so it is destroyed before the files are read and
    // copied below.
    CMailboxDatabase db;
    if (db.Open(std::u16string(u"\\ofuser")) != 0) {
      std::fprintf(stderr, "fuzz_seeds: the database cannot be opened\n");
      return 1;
    }
    CUserStore* store = db.GetUserStore();
    store->GetSettings()->SetText(u"Dana Example", USER_TEXT_DISPLAY_NAME);
    store->CreateDefaultFolders();
    CFolderRecord* added = nullptr;
    store->GetFolderTree()->GetChildren()->AddNew(u"Projects", &added);
    store->WriteFolderTree();
    store->LoadOrCreateIdentityList(u"Dana Example", u"dana@example.org");
    store->GetIdentityList()->Add(u"Team", u"team@example.org", false);
    store->WriteIdentityList();
    store->AddText(u"On my way");
    store->WriteTextList();

    // One item of each kind; the offset is in days, so 1.0 / 24 starts the appointment one hour
    // after now.
    const struct {
      platform::DWORD kind;
      double startOffset;  // days from now
      const char16_t* subject;
    } items[] = {{ITEM_KIND_APPOINTMENT, 1.0 / 24, u"Review"},
                 {ITEM_KIND_TASK, 0, u"Report"},
                 {ITEM_KIND_NOTE, 0, u"Idea"},
                 {ITEM_KIND_MAIL, 0, u"Hello"}};
    for (const auto& spec : items) {
      CItemRecord item(db.GetSettings(), spec.kind, 1, now);
      item.m_strSubject = spec.subject;
      item.m_strSenderName = u"Sam";
      item.m_strFolderKey = u"ZV2";
      item.AddRecipientText(u"Dana", u"dana@example.org");
      // Mail keeps the start it was given in its constructor; every other kind starts at now plus
      // its offset.
      if (spec.kind != ITEM_KIND_MAIL) item.m_dtStart = COleDateTime(now.m_dt + spec.startOffset);
      // With 2.0 / 24 the appointment ends two hours after now, one hour after its start.
      if (spec.kind == ITEM_KIND_APPOINTMENT) item.m_dtEnd = COleDateTime(now.m_dt + 2.0 / 24);
      // The task date copies the start just set, which is now itself since the task's offset is 0.
      if (spec.kind == ITEM_KIND_TASK) item.m_dtTask = item.m_dtStart;
      if (spec.kind == ITEM_KIND_MAIL) item.m_dwBoxType = ITEM_BOX_RECEIVED;
      db.GetMessageStore()->Append(&item, 1);
    }
    store->RebuildAlarmList(now);
    store->WriteAlarmList();
    // Builds the today index, read back below as Idx01.db, from the same now as the alarm list.
    db.BuildTodayIndex(1, 1, 1, 1, now);

    // The blocks on their own, one seed each.
    platform::ByteWriter tree;
    store->GetFolderTree()->Write(tree, true);
    Write(corpus / "fuzz_user_blocks" / "folder-tree", BlockSeed(0, tree));
    platform::ByteWriter identities;
    store->GetIdentityList()->Write(identities);
    Write(corpus / "fuzz_user_blocks" / "identity-list", BlockSeed(1, identities));
    platform::ByteWriter alarms;
    // The alarm-list seed is skipped when there is no alarm list or when its Write does not return
    // 0.
    if (store->GetAlarmList() && store->GetAlarmList()->Write(alarms) == 0)
      Write(corpus / "fuzz_user_blocks" / "alarm-list", BlockSeed(2, alarms));
  }

  // The files as the closed database left them.
  Write(corpus / "fuzz_user_store" / "user-store", ReadAll(folder / "User01.db"));
  Write(corpus / "fuzz_today_index" / "today-index", ReadAll(folder / "Idx01.db"));
  // Copies every file left in the folder, including Msg01.db and the index files, into the shared
  // database directory.
  for (const auto& entry : fs::directory_iterator(folder))
    Write(corpus / "database" / entry.path().filename(), ReadAll(entry.path()));
  return 0;
}
