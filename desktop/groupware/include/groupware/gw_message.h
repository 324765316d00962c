#pragma once
// CGWMessage: one item of the mailbox (mail, appointment, task, note, phone
// message, document reference) through the client's message interface. It
// caches the properties every item has, owns the item's parts (recipients,
// subject and body texts, holding folders, sender address) and at most one
// kind wrapper with the properties of the item's kind.
//
// Every item is fetched into a new, empty CGWMessage (SetInterface binds a
// wrapper once; a wrapper that holds its item stays on it).

#include <functional>
#include <memory>
#include <string>

#include "groupware/message_classes.h"
#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

class CGWAddress;
class CGWAppointment;
class CGWDocumentReference;
class CGWFolder;
class CGWFolders;
class CGWMail;
class CGWNote;
class CGWPhoneMessage;
class CGWRecipients;
class CGWSession;
class CGWTask;
class CGWText;
class IGWMessage;

class CGWMessage {
 public:
  CGWMessage();
  virtual ~CGWMessage();
  CGWMessage(const CGWMessage&) = delete;
  CGWMessage& operator=(const CGWMessage&) = delete;

  // Takes the session when it has none; when no message interface is held,
  // asks the source for it and keeps the source (never released here,
  // whatever `release` says). A message that holds its item gives 1 at once.
  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Reads the cached properties; with `full` also the class, flags and the
  // kind wrapper.
  int Load(CGWSession* session, platform::BOOL readModifyDate, platform::BOOL full);

  // Getters: each reads one property into its cache. A number in a name is
  // the property's position in the client's message interface; the comment
  // says what it holds and where the transfer puts it on the handheld (the
  // record's fields and status bits of mailboxdb/item_record.h).
  const std::string& ReadId();
  int ReadDate11();                    // 11: the created date; the handheld record's created date
  int ReadModifyDate();                // refreshed
  const std::string& ReadText17();     // 17: the from text; the record's sender display name
  const std::string& ReadClassName();  // kept upper-cased
  int ReadNumber6();                   // 6: the box type (1 incoming, 2 sent, 3 posted, 4 draft); 1 when read
  int ReadNumber29();                  // 29: the priority; the record's priority
  int ReadNumber22();                  // 22: number 22; the record's item option 2
  int ReadNumber24();                  // 24: number 24; the record's item option 3
  int ReadNumber35();                  // 35: number 35; item option 5 (taken only where option 4 is not 0)
  int ReadNumber38();                  // 38: number 38 (1 when never set); the record's item option 4
  int ReadFlag19();                    // 19: the hidden flag; a hidden item is not fetched; status 0x40
  int ReadFlag31();                    // 31: the opened (read) flag; the record's read bit 0x10
  int ReadFlag26();                    // 26 (refreshed): flag 26; the record's opened bit 0x2
  int ReadFlag57();                    // 57 (refreshed): flag 57; the record's private bit 0x4
  int ReadFlag41();                    // 41 (refreshed): flag 41, carried as status bit 0x80
  int ReadFlag43();                    // 43 (refreshed): flag 43, carried as status bit 0x100
  int ReadFlag12();                    // 12 (refreshed): retracted by its sender; such an item counts as gone

  // Setters: 1 and the new cached value when the client took it, else 0.
  int SetText18(const std::string& from);  // 18: the from text of an item made from a handheld record
  int SetNumber23(int value);                // 23: number 22, from the record's item option 2
  int SetNumber25(int value);                // 25: number 24, from item option 3
  int SetNumber30(int priority);             // 30: the priority, from the record's priority
  int SetNumber36(int value);                // 36: number 35, from item option 5
  int SetNumber39(int value);                // 39: number 38, from item option 4
  int SetFlag27(int flag);                   // 27: flag 26, from the record's opened bit 0x2
  int SetFlag58(int flag);                   // 58: flag 57, from the record's private bit 0x4
  int SetFlag32(int opened);                 // 32: the opened flag (also put back after the texts were read)
  // Calls without arguments; 1 when the call succeeded.
  int Invoke50();                            // 50: moves the item to its owner's trash
  int Invoke54();                            // 54: takes back the copies a sent item delivered (before its deletion)
  int Undelete();                            // 51 (ours): takes the item out of the trash, back where it was

