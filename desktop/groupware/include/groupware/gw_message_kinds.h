#pragma once
// The kind wrappers of an item: CGWAppointment, CGWTask, CGWNote, CGWMail,
// CGWPhoneMessage and CGWDocumentReference. Each is built on a CGWMessage
// part (which never gets a kind wrapper of its own), holds the interface of
// its kind and caches the properties only that kind has. The owning message
// creates one with CreateKindWrapper or CreateInFolder and keeps it.
//
// A number in an accessor's name is the property's position in the kind's
// interface (the kind interfaces extend the message interface); the comment
// says what it holds and which field or status bit of the handheld record
// (mailboxdb/item_record.h) the transfer maps it to.

#include <string>

#include "groupware/gw_message.h"
#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

class IGWAppointment;
class IGWDocumentReference;
class IGWMail;
class IGWNote;
class IGWPhoneMessage;
class IGWTask;

// What every kind wrapper shares: the owning message, the kind's interface
// and its id.
template <typename TInterface>
class CGWKindWrapper : public CGWMessage {
 public:
  explicit CGWKindWrapper(const IID& iid);
  ~CGWKindWrapper() override;

  // Asks the source for the kind's interface (when none is held); the source
  // is the owning message's and stays there unless `release` is set.
  int SetInterface(CGWSession* session, IUnknown* source, platform::BOOL release);
  // Gives the wrapper what its owner knows: session, kind, owner, class.
  void Connect(CGWMessage* owner, CGWSession* session, int kind, const std::string& className);
  void ReleaseKind();

  bool HasKindInterface() const { return m_pKind != nullptr; }
  CGWMessage* GetOwner() const { return m_pOwner; }
  const IID& GetKindInterfaceId() const { return m_iidKind; }

 protected:
  CGWMessage* m_pOwner = nullptr;
  TInterface* m_pKind = nullptr;
  IID m_iidKind;
};

class CGWAppointment : public CGWKindWrapper<IGWAppointment> {
 public:
  CGWAppointment();
  ~CGWAppointment() override;

  // Reads the accepted flag (61), place (73), date 66, start (75), end (68)
  // and show-as value (92).
  int Attach(CGWSession* session);
  int ReadFlag62();                 // 62: kind flag C; the record's status bit 0x10000
  int ReadFlag65();                 // 65: kind flag B; the record's status bit 0x4000
  int ReadFlag70();                 // 70: saved from a form (kind flag A); the record's status bit 0x8000
  const std::string& ReadText73();  // 73: the place; the record's place
  int ReadDate86();                 // 86: the alarm: its hours and minutes are the lead before the start

  int SetDate76(const platform::COleDateTime& start);       // 76: the start, from the record's start
  int SetDate69(const platform::COleDateTime& end);         // 69: the end, from the record's end
  int SetText74(const std::string& place);                  // 74: the place
  int SetFlag71(int flag);                                  // 71: flag 70, from the record's status bit 0x8000
  int SetNumber93(int showAs);                              // 93: the show-as value, from the record's
  int SetDate87(const platform::COleDateTime& alarm);       // 87: the alarm, as the lead before the start
  int SetTextFlag77(const std::string& comment, int flag);  // 77: accepts (the engine's comment is empty)
  int SetTextFlag78(const std::string& comment, int flag);  // 78: declines with the handheld's comment

  int GetAccepted() const { return m_bAccepted; }
  const std::string& GetPlace() const { return m_strPlace; }
  const platform::COleDateTime& GetDate66() const { return m_dtDate66; }  // 66: the delivered date
  const platform::COleDateTime& GetStart() const { return m_dtStart; }
  const std::string& GetStartText() const { return m_strStartText; }
  const platform::COleDateTime& GetEnd() const { return m_dtEnd; }
  const std::string& GetEndText() const { return m_strEndText; }
  int GetShowAs() const { return m_nShowAs; }
  int GetFlag62() const { return m_bFlag62; }  // the cached ReadFlag62 (kind flag C)
  int GetFlag65() const { return m_bFlag65; }  // the cached ReadFlag65 (kind flag B)
  int GetFlag70() const { return m_bFlag70; }  // the cached ReadFlag70 (saved from a form)
  const platform::COleDateTime& GetAlarm() const { return m_dtAlarm; }

 private:
  int readAccepted();
  int m_bAccepted = 0;
  std::string m_strPlace;
  platform::COleDateTime m_dtDate66;
  platform::COleDateTime m_dtStart;
  std::string m_strStartText;
  platform::COleDateTime m_dtEnd;
  std::string m_strEndText;
  int m_nShowAs = 0;
  int m_bFlag62 = 0;
  int m_bFlag65 = 0;
  int m_bFlag70 = 0;
  platform::COleDateTime m_dtAlarm;
};

class CGWTask : public CGWKindWrapper<IGWTask> {
 public:
  CGWTask();
  ~CGWTask() override;

