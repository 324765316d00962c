/*
 * Wraps one groupware message item, holding its message interface and the IUnknown source it came
 * from. Load reads a fixed sequence of properties into cached fields. Each Read or Set helper
 * moves its cache only as its own code shows, and the setters change it only after a successful
 * call. Recipients, texts, holding folders and the sender are fetched into owned wrappers on
 * demand. A full load also builds at most one kind wrapper, picked from the upper-cased class name
 * and bound to the same source. CreateInFolder adds a new item through a folder's message
 * collection, then sets its class, sender text, flag and priority.
 */
#include "groupware/gw_message.h"

#include <new>
#include <type_traits>

#include "deskfoundation/text_utils.h"
#include "groupware/gw_address.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_message_kinds.h"
#include "groupware/gw_messages.h"
#include "groupware/gw_recipients.h"
#include "groupware/gw_session.h"
#include "groupware/gw_text.h"
#include "platform/gwapi.h"
#include "platform/text.h"
#include "wrapper_support.h"

using gwsupport::BstrArg;
using gwsupport::VariantArg;
using platform::BOOL;

CGWMessage::CGWMessage() : m_iid(IID_GWMessage) {}

CGWMessage::~CGWMessage() {
  // The kind wrappers and part wrappers are destroyed before the item's own interfaces are
  // released.
  deleteKindWrappers();
  m_pMessageText.reset();
  m_pSubjectText.reset();
  m_pFolders.reset();
  m_pRecipients.reset();
  m_pSender.reset();
  // Both are interfaces of the same item; the source goes once the message
  // interface is gone (or when there never was one).
  ULONG remaining = 1;
  if (m_pMessage != nullptr) remaining = gwsupport::ReleaseIfAlive(m_pMessage);
  if (remaining > 0) gwsupport::ReleaseIfAlive(m_pSource);
  m_pSource = nullptr;
  m_pSession = nullptr;
}

// makeKindWrapper fills at most one of these slots, and resetting all six is how it switches kind.
void CGWMessage::deleteKindWrappers() {
  m_pAppointment.reset();
  m_pNote.reset();
  m_pTask.reset();
  m_pPhoneMessage.reset();
  m_pDocumentReference.reset();
  m_pMail.reset();
}

int CGWMessage::takeListed(CGWSession* session, IUnknown* item) {
  // ReadModifyDate also refreshes the item; its result, like SetSession's, does not affect the
  // return value.
  takeSource(item);
  if (!SetInterface(session, item, platform::FALSE)) return 0;
  ReadModifyDate();
  SetSession(session);
  return 1;
}

void CGWMessage::releaseSource() {
  // The message interface, when held, keeps its own reference to the item.
  gwsupport::ReleaseIfAlive(m_pSource);
}

// release is ignored: a newly bound source is stored in m_pSource and is not released here. A
// message that is already bound returns 1 and neither keeps nor releases source. A later session
// does not replace an earlier one.
int CGWMessage::SetInterface(CGWSession* session, IUnknown* source, BOOL /*release*/) {
  if (m_pSession == nullptr) m_pSession = session;
  if (m_pMessage != nullptr) return 1;
  if (!gwsupport::QueryTo(source, m_iid, m_pMessage, platform::FALSE)) return 0;
  m_pSource = source;
  return 1;
}

// Reads the id, sender text and subject first; a failed subject read returns 0 with the earlier
// fields already updated. A full load also reads the class name, which CreateKindWrapper needs,
// and builds the kind wrapper only when a source is held; a failure there also gives 0.
int CGWMessage::Load(CGWSession* session, BOOL readModifyDate, BOOL full) {
  if (session == nullptr || m_pMessage == nullptr) return 0;
  m_pSession = session;
  ReadId();
  ReadText17();
  if (!GetText45()) return 0;
  ReadDate11();
  if (readModifyDate) ReadModifyDate();
  if (full) {
    ReadClassName();
    ReadId();
    ReadFlag19();
    ReadFlag31();
    ReadFlag57();
    ReadFlag41();
    ReadFlag43();
  }
  GetRecipients();
  ReadNumber6();
  ReadFlag26();
  ReadFlag12();
  if (m_pSource != nullptr && full) {
    if (!CreateKindWrapper(platform::TRUE)) return 0;
  }
  return 1;
}

