#pragma once
// The kind wrappers of an item: CGWAppointment, CGWTask, CGWNote, CGWMail,
// CGWPhoneMessage and CGWDocumentReference. Each is built on a CGWMessage
// part (which never gets a kind wrapper of its own), holds the interface of
// its kind and caches the properties only that kind has. The owning message
// creates one with CreateKindWrapper or CreateInFolder and keeps it.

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

  int Attach(CGWSession* session);
  int ReadFlag62();
  int ReadFlag65();
  int ReadFlag70();
  const std::string& ReadText73();
  int ReadDate86();

  int SetDate76(const platform::COleDateTime& start);
  int SetDate69(const platform::COleDateTime& end);
  int SetText74(const std::string& place);
  int SetFlag71(int flag);
  int SetNumber93(int showAs);
  int SetDate87(const platform::COleDateTime& alarm);
  int SetTextFlag77(const std::string& comment, int flag);  // accept
  int SetTextFlag78(const std::string& comment, int flag);  // decline

  int GetAccepted() const { return m_bAccepted; }
  const std::string& GetPlace() const { return m_strPlace; }
  const platform::COleDateTime& GetDate66() const { return m_dtDate66; }
  const platform::COleDateTime& GetStart() const { return m_dtStart; }
  const std::string& GetStartText() const { return m_strStartText; }
  const platform::COleDateTime& GetEnd() const { return m_dtEnd; }
  const std::string& GetEndText() const { return m_strEndText; }
  int GetShowAs() const { return m_nShowAs; }
  int GetFlag62() const { return m_bFlag62; }
  int GetFlag65() const { return m_bFlag65; }
  int GetFlag70() const { return m_bFlag70; }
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

  int Attach(CGWSession* session);
  // Calls the task's refresh (message position 52) when the interface is held.
  int RefreshTask();
  int ReadFlag64();
  int ReadFlag73();

  int SetDate70(const platform::COleDateTime& date);  // second date (end)
  int SetDate77(const platform::COleDateTime& date);  // first date (start)
  int SetDate63(const platform::COleDateTime& date);  // third date (due)
  int SetText79(const std::string& priorityText);
  int SetNumber81(int priorityNumber);
  int SetFlag67(int completed);
  int SetFlag74(int flag);
  int SetTextFlag82(const std::string& comment, int flag);  // accept
  int SetTextFlag83(const std::string& comment, int flag);  // decline

  const platform::COleDateTime& GetSecondDate() const { return m_dtSecond; }
  const platform::COleDateTime& GetFirstDate() const { return m_dtFirst; }
  const platform::COleDateTime& GetThirdDate() const { return m_dtThird; }
  const std::string& GetThirdDateText() const { return m_strThirdText; }
  const std::string& GetPriorityText() const { return m_strPriorityText; }
  int GetPriorityNumber() const { return m_nPriorityNumber; }
  int GetAccepted() const { return m_bAccepted; }
  int GetCompleted() const { return m_bCompleted; }
  int GetFlag68() const { return m_bFlag68; }
  int GetFlag64() const { return m_bFlag64; }
  int GetFlag73() const { return m_bFlag73; }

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

  int Attach(CGWSession* session);
  int ReadFlag62();
  int ReadFlag69();

  int SetDate73(const platform::COleDateTime& date);
  int SetFlag70(int flag);
  int SetText74(const std::string& comment, int flag);      // accept
  int SetTextFlag75(const std::string& comment, int flag);  // decline

  const platform::COleDateTime& GetNoteDate() const { return m_dtNote; }
  const std::string& GetNoteDateText() const { return m_strNoteText; }
  int GetAccepted() const { return m_bAccepted; }
  int GetFlag66() const { return m_bFlag66; }
  int GetFlag62() const { return m_bFlag62; }
  int GetFlag69() const { return m_bFlag69; }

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
