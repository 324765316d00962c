/*
 * Wraps the per-kind groupware item interfaces for appointments, tasks, notes, mail, phone
 * messages and document references, and mirrors their properties in cached fields. A wrapper gets
 * its interface from SetInterface and its owner from Connect. Attach then reads each property once
 * from the interface into its cache. Readers refresh a single cache. Setters write to the
 * interface first and update the cache, and any derived display text, only when the write
 * succeeds. The anonymous helpers carry this read-then-cache and write-then-cache pattern, so most
 * members are one call with a member-function pointer.
 */
#include "groupware/gw_message_kinds.h"

#include "deskfoundation/date_format.h"
#include "groupware/gw_session.h"
#include "platform/gwapi.h"
#include "wrapper_support.h"

using gwsupport::ShowWrapperError;
using gwsupport::VariantArg;
using platform::BOOL;
using platform::COleDateTime;

namespace {

// The display text of a date, as the wrappers keep it beside the value.
std::string DateText(const COleDateTime& date) { return FormatDate(date, 0); }
// Unlike DateText, this form keeps the time; appointment start and end use it, while task and note
// dates use DateText.
std::string DateTimeText(const COleDateTime& date) { return FormatDateTime(date, 0, 0); }

// With no interface the cached value is returned untouched. The getter's HRESULT is not checked,
// so a failed read stores FlagOf of the VARIANT_FALSE preset instead of keeping the old cache.
template <typename I, typename Getter>
int ReadFlag(I* kind, Getter getter, int& cache) {
  if (kind == nullptr) return cache;
  VARIANT_BOOL value = VARIANT_FALSE;
  (kind->*getter)(&value);
  cache = gwsupport::FlagOf(value);
  return cache;
}

// kind is not tested for null, so callers check it first. The out value is preset from the cache
// and the cache is replaced only on success, so a failed read keeps the previous date.
template <typename I, typename Getter>
void ReadDate(I* kind, Getter getter, COleDateTime& cache) {
  DATE value = cache.GetAsDATE();
  if (SUCCEEDED((kind->*getter)(&value))) cache = COleDateTime(value);
}

// The interface is written first and the cache is updated only when the put succeeds, so a failed
// write leaves the cached date as it was; returns 1 on success, 0 with no interface or on failure.
template <typename I, typename Putter>
int PutDate(I* kind, Putter putter, const COleDateTime& date, COleDateTime& cache) {
  if (kind == nullptr || FAILED((kind->*putter)(date.GetAsDATE()))) return 0;
  cache = date;
  return 1;
}

// Any nonzero value counts as set: passing 5 sends VariantFlag(5) and caches 1.
template <typename I, typename Putter>
int PutFlag(I* kind, Putter putter, int value, int& cache) {
  if (kind == nullptr || FAILED((kind->*putter)(gwsupport::VariantFlag(value)))) return 0;
  cache = value != 0 ? 1 : 0;
  return 1;
}

template <typename I, typename Putter>
int PutNumber(I* kind, Putter putter, int value, int& cache) {
  if (kind == nullptr || FAILED((kind->*putter)(value))) return 0;
  cache = value;
  return 1;
}

// The text becomes a BstrArg only after the null check; the cache takes the caller's string, not a
// read-back from the item.
template <typename I, typename Putter>
int PutText(I* kind, Putter putter, const std::string& text, std::string& cache) {
  if (kind == nullptr) return 0;
  gwsupport::BstrArg value(text);
  if (FAILED((kind->*putter)(value))) return 0;
  cache = text;
  return 1;
}

// Accept and decline: the comment as a text VARIANT, the flag as VARIANT_BOOL.
template <typename I, typename Call>
int Respond(I* kind, Call call, const std::string& comment, int flag) {
  // No cache is touched here; the Accept callers re-read the accepted flag afterwards.
  if (kind == nullptr) return 0;
  VariantArg text = VariantArg::Text(comment);
  return SUCCEEDED((kind->*call)(text, gwsupport::VariantFlag(flag))) ? 1 : 0;
}

// A date cut to its day.
COleDateTime Midnight(const COleDateTime& date) {
  // An invalid or null date passes through unchanged, since its fields cannot be rebuilt; a valid
  // date at 14:35 becomes 00:00 on the same day.
  if (date.GetStatus() != COleDateTime::valid) return date;
  return COleDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), 0, 0, 0);
}

}  // namespace

// ---- the shared part ----------------------------------------------------------

