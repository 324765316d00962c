#pragma once
// A real mailbox database for the Today tests, made with the database's own
// code: a number of items of each kind around the present moment, so that
// the Today index built from it has known counts.

#include <string>

#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "pdafoundation/date_functions.h"

namespace todaytest {

struct MailboxContent {
  int appointments;  // later today
  int tasks;         // active, due today
  int notes;         // of today
  int unreadMail;    // received, unread
  int readMail;      // received, read
};

inline constexpr MailboxContent kSampleMailbox = {2, 2, 1, 3, 4};

// Makes (or adds to) the database in the handheld directory; true when every
// item was written.
inline bool MakeMailbox(const std::u16string& directory, const MailboxContent& content) {
  using platform::COleDateTime;
  CMailboxDatabase db;
  if (db.Open(directory) != 0) return false;
  const COleDateTime now = COleDateTime::GetCurrentTime();
  COleDateTime today = now;
  PdaCopyDateTimePart(today, now, PDA_COPY_DATE);
  // Halfway between now and midnight: still today whenever the test runs.
  const double later = now.m_dt + (today.m_dt + 1.0 - now.m_dt) / 2;
  bool ok = true;
  const auto add = [&](platform::DWORD kind, platform::DWORD box, platform::DWORD status, double start,
                       const char16_t* subject) {
    CItemRecord item(db.GetSettings(), kind, 0, now);
    item.m_dwBoxType = box;
    item.m_dwStatus = status;
    item.m_strSubject = subject;
    if (kind == ITEM_KIND_APPOINTMENT || kind == ITEM_KIND_NOTE) item.m_dtStart = COleDateTime(start);
    if (kind == ITEM_KIND_APPOINTMENT) item.m_dtEnd = COleDateTime(start + 1.0 / 96);
    if (kind == ITEM_KIND_TASK) item.m_dtTask = COleDateTime(start);
    ok = ok && db.GetMessageStore()->Append(&item, 1) == 0;
  };
  for (int i = 0; i < content.appointments; ++i) add(ITEM_KIND_APPOINTMENT, 3, 0, later, u"Planning meeting");
  for (int i = 0; i < content.tasks; ++i) add(ITEM_KIND_TASK, 3, 0, today.m_dt, u"Send the report");
  for (int i = 0; i < content.notes; ++i) add(ITEM_KIND_NOTE, 3, 0, today.m_dt, u"Parking: level 3");
  for (int i = 0; i < content.unreadMail; ++i) add(ITEM_KIND_MAIL, 1, 0, 0, u"Unread mail");
  for (int i = 0; i < content.readMail; ++i) add(ITEM_KIND_MAIL, 1, 0x10, 0, u"Read mail");
  db.Close();
  return ok;
}

}  // namespace todaytest