// ---- getters ------------------------------------------------------------------

namespace {

// Returns the cached flag rather than a status. The getter's HRESULT is not checked, so whatever
// value holds afterwards, VARIANT_FALSE if untouched, is converted and cached.
template <typename Getter>
int ReadFlagInto(IGWMessage* message, Getter getter, int& cache) {
  if (message == nullptr) return cache;
  VARIANT_BOOL value = VARIANT_FALSE;
  (message->*getter)(&value);
  cache = gwsupport::FlagOf(value);
  return cache;
}

// Unlike ReadFlagInto, this returns a status, and the cache changes only when the getter succeeds.
template <typename Getter>
int ReadNumberInto(IGWMessage* message, Getter getter, int& cache) {
  if (message == nullptr) return 0;
  int32_t value = cache;
  const HRESULT hr = (message->*getter)(&value);
  if (SUCCEEDED(hr)) cache = value;
  return SUCCEEDED(hr) ? 1 : 0;
}

// A text the item may lack: "" when it has none or the client refuses it
// (a text given with a refusal is freed).
template <typename Getter>
std::string ReadOptionalText(IGWMessage* message, Getter getter) {
  std::string out;
  if (message == nullptr) return out;
  BSTR text = nullptr;
  if (SUCCEEDED((message->*getter)(&text))) {
    gwsupport::TakeText(text, out);
  } else if (text != nullptr) {
    SysFreeString(text);
  }
  return out;
}

}  // namespace

const std::string& CGWMessage::ReadId() {
  if (m_pMessage != nullptr) {
    BSTR id = nullptr;
    m_pMessage->get_MessageId(&id);
    gwsupport::TakeText(id, m_strId);
  }
  return m_strId;
}

// The date starts from the cache, so a failed get_Created keeps the old date; 1 is returned either
// way.
int CGWMessage::ReadDate11() {
  if (m_pMessage == nullptr) return 0;
  DATE date = m_dtCreated.GetAsDATE();
  if (SUCCEEDED(m_pMessage->get_Created(&date))) m_dtCreated = platform::COleDateTime(date);
  return 1;
}

int CGWMessage::ReadModifyDate() {
  if (m_pMessage == nullptr) return 0;
  // The refresh comes first so the date read reflects the item's current state; its result is
  // ignored.
  Refresh();
  DATE date = m_dtModified.GetAsDATE();
  if (SUCCEEDED(m_pMessage->get_Modified(&date))) m_dtModified = platform::COleDateTime(date);
  return 1;
}

const std::string& CGWMessage::ReadText17() {
  if (m_pMessage != nullptr) {
    BSTR text = nullptr;
    m_pMessage->get_FromText(&text);
    gwsupport::TakeText(text, m_strFrom);
  }
  return m_strFrom;
}

const std::string& CGWMessage::ReadMadeKey() {
  // The cache is overwritten even on failure, with "", whereas SetMadeKey changes it only after a
  // successful put.
  m_strMadeKey = ReadOptionalText(m_pMessage, &IGWMessage::get_MadeKey);
  return m_strMadeKey;
}

int CGWMessage::SetMadeKey(const std::string& key) {
  if (m_pMessage == nullptr) return 0;
  BstrArg text(key);
  if (FAILED(m_pMessage->put_MadeKey(text))) return 0;
  m_strMadeKey = key;
  return 1;
}

std::string CGWMessage::ReadCarriedChange() { return ReadOptionalText(m_pMessage, &IGWMessage::get_CarriedChange); }