template <typename TInterface>
CGWKindWrapper<TInterface>::CGWKindWrapper(const IID& iid) : m_iidKind(iid) {}

template <typename TInterface>
CGWKindWrapper<TInterface>::~CGWKindWrapper() {
  ReleaseKind();
}

template <typename TInterface>
int CGWKindWrapper<TInterface>::SetInterface(CGWSession* session, IUnknown* source, BOOL release) {
  // A null session keeps the one already set, so a rebind can pass null.
  if (session != nullptr) m_pSession = session;
  return gwsupport::BindInterface(m_pKind, m_iidKind, source, release);
}

template <typename TInterface>
void CGWKindWrapper<TInterface>::Connect(CGWMessage* owner, CGWSession* session, int kind,
                                         const std::string& className) {
  // Only records the links and reads nothing from the interface; the note wrapper's Attach uses
  // the owner stored here.
  m_pOwner = owner;
  m_pSession = session;
  m_nKind = kind;
  m_strClassName = className;
}

template <typename TInterface>
void CGWKindWrapper<TInterface>::ReleaseKind() {
  gwsupport::ReleaseIfAlive(m_pKind);
}

// The member definitions live in this file, so these explicit instantiations are what other files
// link against; a new kind needs its own line here.
template class CGWKindWrapper<IGWAppointment>;
template class CGWKindWrapper<IGWTask>;
template class CGWKindWrapper<IGWNote>;
template class CGWKindWrapper<IGWMail>;
template class CGWKindWrapper<IGWPhoneMessage>;
template class CGWKindWrapper<IGWDocumentReference>;

// ---- CGWAppointment -----------------------------------------------------------

CGWAppointment::CGWAppointment() : CGWKindWrapper(IID_GWAppointment) {}
CGWAppointment::~CGWAppointment() = default;

int CGWAppointment::readAccepted() { return ReadFlag(m_pKind, &IGWAppointment::get_Accepted, m_bAccepted); }

// Reports a missing session or interface through ShowWrapperError and returns 0 before storing
// anything.
int CGWAppointment::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application object");
    return 0;
  }
  if (m_pKind == nullptr) {
    ShowWrapperError("Error: Invalid Appointment interface");
    return 0;
  }
  m_pSession = session;
  // The property reads ignore failure and keep their cached values, except the accepted flag,
  // which ReadFlag overwrites.
  readAccepted();
  ReadText73();
  ReadDate(m_pKind, &IGWAppointment::get_Date66, m_dtDate66);
  ReadDate(m_pKind, &IGWAppointment::get_StartDate, m_dtStart);
  ReadDate(m_pKind, &IGWAppointment::get_EndDate, m_dtEnd);
  // Preset from the cache so a failed get leaves ShowAs unchanged.
  int32_t showAs = m_nShowAs;
  if (SUCCEEDED(m_pKind->get_ShowAs(&showAs))) m_nShowAs = showAs;
  // The display texts are built only after both dates are read, so they match the cached values.
  m_strStartText = DateTimeText(m_dtStart);
  m_strEndText = DateTimeText(m_dtEnd);
  return 1;
}

int CGWAppointment::ReadFlag62() { return ReadFlag(m_pKind, &IGWAppointment::get_Flag62, m_bFlag62); }
int CGWAppointment::ReadFlag65() { return ReadFlag(m_pKind, &IGWAppointment::get_Flag65, m_bFlag65); }
int CGWAppointment::ReadFlag70() { return ReadFlag(m_pKind, &IGWAppointment::get_Flag70, m_bFlag70); }

// With no interface the cached place is returned as is; get_Place's result is not checked before
// TakeText.
const std::string& CGWAppointment::ReadText73() {
  if (m_pKind != nullptr) {
    BSTR text = nullptr;
    m_pKind->get_Place(&text);
    gwsupport::TakeText(text, m_strPlace);
  }
  return m_strPlace;
}

// Returns 1 whenever an interface exists, even if the alarm read failed and the cache kept its old
// value.
int CGWAppointment::ReadDate86() {
  if (m_pKind == nullptr) return 0;
  ReadDate(m_pKind, &IGWAppointment::get_AlarmTime, m_dtAlarm);
  return 1;
}

// The start text is rebuilt only after a successful write; SetDate69 does the same for the end.
int CGWAppointment::SetDate76(const COleDateTime& start) {
  if (!PutDate(m_pKind, &IGWAppointment::put_StartDate, start, m_dtStart)) return 0;
  m_strStartText = DateTimeText(m_dtStart);
  return 1;
}