  // Reads the second date (69; 0.0, no date, where the client has none: a
  // task without a due date keeps none), the first (76) and third (62) dates, the priority text (78) and number (80), the
  // accepted (61) and completed (66) flags and flag 68.
  int Attach(CGWSession* session);
  // Calls the task's refresh (message position 52) when the interface is held.
  int RefreshTask();
  int ReadFlag64();  // 64: kind flag C; the record's status bit 0x10000
  int ReadFlag73();  // 73: saved from a form (kind flag A); the record's status bit 0x8000

  int SetDate70(const platform::COleDateTime& date);        // 70: the second date (end), from the record's end / due
  int SetDate77(const platform::COleDateTime& date);        // 77: the first date (start), from the record's start
  int SetDate63(const platform::COleDateTime& date);        // 63: the third date (due), from the record's task date
  int SetText79(const std::string& priorityText);           // 79: the priority text; its first letter is the record's
  int SetNumber81(int priorityNumber);                      // 81: the priority number, from the record's
  int SetFlag67(int completed);                             // 67: completed, from the record's status bit 0x2000
  int SetFlag74(int flag);                                  // 74: flag 73, from the record's status bit 0x8000
  int SetTextFlag82(const std::string& comment, int flag);  // 82: accepts (the engine's comment is empty)
  int SetTextFlag83(const std::string& comment, int flag);  // 83: declines with the handheld's comment

  const platform::COleDateTime& GetSecondDate() const { return m_dtSecond; }
  const platform::COleDateTime& GetFirstDate() const { return m_dtFirst; }
  const platform::COleDateTime& GetThirdDate() const { return m_dtThird; }
  const std::string& GetThirdDateText() const { return m_strThirdText; }
  const std::string& GetPriorityText() const { return m_strPriorityText; }
  int GetPriorityNumber() const { return m_nPriorityNumber; }
  int GetAccepted() const { return m_bAccepted; }
  int GetCompleted() const { return m_bCompleted; }
  int GetFlag68() const { return m_bFlag68; }  // 68 (read by Attach): kind flag B; status bit 0x4000
  int GetFlag64() const { return m_bFlag64; }  // the cached ReadFlag64 (kind flag C)
  int GetFlag73() const { return m_bFlag73; }  // the cached ReadFlag73 (saved from a form)

 private:
  int readAccepted();
  platform::COleDateTime m_dtSecond;
  platform::COleDateTime m_dtFirst;
  platform::COleDateTime m_dtThird;
  std::string m_strThirdText;
  std::string m_strPriorityText;
  int m_nPriorityNumber = 0;
  int m_bAccepted = 0;
  int m_bCompleted = 0;
  int m_bFlag68 = 0;
  int m_bFlag64 = 0;
  int m_bFlag73 = 0;
};

class CGWNote : public CGWKindWrapper<IGWNote> {
 public:
  CGWNote();
  ~CGWNote() override;

  // Reads the note's date (72), the accepted flag (61) and flag 66, and sets
  // the owning message's custom-note kind.
  int Attach(CGWSession* session);
  int ReadFlag62();  // 62: kind flag C; the record's status bit 0x10000
  int ReadFlag69();  // 69: saved from a form (kind flag A); the record's status bit 0x8000

  int SetDate73(const platform::COleDateTime& date);        // 73: the note's date, from the record's start
  int SetFlag70(int flag);                                  // 70: flag 69, from the record's status bit 0x8000
  int SetText74(const std::string& comment, int flag);      // 74: accepts (the engine's comment is empty)
  int SetTextFlag75(const std::string& comment, int flag);  // 75: declines with the handheld's comment

  const platform::COleDateTime& GetNoteDate() const { return m_dtNote; }
  const std::string& GetNoteDateText() const { return m_strNoteText; }
  int GetAccepted() const { return m_bAccepted; }
  int GetFlag66() const { return m_bFlag66; }  // 66 (read by Attach): kind flag B; status bit 0x4000
  int GetFlag62() const { return m_bFlag62; }  // the cached ReadFlag62 (kind flag C)
  int GetFlag69() const { return m_bFlag69; }  // the cached ReadFlag69 (saved from a form)

 private:
  int readAccepted();
  platform::COleDateTime m_dtNote;
  std::string m_strNoteText;
  int m_bAccepted = 0;
  int m_bFlag66 = 0;
  int m_bFlag62 = 0;
  int m_bFlag69 = 0;
};

class CGWMail : public CGWKindWrapper<IGWMail> {
 public:
  CGWMail();
  ~CGWMail() override;
  int Attach(CGWSession* session);
};

class CGWPhoneMessage : public CGWKindWrapper<IGWPhoneMessage> {
 public:
  CGWPhoneMessage();
  ~CGWPhoneMessage() override;
  int Attach(CGWSession* session);
};

class CGWDocumentReference : public CGWKindWrapper<IGWDocumentReference> {
 public:
  CGWDocumentReference();
  ~CGWDocumentReference() override;
  int Attach(CGWSession* session);
};
