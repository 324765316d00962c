#pragma once
// A mail the handheld user wrote to Bob Smith and sent, as the handheld
// client stores it in its mailbox database: for the whole-run tests that
// start from a handheld with items of its own.

#include <string>

#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"

// Appends the sent mail "Dear Bob" with the item id and subject; the store's
// result (0 on success).
inline int AppendSentMailToBob(CMailboxDatabase& db, const std::u16string& itemId, const std::u16string& subject) {
  CItemRecord mail(db.GetSettings(), ITEM_KIND_MAIL, 0);
  mail.m_strItemId = itemId;
  mail.m_dwStatus |= 0x20002;
  mail.m_dwBoxType = ITEM_BOX_SENT;
  mail.m_strSubject = subject;
  mail.m_strMessage = u"Dear Bob";
  mail.AddRecipientText("Bob Smith", "");
  return db.GetMessageStore()->Append(&mail, 1);
}