int CGWAppointment::SetDate69(const COleDateTime& end) {
  if (!PutDate(m_pKind, &IGWAppointment::put_EndDate, end, m_dtEnd)) return 0;
  m_strEndText = DateTimeText(m_dtEnd);
  return 1;
}

int CGWAppointment::SetText74(const std::string& place) {
  return PutText(m_pKind, &IGWAppointment::put_Place, place, m_strPlace);
}
// Writes through put_Flag70 and caches into m_bFlag70, the pair that ReadFlag70 reads.
int CGWAppointment::SetFlag71(int flag) { return PutFlag(m_pKind, &IGWAppointment::put_Flag70, flag, m_bFlag70); }
int CGWAppointment::SetNumber93(int showAs) {
  return PutNumber(m_pKind, &IGWAppointment::put_ShowAs, showAs, m_nShowAs);
}
int CGWAppointment::SetDate87(const COleDateTime& alarm) {
  return PutDate(m_pKind, &IGWAppointment::put_AlarmTime, alarm, m_dtAlarm);
}

// The accepted flag is re-read whether or not Accept succeeded, so the cache follows the item; the
// Decline wrapper below does not refresh it.
int CGWAppointment::SetTextFlag77(const std::string& comment, int flag) {
  const int result = Respond(m_pKind, &IGWAppointment::Accept, comment, flag);
  readAccepted();
  return result;
}

int CGWAppointment::SetTextFlag78(const std::string& comment, int flag) {
  return Respond(m_pKind, &IGWAppointment::Decline, comment, flag);
}

// ---- CGWTask ------------------------------------------------------------------

CGWTask::CGWTask() : CGWKindWrapper(IID_GWTask) {}
CGWTask::~CGWTask() = default;

int CGWTask::readAccepted() { return ReadFlag(m_pKind, &IGWTask::get_Accepted, m_bAccepted); }

// Returns 1 only when an interface exists and Refresh succeeds; no cached field is re-read.
int CGWTask::RefreshTask() { return m_pKind != nullptr && SUCCEEDED(m_pKind->Refresh()) ? 1 : 0; }

// Unlike the appointment wrapper, a missing interface fails without any error report.
int CGWTask::Attach(CGWSession* session) {
  if (m_pKind == nullptr) return 0;
  m_pSession = session;
  ReadDate(m_pKind, &IGWTask::get_DueDate, m_dtSecond);
  ReadDate(m_pKind, &IGWTask::get_StartDate, m_dtFirst);
  ReadDate(m_pKind, &IGWTask::get_TaskDate, m_dtThird);
  BSTR text = nullptr;
  m_pKind->get_PriorityText(&text);
  gwsupport::TakeText(text, m_strPriorityText);
  int32_t number = m_nPriorityNumber;
  if (SUCCEEDED(m_pKind->get_PriorityNumber(&number))) m_nPriorityNumber = number;
  // Dates are read first and then cut to their day, so valid cached task dates hold 00:00; only
  // the third gets a display text, built after the cut.
  m_dtSecond = Midnight(m_dtSecond);
  m_dtFirst = Midnight(m_dtFirst);
  m_dtThird = Midnight(m_dtThird);
  m_strThirdText = DateText(m_dtThird);
  readAccepted();
  ReadFlag(m_pKind, &IGWTask::get_Completed, m_bCompleted);
  ReadFlag(m_pKind, &IGWTask::get_Flag68, m_bFlag68);
  return 1;
}

int CGWTask::ReadFlag64() { return ReadFlag(m_pKind, &IGWTask::get_Flag64, m_bFlag64); }
int CGWTask::ReadFlag73() { return ReadFlag(m_pKind, &IGWTask::get_Flag73, m_bFlag73); }

int CGWTask::SetDate70(const COleDateTime& date) { return PutDate(m_pKind, &IGWTask::put_DueDate, date, m_dtSecond); }
int CGWTask::SetDate77(const COleDateTime& date) {
  return PutDate(m_pKind, &IGWTask::put_StartDate, date, m_dtFirst);
}
// Only this date keeps a display text, so only this setter rebuilds one.
int CGWTask::SetDate63(const COleDateTime& date) {
  if (!PutDate(m_pKind, &IGWTask::put_TaskDate, date, m_dtThird)) return 0;
  m_strThirdText = DateText(m_dtThird);
  return 1;
}
int CGWTask::SetText79(const std::string& priorityText) {
  return PutText(m_pKind, &IGWTask::put_PriorityText, priorityText, m_strPriorityText);
}
int CGWTask::SetNumber81(int priorityNumber) {
  return PutNumber(m_pKind, &IGWTask::put_PriorityNumber, priorityNumber, m_nPriorityNumber);
}
int CGWTask::SetFlag67(int completed) { return PutFlag(m_pKind, &IGWTask::put_Completed, completed, m_bCompleted); }
// Writes put_Flag73 and caches m_bFlag73, the pair that ReadFlag73 uses.
int CGWTask::SetFlag74(int flag) { return PutFlag(m_pKind, &IGWTask::put_Flag73, flag, m_bFlag73); }

