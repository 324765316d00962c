#pragma once
// The groupware client's Object API: the interfaces of the emulated client
// (the library gwclient, see docs/postoffice.md), with their ids.
//
// Every interface derives from IUnknown, so its methods sit in the method
// table in declaration order from position 3 on (0 to 2 are QueryInterface,
// AddRef, Release). Positions that the system never calls are filled with
// `UnusedN` methods answering E_NOTIMPL, so that each later method keeps its
// position. The kind interfaces of messages extend the message interface, so
// a kind's own methods follow position 58.
//
// Conventions of every method:
// - Out interfaces come back as IUnknown* holding one reference for the
//   caller, who asks them (QueryInterface) for the interface named in the
//   comment and releases them. Null out pointers give E_POINTER.
// - Out BSTRs are new strings the caller frees; a null BSTR is an empty text.
// - VARIANT arguments are by value and borrowed for the call.
// - An object answers QueryInterface for the ids its client profile offers
//   (Object API version, build, client file date); the comment of each
//   interface says which id needs what. An object that is asked for an id
//   its profile lacks answers E_NOINTERFACE.
// - Failures are negative HRESULTs: E_INVALIDARG for bad arguments (a
//   malformed filter or formula, an index out of range gives DISP_E_BADINDEX),
//   E_ACCESSDENIED for a refused login or proxy, E_FAIL when the post office
//   cannot be read or written.
//
// Filter texts (all-messages Find, query expression) use the client's filter
// language:
//   expr    := term { OR term } ; term := factor { AND factor }
//   factor  := NOT factor | "(" expr ")" | kind | flag
//            | datefield op date | BOX_TYPE ("=" | "<>") box
//            | CLASS_NAME (Contains | DoesNotContain) "text"
//   kind    := MAIL | APPOINTMENT | TASK | NOTE | PHONE_MESSAGE | DOCREFERENCE
//   flag    := ACCEPTED | COMPLETED | READ | PRIVATE
//   datefield := MODIFY_DATE | CREATE_DATE | START_DATE | DUEEND_DATE
//   op      := "=" | "<>" | "<" | "<=" | ">" | ">="
//   date    := YYYY/MM/DD [ AT hh:mm:ss ]
//   box     := INCOMING | OUTGOING | PERSONAL | DRAFT
// Words are case-insensitive. In a quoted text a double quote is written \"
// and a backslash \\.
//
// Address-book formulas (entries Find):
//   "(" "<" field ">" MATCHES "\"value\"" { AND "<" field ">" MATCHES "\"value\"" } ")"
// with the same quoting. MATCHES compares whole texts without regard to case.
// The field "Display Name" is the entry's display name and "E-Mail Address"
// (also "Email Address", "Internet Address") its e-mail address; any other
// name is a field of the entry.

#include <cstdint>

#include "platform/com.h"

#define KV_GW_UNUSED(n) \
  virtual HRESULT Unused##n() { return E_NOTIMPL; }

namespace platform::gw {

// Box types (message position 6; BOX_TYPE words of the filter language).
constexpr int32_t BOX_INCOMING = 1;
constexpr int32_t BOX_OUTGOING = 2;
constexpr int32_t BOX_PERSONAL = 3;  // posted
constexpr int32_t BOX_DRAFT = 4;

// Folder types (folder position 16).
constexpr int32_t FOLDER_MAILBOX = 1;
constexpr int32_t FOLDER_ROOT = 2;
constexpr int32_t FOLDER_USER = 4;
constexpr int32_t FOLDER_CABINET = 5;
constexpr int32_t FOLDER_CALENDAR = 6;
constexpr int32_t FOLDER_WORK_IN_PROGRESS = 7;
constexpr int32_t FOLDER_TYPE_8 = 8;        // the account's "Checklist" folder
constexpr int32_t FOLDER_SENT_ITEMS = 12;
constexpr int32_t FOLDER_TYPE_13 = 13;      // the account's "Contacts" folder
constexpr int32_t FOLDER_TRASH = 30;

// Folder number (position 22) of a folder shared with the account by another user.
constexpr int32_t FOLDER_NUMBER_SHARED = 2;

// Address-book kinds (book position 6).
constexpr int32_t BOOK_FREQUENT = 0;
constexpr int32_t BOOK_SYSTEM = 1;
constexpr int32_t BOOK_PERSONAL = 2;

// Entry object types (address position 9).
constexpr int32_t OBJECT_PERSON = 1;
constexpr int32_t OBJECT_RESOURCE = 2;
constexpr int32_t OBJECT_ORGANISATION = 3;

// Recipient kinds (recipient position 16).
constexpr int32_t RECIPIENT_TO = 0;
constexpr int32_t RECIPIENT_CC = 1;
constexpr int32_t RECIPIENT_BC = 2;

// Token-command status (token position 3).
constexpr int16_t TOKEN_OK = 1;
constexpr int16_t TOKEN_FAILED = 0;

}  // namespace platform::gw

// ---------------------------------------------------------------------------
// The library's own entries.
//
// The positions marked "ours" below are entries of this library that the
// client's Object API does not have. Those that came after the first
// releases are counted by the library's version, which the session answers
// at position 9 (itself one of them):
//   1  the session's stop word (25), the message's Undelete (51), and the
//      version itself (9).
// A library of an earlier release has none of them and answers E_NOTIMPL at
// 9, as at every position it leaves unused: version 0. A caller asks the
// version before it calls such an entry: the method table of an earlier
// library ends before 25, and a call past its end lands on another function.
//
// KV_GW_LIBRARY_ENTRIES chooses the entries this header declares: this
// release's unless a build of the library as an earlier release was asks
// for fewer (the target gwclient_earlier, for the tests of a desktop whose
// registered library is of an earlier release).
#ifndef KV_GW_LIBRARY_ENTRIES
#define KV_GW_LIBRARY_ENTRIES 1
#endif
constexpr int32_t GW_LIBRARY_VERSION = KV_GW_LIBRARY_ENTRIES;

// ---------------------------------------------------------------------------
// Class ids and the session's ProgID.

// The session object: ProgID "VarnholtGroupwareSession".
constexpr char16_t GW_SESSION_PROGID[] = u"VarnholtGroupwareSession";
// {6C2E1F40-8A3B-4D52-9B71-2E5A0C9D1F36}
constexpr CLSID CLSID_GWSession = {0x6C2E1F40, 0x8A3B, 0x4D52, {0x9B, 0x71, 0x2E, 0x5A, 0x0C, 0x9D, 0x1F, 0x36}};
// {514D4088-5AED-11CF-A6B0-00608C85AA11} the token-command object
constexpr CLSID CLSID_GWTokenCommands = {0x514D4088, 0x5AED, 0x11CF, {0xA6, 0xB0, 0x00, 0x60, 0x8C, 0x85, 0xAA, 0x11}};

// ---------------------------------------------------------------------------
// Interface ids.