int CGWMessage::SetCarriedChange(const std::string& note) {
  if (m_pMessage == nullptr) return 0;
  BstrArg text(note);
  // The carried change is not cached; only the status is returned.
  return SUCCEEDED(m_pMessage->put_CarriedChange(text)) ? 1 : 0;
}

const std::string& CGWMessage::ReadClassName() {
  if (m_pMessage != nullptr) {
    BSTR text = nullptr;
    m_pMessage->get_ClassName(&text);
    std::string className;
    // The name is stored upper-cased and only when TakeText reports success, so a failed read
    // keeps the earlier name. KindOfClass matches against this upper-cased text.
    if (gwsupport::TakeText(text, className)) m_strClassName = platform::ToUpperText(className);
  }
  return m_strClassName;
}

// The numbers in these names do not follow the properties: ReadNumber6 reads BoxType and
// ReadNumber29 reads Priority. Each setter is numbered one above its reader, so SetNumber23 writes
// what ReadNumber22 reads.
int CGWMessage::ReadNumber6() { return ReadNumberInto(m_pMessage, &IGWMessage::get_BoxType, m_nBoxType); }
int CGWMessage::ReadNumber29() { return ReadNumberInto(m_pMessage, &IGWMessage::get_Priority, m_nPriority); }
int CGWMessage::ReadNumber22() { return ReadNumberInto(m_pMessage, &IGWMessage::get_Number22, m_nNumber22); }
int CGWMessage::ReadNumber24() { return ReadNumberInto(m_pMessage, &IGWMessage::get_Number24, m_nNumber24); }
int CGWMessage::ReadNumber35() { return ReadNumberInto(m_pMessage, &IGWMessage::get_Number35, m_nNumber35); }
int CGWMessage::ReadNumber38() { return ReadNumberInto(m_pMessage, &IGWMessage::get_Number38, m_nNumber38); }

int CGWMessage::ReadFlag19() { return ReadFlagInto(m_pMessage, &IGWMessage::get_Flag19, m_bFlag19); }
int CGWMessage::ReadFlag31() { return ReadFlagInto(m_pMessage, &IGWMessage::get_Opened, m_bOpened); }
int CGWMessage::ReadFlag26() {
  // These five flags refresh the item before reading; ReadFlag19 and ReadFlag31 read without a
  // refresh.
  Refresh();
  return ReadFlagInto(m_pMessage, &IGWMessage::get_Flag26, m_bFlag26);
}
int CGWMessage::ReadFlag57() {
  Refresh();
  return ReadFlagInto(m_pMessage, &IGWMessage::get_Private, m_bFlag57);
}
int CGWMessage::ReadFlag41() {
  Refresh();
  return ReadFlagInto(m_pMessage, &IGWMessage::get_Flag41, m_bFlag41);
}
int CGWMessage::ReadFlag43() {
  Refresh();
  return ReadFlagInto(m_pMessage, &IGWMessage::get_Flag43, m_bFlag43);
}
int CGWMessage::ReadFlag12() {
  Refresh();
  return ReadFlagInto(m_pMessage, &IGWMessage::get_Flag12, m_bFlag12);
}

// ---- setters ------------------------------------------------------------------

namespace {

template <typename Putter>
int PutNumber(IGWMessage* message, Putter putter, int value, int& cache) {
  // The cache takes the value only after the put succeeds.
  if (message == nullptr || FAILED((message->*putter)(value))) return 0;
  cache = value;
  return 1;
}

template <typename Putter>
int PutFlag(IGWMessage* message, Putter putter, int value, int& cache) {
  if (message == nullptr || FAILED((message->*putter)(gwsupport::VariantFlag(value)))) return 0;
  // The cache is normalised to 0 or 1; for example, SetFlag32(5) stores 1.
  cache = value != 0 ? 1 : 0;
  return 1;
}

}  // namespace