  // Parts of the item.
  int GetRecipients();
  int GetText5();                               // 5: the body's text object; its text is the message text
  int GetText45();                              // 45: the subject's text object; its text is the subject
  int SetText5(const std::string& text);        // 5: a new body text object holding the text
  int SetSubject(const std::string& text);
  int Refresh();
  int GetFolders();
  int GetAddress44();                           // 44: the sender's address; the record's sender list
  // The name of the first holding folder whose number is 2.
  int FindHoldingFolder(std::string& name);
  // Sends a draft. When the client reports the sent item and a wrapper is
  // given, that (empty) wrapper is bound to the sent item and its id read.
  int Send(CGWMessage* sentItem);

  // Sets the kind and creates (and with `load` attaches) the kind wrapper.
  int CreateKindWrapper(platform::BOOL load);
  // Sets and returns the custom-note kind of the message (0 for null).
  static int GetCustomNoteKind(CGWMessage* message);
  // Creates a new item of the class in the folder and fills this (empty)
  // wrapper. `made`, when given, is told the new item's id as soon as the
  // item exists, before its first field is written. A `key` (not empty) is
  // stored by the insert that makes the item (CGWMessages::Add).
  // `asHeld`: the item takes the box type given whatever its class
  // (CGWMessages::Add).
  int CreateInFolder(CGWSession* session, const std::string& from, CGWFolder* folder,
                     const std::string& className, int flag20, int priority, int boxType,
                     const std::function<void(const std::string&)>& made = {}, const std::string& key = {},
                     bool asHeld = false);
  // 46 (ours): the key the item was made with ("" for none, and from a
  // client that keeps no keys).
  const std::string& ReadMadeKey();
  // 47 (ours): the item's key replaced: 1, or 0 (also from a client that
  // keeps no keys).
  int SetMadeKey(const std::string& key);
  // 48 (ours): a program's note of the change it carried into the item (""
  // for none, and from a client that keeps no such notes).
  std::string ReadCarriedChange();
  // 49 (ours): the note replaced; the item's modify date stays as it is. 1,
  // or 0 (also from a client that keeps no such notes).
  int SetCarriedChange(const std::string& note);

  // The cache.
  const std::string& GetId() const { return m_strId; }
  const platform::COleDateTime& GetCreatedDate() const { return m_dtCreated; }
  const platform::COleDateTime& GetModifyDate() const { return m_dtModified; }
  const std::string& GetFromText() const { return m_strFrom; }
  const std::string& GetSubject() const { return m_strSubject; }
  const std::string& GetMessageText() const { return m_strMessageText; }
  const std::string& GetClassName() const { return m_strClassName; }
  const std::string& GetMadeKey() const { return m_strMadeKey; }
  int GetKind() const { return m_nKind; }
  int GetCustomNoteKindValue() const { return m_nCustomNoteKind; }
  int GetBoxType() const { return m_nBoxType; }
  int GetFlag12() const { return m_bFlag12; }  // the cached ReadFlag12: retracted by its sender
  int GetFlag19() const { return m_bFlag19; }  // the cached ReadFlag19: hidden
  int GetFlag26() const { return m_bFlag26; }  // the cached ReadFlag26 (the record's opened bit)
  int GetFlag41() const { return m_bFlag41; }  // the cached ReadFlag41 (status bit 0x80)
  int GetFlag43() const { return m_bFlag43; }  // the cached ReadFlag43 (status bit 0x100)
  int GetFlag57() const { return m_bFlag57; }  // the cached ReadFlag57 (the record's private bit)
  int GetOpenedFlag() const { return m_bOpened; }
  // The engine puts back the opened flag it remembered before it read the texts.
  void SetOpenedFlagCache(int opened) { m_bOpened = opened != 0 ? 1 : 0; }
  int GetNumber22() const { return m_nNumber22; }  // the cached ReadNumber22 (item option 2)
  int GetNumber24() const { return m_nNumber24; }  // the cached ReadNumber24 (item option 3)
  int GetPriority() const { return m_nPriority; }
  int GetNumber35() const { return m_nNumber35; }  // the cached ReadNumber35 (item option 5)
  int GetNumber38() const { return m_nNumber38; }  // the cached ReadNumber38 (item option 4)
  CGWRecipients* GetRecipientCollection() const { return m_pRecipients.get(); }
  CGWText* GetSubjectTextObject() const { return m_pSubjectText.get(); }
  CGWText* GetMessageTextObject() const { return m_pMessageText.get(); }
  CGWFolders* GetHoldingFolders() const { return m_pFolders.get(); }
  CGWAddress* GetSenderAddress() const { return m_pSender.get(); }
  CGWAppointment* GetAppointment() const { return m_pAppointment.get(); }
  CGWNote* GetNote() const { return m_pNote.get(); }
  CGWTask* GetTask() const { return m_pTask.get(); }
  CGWPhoneMessage* GetPhoneMessage() const { return m_pPhoneMessage.get(); }
  CGWDocumentReference* GetDocumentReference() const { return m_pDocumentReference.get(); }
  CGWMail* GetMail() const { return m_pMail.get(); }
  bool HasInterface() const { return m_pMessage != nullptr; }
  IUnknown* GetSource() const { return m_pSource; }
  CGWSession* GetSession() const { return m_pSession; }
  void SetSession(CGWSession* session) { m_pSession = session; }