// Session
constexpr IID IID_GWSession = {0xFBFB4A00, 0x57F8, 0x11D0, {0x9D, 0xEB, 0x00, 0x80, 0x5F, 0x0E, 0x69, 0x4C}};
// Account. C6 and C7 always; C8 from build 2500 or API 4; E02630D1 from build
// 2515 or API 4.1; D87995FF from build 3007; D8799600 from API 5; 631436F6 never.
constexpr IID IID_GWAccountC6 = {0xF61EC4C6, 0xBD82, 0x11D0, {0xB3, 0x34, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWAccountC7 = {0xF61EC4C7, 0xBD82, 0x11D0, {0xB3, 0x34, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWAccountC8 = {0xF61EC4C8, 0xBD82, 0x11D0, {0xB3, 0x34, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWAccount2515 = {0xE02630D1, 0x9E54, 0x4C93, {0x9D, 0x4B, 0x25, 0x43, 0x9D, 0x2D, 0x0E, 0x5B}};
constexpr IID IID_GWAccount3007 = {0xD87995FF, 0x4331, 0x4816, {0xBB, 0x0F, 0xD7, 0x19, 0xA3, 0x01, 0xD1, 0x9C}};
constexpr IID IID_GWAccountApi5 = {0xD8799600, 0x4331, 0x4816, {0xBB, 0x0F, 0xD7, 0x19, 0xA3, 0x01, 0xD1, 0x9C}};
constexpr IID IID_GWAccountUnused = {0x631436F6, 0x3BF6, 0x4167, {0x98, 0x22, 0x79, 0x31, 0x6A, 0xF0, 0xAA, 0x54}};
// Folder: 4A70F280 always; 4A70F283 from API 4; 87176316 from API 4 with build
// 2520 or later, or build 2515 with gwcma1.dll dated 2004-06-03 or later; F797C9E9 from API 5.
constexpr IID IID_GWFolder = {0x4A70F280, 0xA98E, 0x11CF, {0x8C, 0x91, 0x00, 0x80, 0x5F, 0x6C, 0x4B, 0xEF}};
constexpr IID IID_GWFolder3 = {0x4A70F283, 0xA98E, 0x11CF, {0x8C, 0x91, 0x00, 0x80, 0x5F, 0x6C, 0x4B, 0xEF}};
constexpr IID IID_GWFolder2004 = {0x87176316, 0x4C2B, 0x46D1, {0x9E, 0xFB, 0xB4, 0x5F, 0x58, 0x3A, 0x67, 0xCB}};
constexpr IID IID_GWFolderApi5 = {0xF797C9E9, 0xFC91, 0x417D, {0xAF, 0xB3, 0x63, 0xA6, 0x5D, 0xC1, 0x01, 0xFE}};
constexpr IID IID_GWFolders = {0xC40BC220, 0xAE2D, 0x11CF, {0x8C, 0x91, 0x00, 0x80, 0x5F, 0x6C, 0x4B, 0xEF}};
// Messages of a folder: E2 from API 2; F1 from API 4; 0948BCF0 from API 5.
constexpr IID IID_GWMessagesE2 = {0x7D2267E2, 0xE158, 0x11CE, {0x87, 0xEB, 0x00, 0x80, 0x5F, 0xB4, 0xB2, 0xBE}};
constexpr IID IID_GWMessagesF1 = {0x7D2267F1, 0xE158, 0x11CE, {0x87, 0xEB, 0x00, 0x80, 0x5F, 0xB4, 0xB2, 0xBE}};
constexpr IID IID_GWMessagesApi5 = {0x0948BCF0, 0x2F97, 0x11D6, {0x9B, 0x2A, 0x00, 0x08, 0xC7, 0x73, 0xBA, 0xE4}};
constexpr IID IID_GWMessageList = {0x7D2266F0, 0xE158, 0x11CE, {0x87, 0xEB, 0x00, 0x80, 0x5F, 0xB4, 0xB2, 0xBE}};
constexpr IID IID_GWMessage = {0x481ED625, 0x4EFF, 0x11D1, {0x8D, 0x79, 0x00, 0x80, 0x5F, 0xC1, 0x28, 0xBA}};
constexpr IID IID_GWAppointment = {0xCC4C4F0A, 0xF4C0, 0x11D1, {0x8D, 0x8F, 0x00, 0x80, 0x5F, 0xC1, 0x00, 0xD4}};
constexpr IID IID_GWMail = {0x7D2267E6, 0xE158, 0x11CE, {0x87, 0xEB, 0x00, 0x80, 0x5F, 0xB4, 0xB2, 0xBE}};
constexpr IID IID_GWTask = {0x481ED629, 0x4EFF, 0x11D1, {0x8D, 0x79, 0x00, 0x80, 0x5F, 0xC1, 0x28, 0xBA}};
constexpr IID IID_GWNote = {0x481ED627, 0x4EFF, 0x11D1, {0x8D, 0x79, 0x00, 0x80, 0x5F, 0xC1, 0x28, 0xBA}};
constexpr IID IID_GWPhoneMessage = {0x481ED628, 0x4EFF, 0x11D1, {0x8D, 0x79, 0x00, 0x80, 0x5F, 0xC1, 0x28, 0xBA}};
constexpr IID IID_GWDocumentReference = {0xDD599EE0, 0x9C2E, 0x11CF, {0x8C, 0x91, 0x00, 0x80, 0x5F, 0x6C, 0x4B, 0xEF}};
// Text: F6 always; 4B383D40 from API 3.
constexpr IID IID_GWText = {0x7D2265F6, 0xE158, 0x11CE, {0x87, 0xEB, 0x00, 0x80, 0x5F, 0xB4, 0xB2, 0xBE}};
constexpr IID IID_GWText2 = {0x4B383D40, 0x411F, 0x11D2, {0xB4, 0xF5, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWRecipients = {0xBE821CA0, 0x1B52, 0x11CF, {0xA3, 0x4D, 0x00, 0x60, 0x8C, 0x79, 0xBC, 0x4B}};
constexpr IID IID_GWRecipient = {0x87A7E940, 0x19E4, 0x11CF, {0xA3, 0x4D, 0x00, 0x60, 0x8C, 0x79, 0xBC, 0x4B}};
constexpr IID IID_GWAddress = {0xB9C2AD00, 0x03DE, 0x11CF, {0xB0, 0x49, 0x00, 0x80, 0x5F, 0x88, 0xE6, 0x02}};
constexpr IID IID_GWAddresses = {0x1A597A60, 0x45E6, 0x11CF, {0x97, 0xF6, 0x00, 0x60, 0x8C, 0xE8, 0x2F, 0x4D}};
constexpr IID IID_GWAddressBooks = {0x366DD0AF, 0x4989, 0x11D1, {0x8B, 0x4A, 0x00, 0x80, 0x5F, 0xC1, 0x40, 0x33}};
constexpr IID IID_GWAddressBook = {0x366DD0AE, 0x4989, 0x11D1, {0x8B, 0x4A, 0x00, 0x80, 0x5F, 0xC1, 0x40, 0x33}};
// Entries: C0 always; 5DBDB882 from API 4.
constexpr IID IID_GWAddressBookEntries = {0x1C199FC0, 0x03E1, 0x11CF, {0xB0, 0x49, 0x00, 0x80, 0x5F, 0x88, 0xE6, 0x02}};
constexpr IID IID_GWAddressBookEntries2 = {0x5DBDB882, 0x7ED3, 0x454B, {0xAF, 0x9F, 0xD5, 0xFA, 0x3A, 0x70, 0x2F, 0xC1}};
// Entry: 52302500 always (and the Address id); E31BE010 from API 2; 423CAFA8 from API 7.
constexpr IID IID_GWAddressBookEntry = {0x52302500, 0x0D52, 0x11CF, {0xB0, 0x49, 0x00, 0x80, 0x5F, 0x88, 0xE6, 0x02}};
constexpr IID IID_GWAddressBookEntry2 = {0xE31BE010, 0xC893, 0x11D0, {0xB3, 0x43, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWAddressBookEntry7 = {0x423CAFA8, 0x6C01, 0x11D6, {0x9B, 0x64, 0x00, 0x08, 0xC7, 0x73, 0xBA, 0xE4}};
constexpr IID IID_GWFieldDefinitions = {0xF33835A3, 0x2030, 0x11CF, {0x97, 0x2B, 0x00, 0x60, 0x8C, 0x85, 0xE0, 0xF4}};
constexpr IID IID_GWFieldDefinition = {0x67242E73, 0xC0AF, 0x11D0, {0xB3, 0x37, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWFields = {0x8D4791C0, 0x03DC, 0x11CF, {0xB0, 0x49, 0x00, 0x80, 0x5F, 0x88, 0xE6, 0x02}};
constexpr IID IID_GWField = {0x67242E70, 0xC0AF, 0x11D0, {0xB3, 0x37, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWAllMessages = {0x7D2265F2, 0xE158, 0x11CE, {0x87, 0xEB, 0x00, 0x80, 0x5F, 0xB4, 0xB2, 0xBE}};
constexpr IID IID_GWQuery = {0x14599540, 0xFF78, 0x11D0, {0xB3, 0x84, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWLocations = {0xA77D4020, 0x6099, 0x11CF, {0xAF, 0xA5, 0x00, 0x60, 0x8C, 0x79, 0xBC, 0x42}};
constexpr IID IID_GWTrash = {0x7D2265FA, 0xE158, 0x11CE, {0x87, 0xEB, 0x00, 0x80, 0x5F, 0xB4, 0xB2, 0xBE}};
constexpr IID IID_GWTrashEntries = {0xB6540B00, 0xF4DD, 0x11D1, {0xB4, 0x9F, 0x00, 0x80, 0x5F, 0x36, 0xA3, 0x75}};
constexpr IID IID_GWTrashEntry = {0x7D2265FC, 0xE158, 0x11CE, {0x87, 0xEB, 0x00, 0x80, 0x5F, 0xB4, 0xB2, 0xBE}};
// A contents table (rows of a list's, an account's or a book's contents).
constexpr IID IID_GWContentsTable = {0x3E9A5C21, 0x7B64, 0x4F0D, {0xA2, 0x8E, 0x51, 0xC4, 0x0B, 0x9D, 0x36, 0x7A}};
constexpr IID IID_GWTokenCommands = {0x85DE0780, 0x7D75, 0x11CF, {0x86, 0xB0, 0x00, 0x80, 0x5F, 0x9C, 0xB9, 0x9C}};

// ---------------------------------------------------------------------------
// Session (IID_GWSession).
class IGWSession : public IUnknown {
 public:
  KV_GW_UNUSED(3) KV_GW_UNUSED(4) KV_GW_UNUSED(5) KV_GW_UNUSED(6)
  virtual HRESULT get_ApiMajorVersion(int32_t* major) = 0;   // 7
  virtual HRESULT get_ApiMinorVersion(int32_t* minor) = 0;   // 8
#if KV_GW_LIBRARY_ENTRIES >= 1
  // 9 (ours): the library's version (GW_LIBRARY_VERSION), which says which
  // of its own entries it has.
  virtual HRESULT get_LibraryVersion(int32_t* version) = 0;
#else
  KV_GW_UNUSED(9)
#endif
  KV_GW_UNUSED(10) KV_GW_UNUSED(11) KV_GW_UNUSED(12)
  // 13: log in. userId, commandLine, password: VT_BSTR (VT_EMPTY reads as "");
  // promptMode: VT_I2 (or VT_I4); reserved: ignored. An empty user id with
  // prompt mode 1 attaches to the user logged in to the running client;
  // otherwise the password (or the credentials given at 24) must match.
  // Out: the account (ask for an account id).
  virtual HRESULT Login(VARIANT userId, VARIANT commandLine, VARIANT password, VARIANT promptMode,
                        VARIANT reserved, IUnknown** account) = 0;
  // 14: another user's account (by user id or display name, VT_BSTR), when
  // its owner granted the logged-in user proxy access; recorded in the proxy
  // history. E_ACCESSDENIED when not granted, E_UNEXPECTED before a login.
  virtual HRESULT OpenProxyAccount(VARIANT name, IUnknown** account) = 0;
  KV_GW_UNUSED(15) KV_GW_UNUSED(16)
  // 17: the proxy history of the logged-in user, newest first (ask for IID_GWAddresses).
  virtual HRESULT get_ProxyHistory(IUnknown** addresses) = 0;
  // 18: log in beside a running client; as 13 with the user id as a plain BSTR.
  virtual HRESULT MultiLogin(BSTR userId, VARIANT commandLine, VARIANT password, VARIANT promptMode,
                             VARIANT reserved, IUnknown** account) = 0;
  KV_GW_UNUSED(19) KV_GW_UNUSED(20) KV_GW_UNUSED(21) KV_GW_UNUSED(22) KV_GW_UNUSED(23)
  // 24: credentials for the next login of that user: the user's 64-character key.
  virtual HRESULT SetCredentials(BSTR userId, BSTR key) = 0;
#if KV_GW_LIBRARY_ENTRIES >= 1
  // 25 (ours, library version 1): a word of the caller's that the session's
  // waits watch (a synchronization's stop flag): a write that waits for
  // another program's write lock on the post office (its busy time) gives
  // up as soon as the word is non-zero, and fails as a refused write does
  // ("database is locked"); with the word zero it waits as long as ever.
  // Null: the waits watch nothing. The word must stay readable until the
  // session has been given another one (or null) or released; it is read
  // whole, atomically, on the thread that waits.
  virtual HRESULT SetStopWord(const uint32_t* word) = 0;
#endif

 protected:
  ~IGWSession() = default;
};

// Account (IID_GWAccountC6 ... IID_GWAccountApi5; one method table for all).
class IGWAccount : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  virtual HRESULT get_AddressBooks(IUnknown** books) = 0;        // 4  IID_GWAddressBooks
  virtual HRESULT get_Folders(IUnknown** folders) = 0;           // 5  IID_GWFolders (top level)
  virtual HRESULT get_AllMessages(IUnknown** all) = 0;           // 6  IID_GWAllMessages
  KV_GW_UNUSED(7)
  virtual HRESULT get_CabinetFolder(IUnknown** folder) = 0;      // 8
  virtual HRESULT get_CalendarFolder(IUnknown** folder) = 0;     // 9
  virtual HRESULT get_Proxied(VARIANT_BOOL* proxied) = 0;        // 10 opened as a proxy
  virtual HRESULT get_PostOfficePath(BSTR* path) = 0;            // 11 Windows path of the post office
  virtual HRESULT get_TcpIpAddress(BSTR* address) = 0;           // 12
  virtual HRESULT get_TcpIpPort(uint32_t* port) = 0;             // 13
  KV_GW_UNUSED(14) KV_GW_UNUSED(15) KV_GW_UNUSED(16) KV_GW_UNUSED(17)
  virtual HRESULT get_MailboxFolder(IUnknown** folder) = 0;      // 18
  KV_GW_UNUSED(19)
  virtual HRESULT get_Owner(IUnknown** address) = 0;             // 20 IID_GWAddress
  KV_GW_UNUSED(21)
  virtual HRESULT get_AccountTextA(BSTR* text) = 0;              // 22 the owner's display name
  KV_GW_UNUSED(23) KV_GW_UNUSED(24)
  virtual HRESULT get_RootFolder(IUnknown** folder) = 0;         // 25
  KV_GW_UNUSED(26)
  virtual HRESULT get_AccountTextB(BSTR* text) = 0;              // 27 "<user id>.<post office name>"
  virtual HRESULT get_AccountNumber(int32_t* number) = 0;        // 28 the user's number
  virtual HRESULT get_Trash(IUnknown** trash) = 0;               // 29 IID_GWTrash
  virtual HRESULT get_WorkInProgressFolder(IUnknown** folder) = 0;  // 30
  KV_GW_UNUSED(31) KV_GW_UNUSED(32)
  virtual HRESULT CreateQuery(IUnknown** query) = 0;             // 33 IID_GWQuery
  KV_GW_UNUSED(34)
  // 35: an item of the account by id (also one in the trash). E_INVALIDARG when unknown.
  virtual HRESULT GetMessage(BSTR id, IUnknown** message) = 0;
  virtual HRESULT Refresh() = 0;                                 // 36
  // 37: the account's writes from here on gather into one update (one
  // write transaction of the post office, see PostOffice::BeginWriteBatch);
  // E_UNEXPECTED while an update is open.
  virtual HRESULT BeginUpdate() = 0;
  // 38: ends the update: S_OK when every write of it is stored (or none was
  // open), E_FAIL when none is.
  virtual HRESULT CommitUpdate() = 0;
  KV_GW_UNUSED(39) KV_GW_UNUSED(40)
  virtual HRESULT get_FolderType8(IUnknown** folder) = 0;        // 41
  KV_GW_UNUSED(42) KV_GW_UNUSED(43) KV_GW_UNUSED(44) KV_GW_UNUSED(45) KV_GW_UNUSED(46)
  KV_GW_UNUSED(47) KV_GW_UNUSED(48) KV_GW_UNUSED(49) KV_GW_UNUSED(50) KV_GW_UNUSED(51)
  KV_GW_UNUSED(52) KV_GW_UNUSED(53) KV_GW_UNUSED(54)
  virtual HRESULT get_FolderType13(IUnknown** folder) = 0;       // 55
  KV_GW_UNUSED(56) KV_GW_UNUSED(57) KV_GW_UNUSED(58) KV_GW_UNUSED(59) KV_GW_UNUSED(60)
  KV_GW_UNUSED(61) KV_GW_UNUSED(62) KV_GW_UNUSED(63) KV_GW_UNUSED(64) KV_GW_UNUSED(65)
  virtual HRESULT put_ExtendedOption(VARIANT_BOOL value) = 0;    // 66

 protected:
  ~IGWAccount() = default;
};

// Folder (IID_GWFolder and its newer ids; one method table).
class IGWFolder : public IUnknown {
 public:
  KV_GW_UNUSED(3) KV_GW_UNUSED(4)
  virtual HRESULT Refresh() = 0;                                 // 5
  KV_GW_UNUSED(6) KV_GW_UNUSED(7) KV_GW_UNUSED(8) KV_GW_UNUSED(9)
  virtual HRESULT get_FolderId(BSTR* id) = 0;                    // 10
  KV_GW_UNUSED(11)
  virtual HRESULT get_Subfolders(IUnknown** folders) = 0;        // 12 IID_GWFolders
  virtual HRESULT get_Messages(IUnknown** messages) = 0;         // 13 IID_GWMessages*
  virtual HRESULT get_Name(BSTR* name) = 0;                      // 14
  KV_GW_UNUSED(15)
  virtual HRESULT get_FolderType(int32_t* type) = 0;             // 16
  KV_GW_UNUSED(17) KV_GW_UNUSED(18)
  virtual HRESULT get_Parent(IUnknown** folder) = 0;             // 19 E_FAIL for the root folder
  KV_GW_UNUSED(20) KV_GW_UNUSED(21)
  virtual HRESULT get_FolderNumber(int32_t* number) = 0;         // 22
  virtual HRESULT get_FolderFlag(VARIANT_BOOL* flag) = 0;        // 23

 protected:
  ~IGWFolder() = default;
};

// Folder collection (IID_GWFolders).
class IGWFolders : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  // 4: by VT_I4 1-based index, or by VT_BSTR folder id (searched in the
  // whole folder tree of the account).
  virtual HRESULT Item(VARIANT indexOrId, IUnknown** folder) = 0;
  // 5: by name (VT_BSTR, without regard to case) among this collection's folders.
  virtual HRESULT FindByName(VARIANT name, IUnknown** folder) = 0;
  KV_GW_UNUSED(6)
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 7

 protected:
  ~IGWFolders() = default;
};

// Messages of a folder (IID_GWMessagesE2/F1/Api5). Items in the trash are not counted.
class IGWMessages : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 4
  KV_GW_UNUSED(5) KV_GW_UNUSED(6)
  // 7: a new item in this folder: class name (VT_BSTR), box type (VT_I4),
  // and VT_NULL, or (ours) a VT_BSTR key that the insert making the item
  // stores with it (get_MadeKey; at most 1024 characters).
  virtual HRESULT Add(VARIANT className, VARIANT boxType, VARIANT key, IUnknown** message) = 0;
  KV_GW_UNUSED(8)
  virtual HRESULT ItemById(VARIANT id, IUnknown** message) = 0;  // 9 VT_BSTR id, in this folder

 protected:
  ~IGWMessages() = default;
};

// A result list of a search (IID_GWMessageList).
class IGWMessageList : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 4
  // 5: the list's contents table (IID_GWContentsTable): row n is item n.
  virtual HRESULT get_ContentsTable(IUnknown** table) = 0;
  KV_GW_UNUSED(6) KV_GW_UNUSED(7) KV_GW_UNUSED(8)
  virtual HRESULT Item(VARIANT index, IUnknown** message) = 0;   // 9 VT_I4, 1-based

 protected:
  ~IGWMessageList() = default;
};

// An item of any kind (IID_GWMessage). Every put and call that changes the
// item sets its modify date to the current time (put_CarriedChange, which
// changes nothing of it, excepted).
class IGWMessage : public IUnknown {
 public:
  KV_GW_UNUSED(3) KV_GW_UNUSED(4)
  virtual HRESULT get_MessageText(IUnknown** text) = 0;          // 5  IID_GWText (the body)
  virtual HRESULT get_BoxType(int32_t* boxType) = 0;             // 6
  virtual HRESULT get_ClassName(BSTR* className) = 0;            // 7
  virtual HRESULT put_ClassName(VARIANT className) = 0;          // 8  VT_BSTR
  KV_GW_UNUSED(9) KV_GW_UNUSED(10)
  virtual HRESULT get_Created(DATE* created) = 0;                // 11
  virtual HRESULT get_Flag12(VARIANT_BOOL* flag) = 0;            // 12 retracted by its sender
  KV_GW_UNUSED(13)
  virtual HRESULT get_HoldingFolders(IUnknown** folders) = 0;    // 14 IID_GWFolders
  KV_GW_UNUSED(15) KV_GW_UNUSED(16)
  virtual HRESULT get_FromText(BSTR* from) = 0;                  // 17
  virtual HRESULT put_FromText(BSTR from) = 0;                   // 18
  virtual HRESULT get_Flag19(VARIANT_BOOL* flag) = 0;            // 19 hidden
  virtual HRESULT put_Flag19(VARIANT_BOOL flag) = 0;             // 20
  virtual HRESULT get_MessageId(BSTR* id) = 0;                   // 21
  virtual HRESULT get_Number22(int32_t* value) = 0;              // 22
  virtual HRESULT put_Number22(int32_t value) = 0;               // 23
  virtual HRESULT get_Number24(int32_t* value) = 0;              // 24
  virtual HRESULT put_Number24(int32_t value) = 0;               // 25
  virtual HRESULT get_Flag26(VARIANT_BOOL* flag) = 0;            // 26
  virtual HRESULT put_Flag26(VARIANT_BOOL flag) = 0;             // 27
  KV_GW_UNUSED(28)
  virtual HRESULT get_Priority(int32_t* priority) = 0;           // 29 1 low, 2 standard, 3 high
  virtual HRESULT put_Priority(int32_t priority) = 0;            // 30
  virtual HRESULT get_Opened(VARIANT_BOOL* opened) = 0;          // 31 read (READ in filters)
  virtual HRESULT put_Opened(VARIANT_BOOL opened) = 0;           // 32
  virtual HRESULT get_Recipients(IUnknown** recipients) = 0;     // 33 IID_GWRecipients
  KV_GW_UNUSED(34)
  virtual HRESULT get_Number35(int32_t* value) = 0;              // 35
  virtual HRESULT put_Number35(int32_t value) = 0;               // 36
  KV_GW_UNUSED(37)
  virtual HRESULT get_Number38(int32_t* value) = 0;              // 38
  virtual HRESULT put_Number38(int32_t value) = 0;               // 39
  KV_GW_UNUSED(40)
  virtual HRESULT get_Flag41(VARIANT_BOOL* flag) = 0;            // 41
  KV_GW_UNUSED(42)
  virtual HRESULT get_Flag43(VARIANT_BOOL* flag) = 0;            // 43
  virtual HRESULT get_Sender(IUnknown** address) = 0;            // 44 IID_GWAddress
  virtual HRESULT get_SubjectText(IUnknown** text) = 0;          // 45 IID_GWText
  // 46/47 (ours): the key the item was made with (Add's third argument; ""
  // for none); the put replaces it (at most 1024 characters) and, as every
  // put, dates the item.
  virtual HRESULT get_MadeKey(BSTR* key) = 0;                    // 46
  virtual HRESULT put_MadeKey(BSTR key) = 0;                     // 47
  // 48/49 (ours): a program's note of the change it carried into the item
  // ("" for none); the put replaces it (at most 1024 characters) and, unlike
  // every other put, leaves the item's modify date alone: the note says how
  // the item came to be as it is, and changes nothing of it.
  virtual HRESULT get_CarriedChange(BSTR* note) = 0;             // 48
  virtual HRESULT put_CarriedChange(BSTR note) = 0;              // 49
  virtual HRESULT Delete() = 0;                                  // 50 moves the item to the trash
#if KV_GW_LIBRARY_ENTRIES >= 1
  // 51 (ours, library version 1): takes the item out of its owner's trash,
  // back into the folder it was deleted from, and dates it; E_INVALIDARG for
  // an item not in the trash.
  virtual HRESULT Undelete() = 0;
#else
  KV_GW_UNUSED(51)
#endif
  virtual HRESULT Refresh() = 0;                                 // 52
  KV_GW_UNUSED(53)
  virtual HRESULT Retract() = 0;                                 // 54 withdraws delivered copies of a sent item
  // 55: sends a draft to its recipients: the item becomes the sent item
  // (box type OUTGOING, in Sent Items); recipients that are users of the post
  // office get an incoming copy in their Mailbox. Out: the sent item.
  // E_INVALIDARG without recipients or for an item that is not a draft.
  virtual HRESULT Send(IUnknown** sentItem) = 0;
  virtual HRESULT get_Modified(DATE* modified) = 0;              // 56
  virtual HRESULT get_Private(VARIANT_BOOL* flag) = 0;           // 57 private (PRIVATE in filters)
  virtual HRESULT put_Private(VARIANT_BOOL flag) = 0;            // 58

 protected:
  ~IGWMessage() = default;
};

// Appointment (IID_GWAppointment).
class IGWAppointment : public IGWMessage {
 public:
  KV_GW_UNUSED(59) KV_GW_UNUSED(60)
  virtual HRESULT get_Accepted(VARIANT_BOOL* accepted) = 0;      // 61
  virtual HRESULT get_Flag62(VARIANT_BOOL* flag) = 0;            // 62
  KV_GW_UNUSED(63) KV_GW_UNUSED(64)
  virtual HRESULT get_Flag65(VARIANT_BOOL* flag) = 0;            // 65
  virtual HRESULT get_Date66(DATE* date) = 0;                    // 66 delivered date
  KV_GW_UNUSED(67)
  virtual HRESULT get_EndDate(DATE* end) = 0;                    // 68 (DUEEND_DATE)
  virtual HRESULT put_EndDate(DATE end) = 0;                     // 69
  virtual HRESULT get_Flag70(VARIANT_BOOL* flag) = 0;            // 70
  virtual HRESULT put_Flag70(VARIANT_BOOL flag) = 0;             // 71
  KV_GW_UNUSED(72)
  virtual HRESULT get_Place(BSTR* place) = 0;                    // 73
  virtual HRESULT put_Place(BSTR place) = 0;                     // 74
  virtual HRESULT get_StartDate(DATE* start) = 0;                // 75 (START_DATE)
  virtual HRESULT put_StartDate(DATE start) = 0;                 // 76
  virtual HRESULT Accept(VARIANT comment, VARIANT_BOOL allInstances) = 0;   // 77
  virtual HRESULT Decline(VARIANT comment, VARIANT_BOOL allInstances) = 0;  // 78
  KV_GW_UNUSED(79) KV_GW_UNUSED(80) KV_GW_UNUSED(81) KV_GW_UNUSED(82) KV_GW_UNUSED(83)
  KV_GW_UNUSED(84) KV_GW_UNUSED(85)
  // 86/87: the alarm lead: a date whose hours and minutes are the time before
  // the start (0.0 no alarm).
  virtual HRESULT get_AlarmTime(DATE* alarm) = 0;                // 86
  virtual HRESULT put_AlarmTime(DATE alarm) = 0;                 // 87
  KV_GW_UNUSED(88) KV_GW_UNUSED(89) KV_GW_UNUSED(90) KV_GW_UNUSED(91)
  virtual HRESULT get_ShowAs(int32_t* showAs) = 0;               // 92 0..3
  virtual HRESULT put_ShowAs(int32_t showAs) = 0;                // 93

 protected:
  ~IGWAppointment() = default;
};

// Task (IID_GWTask).
class IGWTask : public IGWMessage {
 public:
  KV_GW_UNUSED(59) KV_GW_UNUSED(60)
  virtual HRESULT get_Accepted(VARIANT_BOOL* accepted) = 0;      // 61
  virtual HRESULT get_TaskDate(DATE* date) = 0;                  // 62 third date
  virtual HRESULT put_TaskDate(DATE date) = 0;                   // 63
  virtual HRESULT get_Flag64(VARIANT_BOOL* flag) = 0;            // 64
  KV_GW_UNUSED(65)
  virtual HRESULT get_Completed(VARIANT_BOOL* completed) = 0;    // 66 (COMPLETED)
  virtual HRESULT put_Completed(VARIANT_BOOL completed) = 0;     // 67
  virtual HRESULT get_Flag68(VARIANT_BOOL* flag) = 0;            // 68
  virtual HRESULT get_DueDate(DATE* due) = 0;                    // 69 second date (DUEEND_DATE); 0.0 none
  virtual HRESULT put_DueDate(DATE due) = 0;                     // 70
  KV_GW_UNUSED(71) KV_GW_UNUSED(72)
  virtual HRESULT get_Flag73(VARIANT_BOOL* flag) = 0;            // 73
  virtual HRESULT put_Flag73(VARIANT_BOOL flag) = 0;             // 74
  KV_GW_UNUSED(75)
  virtual HRESULT get_StartDate(DATE* start) = 0;                // 76 first date (START_DATE)
  virtual HRESULT put_StartDate(DATE start) = 0;                 // 77
  virtual HRESULT get_PriorityText(BSTR* text) = 0;              // 78 e.g. "A1"
  virtual HRESULT put_PriorityText(BSTR text) = 0;               // 79
  virtual HRESULT get_PriorityNumber(int32_t* number) = 0;       // 80
  virtual HRESULT put_PriorityNumber(int32_t number) = 0;        // 81
  virtual HRESULT Accept(VARIANT comment, VARIANT_BOOL allInstances) = 0;   // 82
  virtual HRESULT Decline(VARIANT comment, VARIANT_BOOL allInstances) = 0;  // 83

 protected:
  ~IGWTask() = default;
};

// Note (IID_GWNote).
class IGWNote : public IGWMessage {
 public:
  KV_GW_UNUSED(59) KV_GW_UNUSED(60)
  virtual HRESULT get_Accepted(VARIANT_BOOL* accepted) = 0;      // 61
  virtual HRESULT get_Flag62(VARIANT_BOOL* flag) = 0;            // 62
  KV_GW_UNUSED(63) KV_GW_UNUSED(64) KV_GW_UNUSED(65)
  virtual HRESULT get_Flag66(VARIANT_BOOL* flag) = 0;            // 66
  KV_GW_UNUSED(67) KV_GW_UNUSED(68)
  virtual HRESULT get_Flag69(VARIANT_BOOL* flag) = 0;            // 69
  virtual HRESULT put_Flag69(VARIANT_BOOL flag) = 0;             // 70
  KV_GW_UNUSED(71)
  virtual HRESULT get_NoteDate(DATE* date) = 0;                  // 72 (START_DATE)
  virtual HRESULT put_NoteDate(DATE date) = 0;                   // 73
  virtual HRESULT Accept(VARIANT comment, VARIANT_BOOL allInstances) = 0;   // 74
  virtual HRESULT Decline(VARIANT comment, VARIANT_BOOL allInstances) = 0;  // 75

 protected:
  ~IGWNote() = default;
};

// Mail, phone message and document reference add nothing to the message.
class IGWMail : public IGWMessage {
 protected:
  ~IGWMail() = default;
};
class IGWPhoneMessage : public IGWMessage {
 protected:
  ~IGWPhoneMessage() = default;
};
class IGWDocumentReference : public IGWMessage {
 protected:
  ~IGWDocumentReference() = default;
};

// A text of an item: its subject or its body (IID_GWText, IID_GWText2).
class IGWText : public IUnknown {
 public:
  KV_GW_UNUSED(3) KV_GW_UNUSED(4)
  virtual HRESULT get_Text(BSTR* text) = 0;                      // 5
  virtual HRESULT put_Text(BSTR text) = 0;                       // 6

 protected:
  ~IGWText() = default;
};

// Recipients of an item (IID_GWRecipients).
class IGWRecipients : public IUnknown {
 public:
  // 3: address (VT_BSTR), address type (VT_BSTR), kind (VT_I4).
  virtual HRESULT Add(VARIANT address, VARIANT addressType, VARIANT kind, IUnknown** recipient) = 0;
  // 4: by display name; a user of the post office with that name or user id
  // gets that user's address.
  virtual HRESULT AddByName(BSTR name, VARIANT kind, IUnknown** recipient) = 0;
  virtual HRESULT Item(int32_t index, IUnknown** recipient) = 0; // 5 1-based
  KV_GW_UNUSED(6) KV_GW_UNUSED(7)
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 8

 protected:
  ~IGWRecipients() = default;
};

// One recipient (IID_GWRecipient).
class IGWRecipient : public IUnknown {
 public:
  KV_GW_UNUSED(3) KV_GW_UNUSED(4) KV_GW_UNUSED(5) KV_GW_UNUSED(6)
  virtual HRESULT get_DisplayName(BSTR* name) = 0;               // 7
  KV_GW_UNUSED(8)
  virtual HRESULT get_Address(BSTR* address) = 0;                // 9
  virtual HRESULT put_Address(BSTR address) = 0;                 // 10
  virtual HRESULT get_AddressType(BSTR* type) = 0;               // 11
  virtual HRESULT put_AddressType(BSTR type) = 0;                // 12
  KV_GW_UNUSED(13)
  virtual HRESULT get_Number14(int32_t* status) = 0;             // 14 1 delivered to a user here, else 0
  KV_GW_UNUSED(15)
  virtual HRESULT get_Kind(int32_t* kind) = 0;                   // 16 RECIPIENT_*

 protected:
  ~IGWRecipient() = default;
};

// An address (IID_GWAddress): an account owner, a proxy-history entry, a
// sender, a search result. Plain addresses refuse the puts (E_ACCESSDENIED).
class IGWAddress : public IUnknown {
 public:
  virtual HRESULT get_DisplayName(BSTR* name) = 0;               // 3
  virtual HRESULT put_DisplayName(BSTR name) = 0;                // 4
  virtual HRESULT get_EmailAddress(BSTR* address) = 0;           // 5
  virtual HRESULT put_EmailAddress(BSTR address) = 0;            // 6
  KV_GW_UNUSED(7) KV_GW_UNUSED(8)
  virtual HRESULT get_ObjectType(int32_t* type) = 0;             // 9 OBJECT_*

 protected:
  ~IGWAddress() = default;
};

// Address collection (IID_GWAddresses).
class IGWAddresses : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  virtual HRESULT Item(VARIANT index, IUnknown** address) = 0;   // 4 VT_I4 1-based
  KV_GW_UNUSED(5) KV_GW_UNUSED(6) KV_GW_UNUSED(7)
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 8

 protected:
  ~IGWAddresses() = default;
};

// Address books of the account (IID_GWAddressBooks): the system book first.
class IGWAddressBooks : public IUnknown {
 public:
  virtual HRESULT Item(VARIANT indexOrName, IUnknown** book) = 0;  // 3 VT_I4 1-based or VT_BSTR name
  virtual HRESULT Add(BSTR name, IUnknown** book) = 0;           // 4 a personal book; E_INVALIDARG for a name in use
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 5

 protected:
  ~IGWAddressBooks() = default;
};

// One address book (IID_GWAddressBook).
class IGWAddressBook : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  virtual HRESULT get_Name(BSTR* name) = 0;                      // 4
  KV_GW_UNUSED(5)
  virtual HRESULT get_Kind(int32_t* kind) = 0;                   // 6 BOOK_*
  virtual HRESULT get_State(int32_t* state) = 0;                 // 7 1 read-only for this user, else 0
  virtual HRESULT get_Entries(IUnknown** entries) = 0;           // 8 IID_GWAddressBookEntries
  virtual HRESULT get_FieldDefinitions(IUnknown** defs) = 0;     // 9 IID_GWFieldDefinitions
  KV_GW_UNUSED(10) KV_GW_UNUSED(11) KV_GW_UNUSED(12) KV_GW_UNUSED(13) KV_GW_UNUSED(14)
  KV_GW_UNUSED(15)
  virtual HRESULT Refresh() = 0;                                 // 16

 protected:
  ~IGWAddressBook() = default;
};

// Entries of a book (IID_GWAddressBookEntries, IID_GWAddressBookEntries2).
// Objects read the post office on every call, so counts are always current.
class IGWAddressBookEntries : public IUnknown {
 public:
  virtual HRESULT Item(VARIANT index, IUnknown** entry) = 0;     // 3 VT_I4 1-based
  // 4: display name, e-mail address, address type (VT_BSTR), object type (VT_I4).
  virtual HRESULT Add(VARIANT displayName, VARIANT emailAddress, VARIANT addressType, VARIANT objectType,
                      IUnknown** entry) = 0;
  // 5: the entries matching an address-book formula (IID_GWAddresses; each
  // item also answers the entry ids). E_INVALIDARG for a malformed formula,
  // E_FAIL when the search fails.
  virtual HRESULT Find(BSTR formula, IUnknown** addresses) = 0;
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 6
  // 7: the book's contents table (IID_GWContentsTable): row n is entry n.
  virtual HRESULT get_ContentsTable(IUnknown** table) = 0;

 protected:
  ~IGWAddressBookEntries() = default;
};

// One entry (IID_GWAddressBookEntry and its newer ids; also IID_GWAddress).
// The revision counts the changes: an entry made by Add has revision 2; each
// successful put of its name or address, each field added, each field value
// put and each value cleared adds 1.
class IGWAddressBookEntry : public IGWAddress {
 public:
  KV_GW_UNUSED(10)
  virtual HRESULT get_AddressBookName(BSTR* name) = 0;           // 11
  KV_GW_UNUSED(12)
  virtual HRESULT Delete() = 0;                                  // 13
  virtual HRESULT get_Fields(IUnknown** fields) = 0;             // 14 IID_GWFields
  KV_GW_UNUSED(15)
  virtual HRESULT Refresh() = 0;                                 // 16
  KV_GW_UNUSED(17)
  virtual HRESULT get_Revision(int32_t* revision) = 0;           // 18

 protected:
  ~IGWAddressBookEntry() = default;
};

// Field definitions of a book (IID_GWFieldDefinitions).
class IGWFieldDefinitions : public IUnknown {
 public:
  // 3: declares a field; E_INVALIDARG when the name is empty or declared already.
  virtual HRESULT Add(BSTR name, int32_t type, IUnknown** definition) = 0;
  // 4: by VT_BSTR name or VT_I4 1-based index, and VT_I4 type (0 = any type).
  virtual HRESULT Item(VARIANT nameOrIndex, VARIANT type, IUnknown** definition) = 0;
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 5

 protected:
  ~IGWFieldDefinitions() = default;
};

// One field definition (IID_GWFieldDefinition).
class IGWFieldDefinition : public IUnknown {
 public:
  virtual HRESULT get_Name(BSTR* name) = 0;                      // 3
  virtual HRESULT get_Type(int32_t* type) = 0;                   // 4 1 text

 protected:
  ~IGWFieldDefinition() = default;
};

// Fields of an entry (IID_GWFields).
class IGWFields : public IUnknown {
 public:
  // 3: by VT_BSTR name and VT_I4 type (0 = any type); E_INVALIDARG when the entry has no such field.
  virtual HRESULT Item(VARIANT name, VARIANT type, IUnknown** field) = 0;
  // 4: adds a field with its value (VT_BSTR, VT_EMPTY or VT_NULL for none).
  virtual HRESULT Add(BSTR name, int32_t type, VARIANT value, IUnknown** field) = 0;
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 5

 protected:
  ~IGWFields() = default;
};

// One field (IID_GWField).
class IGWField : public IUnknown {
 public:
  virtual HRESULT get_Name(BSTR* name) = 0;                      // 3
  // 4: the value; the caller sets value->vt to the wanted type (VT_BSTR) and
  // gets a new BSTR there, or VT_NULL when the field holds no value.
  virtual HRESULT get_Value(VARIANT* value) = 0;
  virtual HRESULT put_Value(VARIANT value) = 0;                  // 5 VT_BSTR
  KV_GW_UNUSED(6) KV_GW_UNUSED(7)
  // 8: clears the value; E_ACCESSDENIED for a field the post office marks required.
  virtual HRESULT ClearValue() = 0;

 protected:
  ~IGWField() = default;
};

// Every item of the account (IID_GWAllMessages).
class IGWAllMessages : public IUnknown {
 public:
  // 3: the account's contents table (IID_GWContentsTable): every item of
  // the account, in the trash and outside it.
  virtual HRESULT get_ContentsTable(IUnknown** table) = 0;
  KV_GW_UNUSED(4) KV_GW_UNUSED(5) KV_GW_UNUSED(6)
  // 7: the items (outside the trash) that match a filter (VT_BSTR), newest
  // modified first. E_INVALIDARG for a malformed filter, E_FAIL when the
  // search fails.
  virtual HRESULT Find(VARIANT filter, IUnknown** list) = 0;

 protected:
  ~IGWAllMessages() = default;
};

// An asynchronous search (IID_GWQuery): put the expression, add locations,
// Start; Poll, then read the completed flag and the results until complete.
class IGWQuery : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  // A search that failed is never completed: Poll, get_Completed (with
  // VARIANT_FALSE) and get_Results answer E_FAIL until the next Start.
  virtual HRESULT Start() = 0;                                   // 4 E_INVALIDARG for a malformed expression
  virtual HRESULT Poll() = 0;                                    // 5 takes over a finished search
  virtual HRESULT get_Completed(VARIANT_BOOL* completed) = 0;    // 6 as of the last Poll
  virtual HRESULT put_Expression(BSTR expression) = 0;           // 7 E_INVALIDARG for a malformed one
  virtual HRESULT get_Expression(BSTR* expression) = 0;          // 8
  virtual HRESULT get_Locations(IUnknown** locations) = 0;       // 9 IID_GWLocations
  virtual HRESULT get_Results(IUnknown** list) = 0;              // 10 IID_GWMessageList (empty until complete)

 protected:
  ~IGWQuery() = default;
};

// The places a query searches (IID_GWLocations): accounts (their whole
// mailbox) and folders (the folder alone). No place means the whole account.
class IGWLocations : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  virtual HRESULT Add(VARIANT place) = 0;                        // 4 VT_UNKNOWN or VT_DISPATCH account or folder
  virtual HRESULT Remove(int32_t index) = 0;                     // 5 1-based; DISP_E_BADINDEX
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 6

 protected:
  ~IGWLocations() = default;
};

// The deleted-items container (IID_GWTrash).
class IGWTrash : public IUnknown {
 public:
  KV_GW_UNUSED(3) KV_GW_UNUSED(4) KV_GW_UNUSED(5)
  virtual HRESULT get_Entries(IUnknown** entries) = 0;           // 6 IID_GWTrashEntries
  KV_GW_UNUSED(7)
  virtual HRESULT Refresh() = 0;                                 // 8

 protected:
  ~IGWTrash() = default;
};

// Entries of the trash (IID_GWTrashEntries).
class IGWTrashEntries : public IUnknown {
 public:
  KV_GW_UNUSED(3)
  virtual HRESULT get_Count(int32_t* count) = 0;                 // 4
  KV_GW_UNUSED(5) KV_GW_UNUSED(6) KV_GW_UNUSED(7) KV_GW_UNUSED(8)
  // 9: the entry of a deleted item by its id (VT_BSTR); E_INVALIDARG when not in the trash.
  virtual HRESULT Find(VARIANT id, IUnknown** entry) = 0;

 protected:
  ~IGWTrashEntries() = default;
};

// One entry of the trash (IID_GWTrashEntry).
class IGWTrashEntry : public IUnknown {
 public:
  virtual HRESULT get_MessageId(BSTR* id) = 0;                   // 3

 protected:
  ~IGWTrashEntry() = default;
};

// A contents table (IID_GWContentsTable): the rows of a list's, an account's
// or a book's contents with the columns asked for, read from the post office
// in one go when a row is first asked for (the columns are named first), and
// kept: a later change shows in a table made afterwards.
// Columns of item tables: "Id" (VT_BSTR), "Modified" (VT_DATE), "Deleted"
// (VT_BOOL, in the trash), "Hidden" (VT_BOOL, message position 19), "Class
// Name" (VT_BSTR); their row objects are messages (IID_GWMessage and the
// kind's id). Columns of entry tables: "Display Name", "E-Mail Address"
// (also "Email Address", "Internet Address"), "Object Type" (VT_I4),
// "Revision" (VT_I4), "Address Book Name" (VT_BSTR), and any other name a
// field of the entry (VT_BSTR;
// VT_NULL for a field without a value, VT_EMPTY for an entry without the
// field); their row objects are entries.
class IGWContentsTable : public IUnknown {
 public:
  // 3: adds a column by name; out its 1-based number. E_INVALIDARG for a
  // name an item table does not know; a column added after the rows were
  // read makes the next access read them again.
  virtual HRESULT AddColumn(BSTR name, int32_t* column) = 0;
  // 4: the number of rows (reads them when they are not read yet); E_FAIL
  // when the post office cannot be read.
  virtual HRESULT get_RowCount(int32_t* count) = 0;
  // 5: a cell by 1-based row and column; DISP_E_BADINDEX out of range.
  virtual HRESULT Cell(int32_t row, int32_t column, VARIANT* value) = 0;
  // 6: the row's object (a message or an entry); DISP_E_BADINDEX out of range.
  virtual HRESULT RowObject(int32_t row, IUnknown** object) = 0;

 protected:
  ~IGWContentsTable() = default;
};

// The token-command object (CLSID_GWTokenCommands, IID_GWTokenCommands):
// commands answered by the running client: "EnvVersionDate()",
// "EnvVersionName()", "EnvPrefPostOfficePath()". Without a running client,
// and for an unknown command, the status is TOKEN_FAILED.
class IGWTokenCommands : public IUnknown {
 public:
  virtual HRESULT Execute(BSTR command, BSTR* result, int16_t* status) = 0;  // 3

 protected:
  ~IGWTokenCommands() = default;
};

#undef KV_GW_UNUSED