int CGWMessage::SetText18(const std::string& from) {
  if (m_pMessage == nullptr) return 0;
  BstrArg text(from);
  if (FAILED(m_pMessage->put_FromText(text))) return 0;
  m_strFrom = from;
  return 1;
}

int CGWMessage::SetNumber23(int value) { return PutNumber(m_pMessage, &IGWMessage::put_Number22, value, m_nNumber22); }
int CGWMessage::SetNumber25(int value) { return PutNumber(m_pMessage, &IGWMessage::put_Number24, value, m_nNumber24); }
int CGWMessage::SetNumber30(int priority) {
  return PutNumber(m_pMessage, &IGWMessage::put_Priority, priority, m_nPriority);
}
int CGWMessage::SetNumber36(int value) { return PutNumber(m_pMessage, &IGWMessage::put_Number35, value, m_nNumber35); }
int CGWMessage::SetNumber39(int value) { return PutNumber(m_pMessage, &IGWMessage::put_Number38, value, m_nNumber38); }
int CGWMessage::SetFlag27(int flag) { return PutFlag(m_pMessage, &IGWMessage::put_Flag26, flag, m_bFlag26); }
int CGWMessage::SetFlag58(int flag) { return PutFlag(m_pMessage, &IGWMessage::put_Private, flag, m_bFlag57); }
int CGWMessage::SetFlag32(int opened) { return PutFlag(m_pMessage, &IGWMessage::put_Opened, opened, m_bOpened); }

int CGWMessage::Invoke50() { return m_pMessage != nullptr && SUCCEEDED(m_pMessage->Delete()) ? 1 : 0; }
int CGWMessage::Invoke54() { return m_pMessage != nullptr && SUCCEEDED(m_pMessage->Retract()) ? 1 : 0; }
int CGWMessage::Undelete() {
  if (m_pMessage == nullptr) return 0;
  // A library of an earlier release has no such entry: it answers nothing
  // there, and the caller is told why (the thread's error description).
  if (m_pSession == nullptr || m_pSession->IsEarlierLibrary()) {
    // With no session at all, 0 comes back without calling the item and without setting any
    // description.
    if (m_pSession != nullptr) platform::SetErrorDescription(m_pSession->EarlierLibraryText());
    return 0;
  }
  return SUCCEEDED(m_pMessage->Undelete()) ? 1 : 0;
}

int CGWMessage::Refresh() { return m_pMessage != nullptr && SUCCEEDED(m_pMessage->Refresh()) ? 1 : 0; }

// ---- parts --------------------------------------------------------------------

namespace {

// Takes an object property into a new wrapper of type W (bound, source released).
template <typename W, typename Getter>
std::unique_ptr<W> TakePart(IGWMessage* message, Getter getter, CGWSession* session) {
  // Returns null on any failure. Before a wrapper exists the result is released here; after that
  // it is handed to SetInterface with release TRUE. The wrapper comes back unattached, so callers
  // Attach or Load it.
  if (message == nullptr) return nullptr;
  IUnknown* result = nullptr;
  if (FAILED((message->*getter)(&result)) || result == nullptr) {
    if (result != nullptr) result->Release();
    return nullptr;
  }
  std::unique_ptr<W> part(new (std::nothrow) W());
  if (part == nullptr) {
    result->Release();
    return nullptr;
  }
  if (!part->SetInterface(session, result, platform::TRUE)) return nullptr;
  return part;
}

}  // namespace

int CGWMessage::GetRecipients() {
  // The old wrapper is dropped first, so a failed fetch leaves m_pRecipients null.
  m_pRecipients.reset();
  m_pRecipients = TakePart<CGWRecipients>(m_pMessage, &IGWMessage::get_Recipients, m_pSession);
  return m_pRecipients != nullptr && m_pRecipients->Attach(m_pSession) ? 1 : 0;
}