 protected:
  friend class CGWMessages;
  friend class CGWMessageList;
  friend class CGWContentsTable;
  friend class CGWAccount;
  // Releases the kept source when it is still alive (before a collection
  // puts another item's interface there).
  void releaseSource();
  // Takes an item interface (one reference) as the kept source.
  void takeSource(IUnknown* source) { m_pSource = source; }
  // Takes an item a list or a table handed out (its reference) and reads its
  // modify date: 1, or 0.
  int takeListed(CGWSession* session, IUnknown* item);
  // Deletes the kind wrappers.
  void deleteKindWrappers();
  // Creates the wrapper of the kind, connects it to the source and, with
  // `load`, attaches it.
  int makeKindWrapper(int kind, platform::BOOL load, bool refreshTask);

  std::string m_strId;
  platform::COleDateTime m_dtCreated;
  std::string m_strFrom;
  std::string m_strSubject;
  std::string m_strMessageText;
  std::string m_strClassName;
  std::string m_strMadeKey;
  int m_nKind = GW_KIND_MAIL;
  int m_nBoxType = 0;
  int m_bFlag26 = 0;
  int m_bFlag57 = 0;
  int m_bOpened = 0;
  std::unique_ptr<CGWRecipients> m_pRecipients;
  std::unique_ptr<CGWText> m_pSubjectText;
  int m_bFlag19 = 0;
  platform::COleDateTime m_dtModified;
  int m_bFlag41 = 0;
  int m_bFlag43 = 0;
  int m_bFlag12 = 0;
  std::unique_ptr<CGWAppointment> m_pAppointment;
  std::unique_ptr<CGWNote> m_pNote;
  std::unique_ptr<CGWTask> m_pTask;
  std::unique_ptr<CGWPhoneMessage> m_pPhoneMessage;
  std::unique_ptr<CGWDocumentReference> m_pDocumentReference;
  std::unique_ptr<CGWMail> m_pMail;
  int m_nCustomNoteKind = CUSTOM_NOTE_NONE;
  std::unique_ptr<CGWText> m_pMessageText;
  std::unique_ptr<CGWFolders> m_pFolders;
  int m_nNumber22 = 0;
  int m_nNumber24 = 0;
  int m_nPriority = 2;
  int m_nNumber35 = 0;
  int m_nNumber38 = 1;
  std::unique_ptr<CGWAddress> m_pSender;
  IID m_iid;
  IGWMessage* m_pMessage = nullptr;
  IUnknown* m_pSource = nullptr;
  CGWSession* m_pSession = nullptr;
};