int CGWTask::SetTextFlag82(const std::string& comment, int flag) {
  const int result = Respond(m_pKind, &IGWTask::Accept, comment, flag);
  readAccepted();
  return result;
}

int CGWTask::SetTextFlag83(const std::string& comment, int flag) {
  return Respond(m_pKind, &IGWTask::Decline, comment, flag);
}

// ---- CGWNote ------------------------------------------------------------------

CGWNote::CGWNote() : CGWKindWrapper(IID_GWNote) {}
CGWNote::~CGWNote() = default;

int CGWNote::readAccepted() { return ReadFlag(m_pKind, &IGWNote::get_Accepted, m_bAccepted); }

// Needs both a session and an interface and fails silently otherwise.
int CGWNote::Attach(CGWSession* session) {
  if (session == nullptr || m_pKind == nullptr) return 0;
  m_pSession = session;
  ReadDate(m_pKind, &IGWNote::get_NoteDate, m_dtNote);
  m_strNoteText = DateText(m_dtNote);
  readAccepted();
  ReadFlag(m_pKind, &IGWNote::get_Flag66, m_bFlag66);
  // Called with the owner stored by Connect; any result is not kept here.
  CGWMessage::GetCustomNoteKind(m_pOwner);
  return 1;
}

int CGWNote::ReadFlag62() { return ReadFlag(m_pKind, &IGWNote::get_Flag62, m_bFlag62); }
int CGWNote::ReadFlag69() { return ReadFlag(m_pKind, &IGWNote::get_Flag69, m_bFlag69); }

int CGWNote::SetDate73(const COleDateTime& date) {
  if (!PutDate(m_pKind, &IGWNote::put_NoteDate, date, m_dtNote)) return 0;
  m_strNoteText = DateText(m_dtNote);
  return 1;
}
int CGWNote::SetFlag70(int flag) { return PutFlag(m_pKind, &IGWNote::put_Flag69, flag, m_bFlag69); }

// Accepts with the comment and flag, then re-reads the accepted flag whether or not Accept
// succeeded.
int CGWNote::SetText74(const std::string& comment, int flag) {
  const int result = Respond(m_pKind, &IGWNote::Accept, comment, flag);
  readAccepted();
  return result;
}

int CGWNote::SetTextFlag75(const std::string& comment, int flag) {
  return Respond(m_pKind, &IGWNote::Decline, comment, flag);
}

// ---- mail, phone message, document reference ----------------------------------

CGWMail::CGWMail() : CGWKindWrapper(IID_GWMail) {}
CGWMail::~CGWMail() = default;

// The mail, phone message and document reference wrappers cache no properties; Attach only checks
// its inputs and stores the session. Mail reports a missing session but fails silently on a
// missing interface.
int CGWMail::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application object");
    return 0;
  }
  if (m_pKind == nullptr) return 0;
  m_pSession = session;
  return 1;
}

CGWPhoneMessage::CGWPhoneMessage() : CGWKindWrapper(IID_GWPhoneMessage) {}
CGWPhoneMessage::~CGWPhoneMessage() = default;

// Fails silently on either missing input.
int CGWPhoneMessage::Attach(CGWSession* session) {
  if (session == nullptr || m_pKind == nullptr) return 0;
  m_pSession = session;
  return 1;
}

CGWDocumentReference::CGWDocumentReference() : CGWKindWrapper(IID_GWDocumentReference) {}
CGWDocumentReference::~CGWDocumentReference() = default;

// Reports each missing input through ShowWrapperError.
int CGWDocumentReference::Attach(CGWSession* session) {
  if (session == nullptr) {
    ShowWrapperError("Error: Invalid application interface");
    return 0;
  }
  if (m_pKind == nullptr) {
    ShowWrapperError("Error: Invalid DocumentReference Interface");
    return 0;
  }
  m_pSession = session;
  return 1;
}