int CGWMessage::GetText5() {
  // The text wrapper is kept between calls and reloaded on each one; Load depends on GetText45
  // doing the same for the subject.
  if (m_pMessageText == nullptr) {
    m_pMessageText = TakePart<CGWText>(m_pMessage, &IGWMessage::get_MessageText, m_pSession);
    if (m_pMessageText == nullptr) return 0;
  }
  if (!m_pMessageText->Load(m_pSession)) return 0;
  m_strMessageText = m_pMessageText->GetText();
  return 1;
}

int CGWMessage::GetText45() {
  if (m_pSubjectText == nullptr) {
    m_pSubjectText = TakePart<CGWText>(m_pMessage, &IGWMessage::get_SubjectText, m_pSession);
    if (m_pSubjectText == nullptr) return 0;
  }
  if (!m_pSubjectText->Load(m_pSession)) return 0;
  m_strSubject = m_pSubjectText->GetText();
  return 1;
}

int CGWMessage::SetText5(const std::string& text) {
  if (m_pMessage == nullptr) return 0;
  // Unlike SetSubject, this always fetches a fresh message-text wrapper before writing.
  m_pMessageText.reset();
  m_pMessageText = TakePart<CGWText>(m_pMessage, &IGWMessage::get_MessageText, m_pSession);
  if (m_pMessageText == nullptr) return 0;
  if (!m_pMessageText->SetText(text)) return 0;
  m_strMessageText = text;
  return 1;
}

int CGWMessage::SetSubject(const std::string& text) {
  if (m_pSubjectText == nullptr) {
    m_pSubjectText = TakePart<CGWText>(m_pMessage, &IGWMessage::get_SubjectText, m_pSession);
    if (m_pSubjectText == nullptr) return 0;
  }
  // Carriage returns and line feeds are removed before writing, so "Re:\r\nHi" becomes "Re:Hi",
  // and m_strSubject holds the stripped text.
  const std::string subject = ReplaceText(ReplaceText(text, "\r", ""), "\n", "");
  if (!m_pSubjectText->SetText(subject)) return 0;
  m_strSubject = subject;
  return 1;
}

int CGWMessage::GetFolders() {
  m_pFolders.reset();
  m_pFolders = TakePart<CGWFolders>(m_pMessage, &IGWMessage::get_HoldingFolders, m_pSession);
  return m_pFolders != nullptr && m_pFolders->Attach(m_pSession) ? 1 : 0;
}

int CGWMessage::GetAddress44() {
  m_pSender.reset();
  m_pSender = TakePart<CGWAddress>(m_pMessage, &IGWMessage::get_Sender, m_pSession);
  return m_pSender != nullptr && m_pSender->Attach(m_pSession) ? 1 : 0;
}

// Returns the name of the first holding folder whose folder number is 2. A new CGWFolder per index
// means bindItem's already-bound shortcut never applies, and any failed item lookup ends the
// search with 0.
int CGWMessage::FindHoldingFolder(std::string& name) {
  if (!GetFolders()) return 0;
  const int count = m_pFolders->GetCount();
  for (int index = 1; index <= count; ++index) {
    CGWFolder folder;
    if (!m_pFolders->GetItem(index, &folder, platform::TRUE)) return 0;
    if (folder.GetFolderNumber() == 2) {
      name = folder.GetName();
      return 1;
    }
  }
  return 0;
}

int CGWMessage::Send(CGWMessage* sentItem) {
  if (m_pMessage == nullptr) return 0;
  IUnknown* sent = nullptr;
  if (FAILED(m_pMessage->Send(&sent))) {
    if (sent != nullptr) sent->Release();
    return 0;
  }
  // The sent item goes into sentItem only when that wrapper holds neither an interface nor a
  // source; otherwise its reference is released. Send still returns 1 when no sent item came back.
  if (sent != nullptr) {
    if (sentItem != nullptr && !sentItem->HasInterface() && sentItem->GetSource() == nullptr) {
      sentItem->takeSource(sent);
      if (sentItem->SetInterface(m_pSession, sent, platform::FALSE)) sentItem->ReadId();
    } else {
      sent->Release();
    }
  }
  return 1;
}

