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

  // Getters: each reads one property into its cache.
  const std::string& ReadId();
  int ReadDate11();
  int ReadModifyDate();  // refreshed
  const std::string& ReadText17();
  const std::string& ReadClassName();  // kept upper-cased
  int ReadNumber6();                   // 1 when the box type was read
  int ReadNumber29();
  int ReadNumber22();
  int ReadNumber24();
  int ReadNumber35();
  int ReadNumber38();
  int ReadFlag19();
  int ReadFlag31();
  int ReadFlag26();  // refreshed
  int ReadFlag57();  // refreshed
  int ReadFlag41();  // refreshed
  int ReadFlag43();  // refreshed
  int ReadFlag12();  // refreshed

  // Setters: 1 and the new cached value when the client took it, else 0.
  int SetText18(const std::string& from);
  int SetNumber23(int value);
  int SetNumber25(int value);
  int SetNumber30(int priority);
  int SetNumber36(int value);
  int SetNumber39(int value);
  int SetFlag27(int flag);
  int SetFlag58(int flag);
  int SetFlag32(int opened);
  // Calls without arguments: 50 deletes the item (to the trash), 54 retracts
  // a sent item's delivered copies. 1 when the call succeeded.
  int Invoke50();
  int Invoke54();

  // Parts of the item.
  int GetRecipients();
  int GetText5();
  int GetText45();
  int SetText5(const std::string& text);
  int SetSubject(const std::string& text);
  int Refresh();
  int GetFolders();
  int GetAddress44();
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
  // item exists, before its first field is written.
  int CreateInFolder(CGWSession* session, const std::string& from, CGWFolder* folder,
                     const std::string& className, int flag20, int priority, int boxType,
                     const std::function<void(const std::string&)>& made = {});

  // The cache.
  const std::string& GetId() const { return m_strId; }
  const platform::COleDateTime& GetCreatedDate() const { return m_dtCreated; }
  const platform::COleDateTime& GetModifyDate() const { return m_dtModified; }
  const std::string& GetFromText() const { return m_strFrom; }
  const std::string& GetSubject() const { return m_strSubject; }
  const std::string& GetMessageText() const { return m_strMessageText; }
  const std::string& GetClassName() const { return m_strClassName; }
  int GetKind() const { return m_nKind; }
  int GetCustomNoteKindValue() const { return m_nCustomNoteKind; }
  int GetBoxType() const { return m_nBoxType; }
  int GetFlag12() const { return m_bFlag12; }
  int GetFlag19() const { return m_bFlag19; }
  int GetFlag26() const { return m_bFlag26; }
  int GetFlag41() const { return m_bFlag41; }
  int GetFlag43() const { return m_bFlag43; }
  int GetFlag57() const { return m_bFlag57; }
  int GetOpenedFlag() const { return m_bOpened; }
  // The engine puts back the opened flag it remembered before it read the texts.
  void SetOpenedFlagCache(int opened) { m_bOpened = opened != 0 ? 1 : 0; }
  int GetNumber22() const { return m_nNumber22; }
  int GetNumber24() const { return m_nNumber24; }
  int GetPriority() const { return m_nPriority; }
  int GetNumber35() const { return m_nNumber35; }
  int GetNumber38() const { return m_nNumber38; }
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