// ---- kinds --------------------------------------------------------------------

namespace {

// The kind a class selects, in the order CreateKindWrapper tests them; 0
// for the shared-folder notice and for a class that matches none.
int KindOfClass(const std::string& className) {
  // Matching is by substring and in this order, so a class that also contains the shared-folder
  // notice gets kind 0 even if it matches another class.
  if (className.find(GW_CLASS_SHARED_FOLDER_NOTIFY) != std::string::npos) return 0;
  if (className.find(GW_CLASS_MAIL) != std::string::npos) return GW_KIND_MAIL;
  if (className.find(GW_CLASS_APPOINTMENT) != std::string::npos) return GW_KIND_APPOINTMENT;
  if (className.find(GW_CLASS_NOTE) != std::string::npos) return GW_KIND_NOTE;
  if (className.find(GW_CLASS_TASK) != std::string::npos) return GW_KIND_TASK;
  if (className.find(GW_CLASS_PHONE) != std::string::npos) return GW_KIND_PHONE_MESSAGE;
  if (className.find(GW_CLASS_DOCUMENT_REFERENCE) != std::string::npos) return GW_KIND_DOCUMENT_REFERENCE;
  return 0;
}

// The kind of a new item's class, in CreateInFolder's order (a mail class
// gives none).
int KindOfNewItem(const std::string& className) {
  // The mail class is not tested here; CreateInFolder records kind 0 as mail without building a
  // wrapper.
  if (className.find(GW_CLASS_APPOINTMENT) != std::string::npos) return GW_KIND_APPOINTMENT;
  if (className.find(GW_CLASS_NOTE) != std::string::npos) return GW_KIND_NOTE;
  if (className.find(GW_CLASS_TASK) != std::string::npos) return GW_KIND_TASK;
  if (className.find(GW_CLASS_PHONE) != std::string::npos) return GW_KIND_PHONE_MESSAGE;
  if (className.find(GW_CLASS_DOCUMENT_REFERENCE) != std::string::npos) return GW_KIND_DOCUMENT_REFERENCE;
  return 0;
}

template <typename W>
int MakeWrapper(std::unique_ptr<W>& slot, CGWMessage* owner, CGWSession* session, int kind,
                const std::string& className, IUnknown* source, BOOL load, bool refreshTask) {
  // An existing wrapper in the slot is kept as it is. SetInterface gets the message's source with
  // release FALSE, and its result is not checked. Only a task is refreshed, and only when
  // refreshTask is set. The return value is 0 only when allocation fails.
  if (slot != nullptr) return 1;
  slot.reset(new (std::nothrow) W());
  if (slot == nullptr) return 0;
  slot->Connect(owner, session, kind, className);
  slot->SetInterface(session, source, platform::FALSE);
  if constexpr (std::is_same_v<W, CGWTask>) {
    if (refreshTask) slot->RefreshTask();
  }
  if (load) slot->Attach(session);
  return 1;
}

}  // namespace

int CGWMessage::makeKindWrapper(int kind, BOOL load, bool refreshTask) {
  // At most one kind wrapper: one of another kind goes.
  const bool held = (kind == GW_KIND_MAIL && m_pMail) || (kind == GW_KIND_APPOINTMENT && m_pAppointment) ||
                    (kind == GW_KIND_NOTE && m_pNote) || (kind == GW_KIND_TASK && m_pTask) ||
                    (kind == GW_KIND_PHONE_MESSAGE && m_pPhoneMessage) ||
                    (kind == GW_KIND_DOCUMENT_REFERENCE && m_pDocumentReference);
  if (held) {
    m_nKind = kind;
    return 1;
  }
  deleteKindWrappers();
  m_nKind = kind;
  // For an unknown kind all wrappers are already deleted and m_nKind takes that kind, yet 1 is
  // returned.
  switch (kind) {
    case GW_KIND_MAIL:
      return MakeWrapper(m_pMail, this, m_pSession, kind, m_strClassName, m_pSource, load, refreshTask);
    case GW_KIND_APPOINTMENT:
      return MakeWrapper(m_pAppointment, this, m_pSession, kind, m_strClassName, m_pSource, load, refreshTask);
    case GW_KIND_NOTE:
      return MakeWrapper(m_pNote, this, m_pSession, kind, m_strClassName, m_pSource, load, refreshTask);
    case GW_KIND_TASK:
      return MakeWrapper(m_pTask, this, m_pSession, kind, m_strClassName, m_pSource, load, refreshTask);
    case GW_KIND_PHONE_MESSAGE:
      return MakeWrapper(m_pPhoneMessage, this, m_pSession, kind, m_strClassName, m_pSource, load, refreshTask);
    case GW_KIND_DOCUMENT_REFERENCE:
      return MakeWrapper(m_pDocumentReference, this, m_pSession, kind, m_strClassName, m_pSource, load,
                         refreshTask);
    default:
      return 1;
  }
}

int CGWMessage::CreateKindWrapper(BOOL load) {
  if (m_pSession == nullptr) return 0;
  if (m_strClassName.empty()) ReadClassName();
  const int kind = KindOfClass(m_strClassName);
  // Kind 0 leaves any existing kind wrapper and m_nKind untouched.
  if (kind == 0) return 1;
  return makeKindWrapper(kind, load, true);
}

int CGWMessage::GetCustomNoteKind(CGWMessage* message) {
  if (message == nullptr) return 0;
  // This re-reads the other message's class name; CUSTOM_NOTE_NONE keeps that message's previous
  // custom note kind.
  const int kind = CustomNoteKindOfClass(message->ReadClassName());
  if (kind != CUSTOM_NOTE_NONE) message->m_nCustomNoteKind = kind;
  return message->m_nCustomNoteKind;
}

int CGWMessage::CreateInFolder(CGWSession* session, const std::string& from, CGWFolder* folder,
                               const std::string& className, int flag20, int priority, int boxType,
                               const std::function<void(const std::string&)>& made, const std::string& key,
                               bool asHeld) {
  if (session == nullptr || folder == nullptr) return 0;
  m_pSession = session;
  // The message collection is fetched afresh, and Add is expected to bind this message, which is
  // why m_pMessage is checked next.
  if (!folder->GetMessages() || folder->GetMessageCollection() == nullptr) return 0;
  if (!folder->GetMessageCollection()->Add(this, className, boxType, key, asHeld)) return 0;
  if (m_pMessage == nullptr) return 0;
  ReadId();
  // The callback gets the id before the class, sender text, flag and priority are set.
  if (made) made(m_strId);

  {
    VariantArg classArg = VariantArg::Text(className);
    // The upper-cased class is cached only when the put succeeds; otherwise the kind is taken from
    // the upper-cased argument.
    if (SUCCEEDED(m_pMessage->put_ClassName(classArg))) m_strClassName = platform::ToUpperText(className);
  }
  SetText18(from);
  // flag20 is written to the item's Flag19, and the results of these three setters are ignored.
  PutFlag(m_pMessage, &IGWMessage::put_Flag19, flag20, m_bFlag19);
  SetNumber30(priority);

  const int kind = KindOfNewItem(m_strClassName.empty() ? platform::ToUpperText(className) : m_strClassName);
  if (kind == 0) {
    m_nKind = GW_KIND_MAIL;
    return 1;
  }
  // A new kind wrapper is built without Attach and without the task refresh that CreateKindWrapper
  // requests.
  return makeKindWrapper(kind, platform::FALSE, false);
}
