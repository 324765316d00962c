/*
 * Drives the client object layer end to end against a post office the fixture installs. Each test
 * installs a client profile, logs a user in, and walks from the account to folders, message lists,
 * items, address books and contents tables through COM-style calls, checking each HRESULT and what
 * each object answers. Writes made through m_po stand for another connection, so the tests pin
 * down when an object reads its row, when a walk's snapshot ends and when a change becomes
 * visible. The helpers at the top wrap the IUnknown** out-parameter calls and ask for the wanted
 * interface; a first test checks that every method sits at the slot the callers use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "gw_fixture.h"
#include "platform/com.h"
#include "platform/datetime.h"

namespace platform::gw::testing {
namespace {

// Gets a sub-object through a method taking IUnknown**, asked for iid.
template <class I, class F>
void Get(F call, const IID& iid, Ref<I>& out) {
  // ASSERT_* in this void helper returns from the helper, not from the test, so after a failure
  // the test goes on; callers that go on to use the object check out.p for null.
  Ref<IUnknown> raw;
  ASSERT_EQ(call(raw.unk()), S_OK);
  ASSERT_TRUE(Ask(raw.p, iid, out));
}

// Adds an item of a class to a message list in a box, asked for iid.
template <class I>
void AddItem(IGWMessages* messages, const char* className, int32_t box, const IID& iid, Ref<I>& out) {
  // Only cls holds a string, so only it is cleared; the empty third argument is the item's key,
  // whose VT_NULL form is tested on its own.
  VARIANT cls = Text(className), boxValue = Long(box), none = Empty();
  Get([&](IUnknown** o) { return messages->Add(cls, boxValue, none, o); }, iid, out);
  VariantClear(&cls);
}

// The entries of the account's book of that name.
void OpenBookEntries(IGWAccount* account, const char* name, Ref<IGWAddressBookEntries>& entries) {
  // Looks the book up by name among the account's books, then takes its entries; a failing step
  // ends the helper through its ASSERT.
  Ref<IGWAddressBooks> books;
  Get([&](IUnknown** o) { return account->get_AddressBooks(o); }, IID_GWAddressBooks, books);
  VARIANT bookName = Text(name);
  Ref<IGWAddressBook> book;
  Get([&](IUnknown** o) { return books->Item(bookName, o); }, IID_GWAddressBook, book);
  VariantClear(&bookName);
  Get([&](IUnknown** o) { return book->get_Entries(o); }, IID_GWAddressBookEntries, entries);
}

// The slot of a virtual method in its interface's method table, read from
// the method pointer as the C++ ABI of this platform encodes it.
template <class M>
size_t Slot(M method) {
  // Under the Itanium C++ ABI a pointer to a member function is two words, the pointer and a
  // this-adjustment. For a virtual method on x86 the pointer holds 1 plus the byte offset in the
  // vtable; on ARM the offset is stored as is and the virtual mark moves into the adjustment.
  struct Encoded {
    uintptr_t pointer;
    ptrdiff_t adjust;
  };
  // Fails to compile where a method pointer is not two words, as the layout read below then does
  // not apply.
  static_assert(sizeof(M) == sizeof(Encoded));
  Encoded encoded;
  std::memcpy(&encoded, &method, sizeof encoded);
#if defined(__aarch64__) || defined(__arm__)
  return encoded.pointer / sizeof(void*);
#else
  // Example on x86-64: slot 7 is stored as 1 + 7 × 8 = 57, and (57 − 1) / 8 gives 7 back. Only
  // virtual methods give a meaningful slot.
  return (encoded.pointer - 1) / sizeof(void*);
#endif
}

// The callers reach every method by its position in the method table, so
// each one the wrappers call must sit exactly there.
TEST(ObjectApi, EveryMethodSitsAtItsPosition) {
  struct Case {
    const char* name;
    size_t slot;
    size_t position;
  };
// Positions are zero-based vtable slots; the lowest listed is 3, after IUnknown's three methods.
// #I "::" #method names the case in a failure message.
#define KV_AT(I, method, position) Case{#I "::" #method, Slot(&I::method), position}
  const Case cases[] = {
      KV_AT(IGWSession, get_ApiMajorVersion, 7), KV_AT(IGWSession, get_ApiMinorVersion, 8),
      KV_AT(IGWSession, get_LibraryVersion, 9),
      KV_AT(IGWSession, Login, 13), KV_AT(IGWSession, OpenProxyAccount, 14),
      KV_AT(IGWSession, get_ProxyHistory, 17), KV_AT(IGWSession, MultiLogin, 18),
      KV_AT(IGWSession, SetCredentials, 24), KV_AT(IGWSession, SetStopWord, 25),
      KV_AT(IGWAccount, get_AddressBooks, 4), KV_AT(IGWAccount, get_Folders, 5),
      KV_AT(IGWAccount, get_AllMessages, 6), KV_AT(IGWAccount, get_CabinetFolder, 8),
      KV_AT(IGWAccount, get_CalendarFolder, 9), KV_AT(IGWAccount, get_MailboxFolder, 18),
      KV_AT(IGWAccount, get_Owner, 20), KV_AT(IGWAccount, get_AccountTextA, 22),
      KV_AT(IGWAccount, get_RootFolder, 25), KV_AT(IGWAccount, get_AccountTextB, 27),
      KV_AT(IGWAccount, get_AccountNumber, 28), KV_AT(IGWAccount, get_Trash, 29),
      KV_AT(IGWAccount, get_WorkInProgressFolder, 30), KV_AT(IGWAccount, CreateQuery, 33),
      KV_AT(IGWAccount, GetMessage, 35), KV_AT(IGWAccount, Refresh, 36),
      KV_AT(IGWAccount, BeginUpdate, 37), KV_AT(IGWAccount, CommitUpdate, 38),
      KV_AT(IGWAccount, get_FolderType8, 41), KV_AT(IGWAccount, get_FolderType13, 55),
      KV_AT(IGWAccount, put_ExtendedOption, 66),
      KV_AT(IGWQuery, Start, 4), KV_AT(IGWQuery, Poll, 5), KV_AT(IGWQuery, get_Completed, 6),
      KV_AT(IGWQuery, put_Expression, 7), KV_AT(IGWQuery, get_Expression, 8),
      KV_AT(IGWQuery, get_Locations, 9), KV_AT(IGWQuery, get_Results, 10),
      KV_AT(IGWLocations, Add, 4), KV_AT(IGWLocations, Remove, 5), KV_AT(IGWLocations, get_Count, 6),
      KV_AT(IGWAllMessages, get_ContentsTable, 3), KV_AT(IGWAllMessages, Find, 7),
      KV_AT(IGWFolder, Refresh, 5), KV_AT(IGWFolder, get_FolderId, 10), KV_AT(IGWFolder, get_Subfolders, 12),
      KV_AT(IGWFolder, get_Messages, 13), KV_AT(IGWFolder, get_Name, 14), KV_AT(IGWFolder, get_FolderType, 16),
      KV_AT(IGWFolder, get_Parent, 19), KV_AT(IGWFolder, get_FolderNumber, 22),
      KV_AT(IGWFolder, get_FolderFlag, 23),
      KV_AT(IGWFolders, Item, 4), KV_AT(IGWFolders, FindByName, 5), KV_AT(IGWFolders, get_Count, 7),
      KV_AT(IGWMessages, get_Count, 4), KV_AT(IGWMessages, Add, 7), KV_AT(IGWMessages, ItemById, 9),
      KV_AT(IGWMessageList, get_Count, 4), KV_AT(IGWMessageList, get_ContentsTable, 5),
      KV_AT(IGWMessageList, Item, 9),
      KV_AT(IGWMessage, get_MessageText, 5), KV_AT(IGWMessage, get_BoxType, 6),
      KV_AT(IGWMessage, get_ClassName, 7), KV_AT(IGWMessage, put_ClassName, 8),
      KV_AT(IGWMessage, get_Created, 11), KV_AT(IGWMessage, get_Flag12, 12),
      KV_AT(IGWMessage, get_HoldingFolders, 14), KV_AT(IGWMessage, get_FromText, 17),
      KV_AT(IGWMessage, put_FromText, 18), KV_AT(IGWMessage, get_Flag19, 19), KV_AT(IGWMessage, put_Flag19, 20),
      KV_AT(IGWMessage, get_MessageId, 21), KV_AT(IGWMessage, get_Number22, 22),
      KV_AT(IGWMessage, put_Number22, 23), KV_AT(IGWMessage, get_Number24, 24),
      KV_AT(IGWMessage, put_Number24, 25), KV_AT(IGWMessage, get_Flag26, 26), KV_AT(IGWMessage, put_Flag26, 27),
      KV_AT(IGWMessage, get_Priority, 29), KV_AT(IGWMessage, put_Priority, 30),
      KV_AT(IGWMessage, get_Opened, 31), KV_AT(IGWMessage, put_Opened, 32),
      KV_AT(IGWMessage, get_Recipients, 33), KV_AT(IGWMessage, get_Number35, 35),
      KV_AT(IGWMessage, put_Number35, 36), KV_AT(IGWMessage, get_Number38, 38),
      KV_AT(IGWMessage, put_Number38, 39), KV_AT(IGWMessage, get_Flag41, 41), KV_AT(IGWMessage, get_Flag43, 43),
      KV_AT(IGWMessage, get_Sender, 44), KV_AT(IGWMessage, get_SubjectText, 45),
      KV_AT(IGWMessage, get_MadeKey, 46), KV_AT(IGWMessage, put_MadeKey, 47),
      KV_AT(IGWMessage, get_CarriedChange, 48), KV_AT(IGWMessage, put_CarriedChange, 49), KV_AT(IGWMessage, Delete, 50),
      KV_AT(IGWMessage, Undelete, 51),      KV_AT(IGWMessage, Refresh, 52), KV_AT(IGWMessage, Retract, 54), KV_AT(IGWMessage, Send, 55),
      KV_AT(IGWMessage, get_Modified, 56), KV_AT(IGWMessage, get_Private, 57),
      KV_AT(IGWMessage, put_Private, 58),
      KV_AT(IGWAppointment, get_Accepted, 61), KV_AT(IGWAppointment, get_Flag62, 62),
      KV_AT(IGWAppointment, get_Flag65, 65), KV_AT(IGWAppointment, get_Date66, 66),
      KV_AT(IGWAppointment, get_EndDate, 68), KV_AT(IGWAppointment, put_EndDate, 69),
      KV_AT(IGWAppointment, get_Flag70, 70), KV_AT(IGWAppointment, put_Flag70, 71),
      KV_AT(IGWAppointment, get_Place, 73), KV_AT(IGWAppointment, put_Place, 74),
      KV_AT(IGWAppointment, get_StartDate, 75), KV_AT(IGWAppointment, put_StartDate, 76),
      KV_AT(IGWAppointment, Accept, 77), KV_AT(IGWAppointment, Decline, 78),
      KV_AT(IGWAppointment, get_AlarmTime, 86), KV_AT(IGWAppointment, put_AlarmTime, 87),
      KV_AT(IGWAppointment, get_ShowAs, 92), KV_AT(IGWAppointment, put_ShowAs, 93),
      KV_AT(IGWTask, get_Accepted, 61), KV_AT(IGWTask, get_TaskDate, 62), KV_AT(IGWTask, put_TaskDate, 63),
      KV_AT(IGWTask, get_Flag64, 64), KV_AT(IGWTask, get_Completed, 66), KV_AT(IGWTask, put_Completed, 67),
      KV_AT(IGWTask, get_Flag68, 68), KV_AT(IGWTask, get_DueDate, 69), KV_AT(IGWTask, put_DueDate, 70),
      KV_AT(IGWTask, get_Flag73, 73), KV_AT(IGWTask, put_Flag73, 74), KV_AT(IGWTask, get_StartDate, 76),
      KV_AT(IGWTask, put_StartDate, 77), KV_AT(IGWTask, get_PriorityText, 78),
      KV_AT(IGWTask, put_PriorityText, 79), KV_AT(IGWTask, get_PriorityNumber, 80),
      KV_AT(IGWTask, put_PriorityNumber, 81), KV_AT(IGWTask, Accept, 82), KV_AT(IGWTask, Decline, 83),
      KV_AT(IGWNote, get_Accepted, 61), KV_AT(IGWNote, get_Flag62, 62), KV_AT(IGWNote, get_Flag66, 66),
      KV_AT(IGWNote, get_Flag69, 69), KV_AT(IGWNote, put_Flag69, 70), KV_AT(IGWNote, get_NoteDate, 72),
      KV_AT(IGWNote, put_NoteDate, 73), KV_AT(IGWNote, Accept, 74), KV_AT(IGWNote, Decline, 75),
      KV_AT(IGWText, get_Text, 5), KV_AT(IGWText, put_Text, 6),
      KV_AT(IGWRecipients, Add, 3), KV_AT(IGWRecipients, AddByName, 4), KV_AT(IGWRecipients, Item, 5),
      KV_AT(IGWRecipients, get_Count, 8),
      KV_AT(IGWRecipient, get_DisplayName, 7), KV_AT(IGWRecipient, put_Address, 10),
      KV_AT(IGWRecipient, put_AddressType, 12), KV_AT(IGWRecipient, get_Number14, 14),
      KV_AT(IGWRecipient, get_Kind, 16),
      KV_AT(IGWAddress, get_DisplayName, 3), KV_AT(IGWAddress, get_EmailAddress, 5),
      KV_AT(IGWAddress, get_ObjectType, 9),
      KV_AT(IGWAddresses, Item, 4), KV_AT(IGWAddresses, get_Count, 8),
      KV_AT(IGWAddressBooks, Item, 3), KV_AT(IGWAddressBooks, Add, 4), KV_AT(IGWAddressBooks, get_Count, 5),
      KV_AT(IGWAddressBook, get_Name, 4), KV_AT(IGWAddressBook, get_Kind, 6), KV_AT(IGWAddressBook, get_State, 7),
      KV_AT(IGWAddressBook, get_Entries, 8), KV_AT(IGWAddressBook, get_FieldDefinitions, 9),
      KV_AT(IGWAddressBook, Refresh, 16),
      KV_AT(IGWAddressBookEntries, Item, 3), KV_AT(IGWAddressBookEntries, Add, 4),
      KV_AT(IGWAddressBookEntries, Find, 5), KV_AT(IGWAddressBookEntries, get_Count, 6),
      KV_AT(IGWAddressBookEntries, get_ContentsTable, 7),
      KV_AT(IGWContentsTable, AddColumn, 3), KV_AT(IGWContentsTable, get_RowCount, 4),
      KV_AT(IGWContentsTable, Cell, 5), KV_AT(IGWContentsTable, RowObject, 6),
      KV_AT(IGWAddressBookEntry, get_DisplayName, 3), KV_AT(IGWAddressBookEntry, put_DisplayName, 4),
      KV_AT(IGWAddressBookEntry, put_EmailAddress, 6), KV_AT(IGWAddressBookEntry, get_ObjectType, 9),
      KV_AT(IGWAddressBookEntry, Delete, 13), KV_AT(IGWAddressBookEntry, get_Fields, 14),
      KV_AT(IGWAddressBookEntry, Refresh, 16), KV_AT(IGWAddressBookEntry, get_Revision, 18),
      KV_AT(IGWFieldDefinitions, Add, 3), KV_AT(IGWFieldDefinitions, Item, 4),
      KV_AT(IGWFieldDefinitions, get_Count, 5),
      KV_AT(IGWFieldDefinition, get_Name, 3), KV_AT(IGWFieldDefinition, get_Type, 4),
      KV_AT(IGWFields, Item, 3), KV_AT(IGWFields, Add, 4), KV_AT(IGWFields, get_Count, 5),
      KV_AT(IGWField, get_Name, 3), KV_AT(IGWField, get_Value, 4), KV_AT(IGWField, put_Value, 5),
      KV_AT(IGWField, ClearValue, 8),
      KV_AT(IGWTrash, get_Entries, 6), KV_AT(IGWTrash, Refresh, 8),
      KV_AT(IGWTrashEntries, get_Count, 4), KV_AT(IGWTrashEntries, Find, 9),
      KV_AT(IGWTokenCommands, Execute, 3),
  };
#undef KV_AT
  // EXPECT rather than ASSERT, so every misplaced method is reported in one run, named by its
  // case.
  for (const Case& c : cases) EXPECT_EQ(c.slot, c.position) << c.name;
}

TEST_F(GroupwareTest, InterfacesAnsweredFollowTheClientProfile) {
  // Each row is one installed client profile (API major and minor version, build, and the date
  // passed as gwcma1) with which optional interfaces its objects answer. Example: the two 4.0
  // build 2515 rows differ only in the gwcma1 date, and only folder2004 turns on with the later
  // one.
  struct Case {
    int32_t major, minor;
    uint32_t build;
    double gwcma1;
    bool accountC8, account2515, account3007, accountApi5, folder3, folder2004, folderApi5, messagesE2, messagesF1,
        text2, entries2, entry2, entry7;
  };
  // Dates as COleDateTime keeps them in m_dt; the other rows pass 0.
  const double may2004 = COleDateTime(2004, 5, 1, 0, 0, 0).m_dt;
  const double july2004 = COleDateTime(2004, 7, 1, 0, 0, 0).m_dt;
  const Case cases[] = {
      {1, 2, 1300, 0, false, false, false, false, false, false, false, false, false, false, false, false, false},
      {2, 0, 2017, 0, false, false, false, false, false, false, false, true, false, false, false, true, false},
      {3, 0, 2500, 0, true, false, false, false, false, false, false, true, false, true, false, true, false},
      {4, 0, 2515, may2004, true, true, false, false, true, false, false, true, true, true, true, true, false},
      {4, 0, 2515, july2004, true, true, false, false, true, true, false, true, true, true, true, true, false},
      {4, 1, 2520, 0, true, true, false, false, true, true, false, true, true, true, true, true, false},
      {7, 0, 3007, 0, true, true, true, true, true, true, true, true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " build " + std::to_string(c.build));
    // Reinstalls for each profile; the session is released at the end of the loop, so the next
    // profile starts without one.
    install(c.major, c.minor, c.build, c.gwcma1);
    Ref<IGWAccount> account;
    login("alice", account);
    int32_t major = 0;
    ASSERT_EQ(m_session->get_ApiMajorVersion(&major), S_OK);
    EXPECT_EQ(major, c.major);
    Ref<IUnknown> probe;
    // probe is reused for every question; only whether QueryInterface succeeds counts.
    auto answers = [&](IUnknown* object, const IID& iid) { return SUCCEEDED(object->QueryInterface(iid, probe.out())); };
    // IID_GWAccountC6 is answered in every profile and IID_GWAccountUnused in none.
    EXPECT_TRUE(answers(account.p, IID_GWAccountC6));
    EXPECT_EQ(answers(account.p, IID_GWAccountC8), c.accountC8);
    EXPECT_EQ(answers(account.p, IID_GWAccount2515), c.account2515);
    EXPECT_EQ(answers(account.p, IID_GWAccount3007), c.account3007);
    EXPECT_EQ(answers(account.p, IID_GWAccountApi5), c.accountApi5);
    EXPECT_FALSE(answers(account.p, IID_GWAccountUnused));

    Ref<IGWFolder> mailbox;
    Get([&](IUnknown** o) { return account->get_MailboxFolder(o); }, IID_GWFolder, mailbox);
    EXPECT_EQ(answers(mailbox.p, IID_GWFolder3), c.folder3);
    EXPECT_EQ(answers(mailbox.p, IID_GWFolder2004), c.folder2004);
    EXPECT_EQ(answers(mailbox.p, IID_GWFolderApi5), c.folderApi5);
    Ref<IUnknown> messages;
    ASSERT_EQ(mailbox->get_Messages(messages.unk()), S_OK);
    EXPECT_EQ(answers(messages.p, IID_GWMessagesE2), c.messagesE2);
    EXPECT_EQ(answers(messages.p, IID_GWMessagesF1), c.messagesF1);

    Ref<IGWAddressBooks> books;
    Get([&](IUnknown** o) { return account->get_AddressBooks(o); }, IID_GWAddressBooks, books);
    Ref<IGWAddressBook> book;
    // Lists are 1-based. Book 1 is the system address book, and its first entry is a user's entry,
    // which AddUser makes for every account.
    VARIANT first = Long(1);
    Get([&](IUnknown** o) { return books->Item(first, o); }, IID_GWAddressBook, book);
    Ref<IGWAddressBookEntries> entries;
    Get([&](IUnknown** o) { return book->get_Entries(o); }, IID_GWAddressBookEntries, entries);
    EXPECT_EQ(answers(entries.p, IID_GWAddressBookEntries2), c.entries2);
    Ref<IUnknown> entry;
    ASSERT_EQ(entries->Item(first, entry.unk()), S_OK);
    // Every entry answers IID_GWAddress, whatever the profile.
    EXPECT_TRUE(answers(entry.p, IID_GWAddress));
    EXPECT_EQ(answers(entry.p, IID_GWAddressBookEntry2), c.entry2);
    EXPECT_EQ(answers(entry.p, IID_GWAddressBookEntry7), c.entry7);
    m_session.reset();
  }
}

TEST_F(GroupwareTest, LoginChecksPasswordKeyAndTheRunningClient) {
  // The session is made from its ProgID instead of through the fixture's login, so Login itself
  // can be called with each set of arguments.
  install(4, 0, 2520);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(GW_SESSION_PROGID, &clsid), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, IID_GWSession, m_session.out()), S_OK);
  // AddUser takes only a key of exactly 64 characters; carol gets one so it can serve as
  // credentials below.
  const std::string key(64, 'k');
  m_po->AddUser("carol", "Carol", "carol@example.org", "pw-carol", key);
  struct Case {
    const char* user;
    const char* password;
    int16_t prompt;
    HRESULT expected;
  };
  // alice's password is pw-alice; she can be named by her user id in any case or by her display
  // name. A prompt of 1 with no user asks to attach to a running client, and there is none.
  const Case cases[] = {
      {"alice", "pw-alice", 0, S_OK},
      {"ALICE", "pw-alice", 0, S_OK},          // user ids without regard to case
      {"Alice Adams", "pw-alice", 0, S_OK},    // or the display name
      {"alice", "pw-bob", 0, E_ACCESSDENIED},
      {"alice", "", 0, E_ACCESSDENIED},
      {"nobody", "x", 0, E_ACCESSDENIED},
      {"", "", 1, E_ACCESSDENIED},             // no running client to attach to
      {"", "pw-alice", 0, E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    // Only the text variants hold strings, so only they are cleared; the prompt is a VT_I2 set by
    // hand.
    VARIANT user = Text(c.user), line = Empty(), password = Text(c.password), reserved = Empty();
    VARIANT prompt = Empty();
    prompt.vt = VT_I2;
    prompt.iVal = c.prompt;
    Ref<IUnknown> account;
    EXPECT_EQ(m_session->Login(user, line, password, prompt, reserved, account.unk()), c.expected) << c.user;
    // An account comes back exactly when Login succeeds.
    EXPECT_EQ(account.p != nullptr, c.expected == S_OK) << c.user;
    VariantClear(&user);
    VariantClear(&password);
  }
  // A key given as credentials stands in for the password, for its user only.
  BSTR carol = BstrFromUtf8("carol");
  BSTR keyText = BstrFromUtf8(key);
  // The stored credentials are carol's: MultiLogin without a password then succeeds for carol
  // through her key and is refused for alice.
  ASSERT_EQ(m_session->SetCredentials(carol, keyText), S_OK);
  VARIANT line = Empty(), none = Empty(), prompt = Long(2);
  Ref<IUnknown> account;
  EXPECT_EQ(m_session->MultiLogin(carol, line, none, prompt, none, account.unk()), S_OK);
  BSTR alice = BstrFromUtf8("alice");
  EXPECT_EQ(m_session->MultiLogin(alice, line, none, prompt, none, account.unk()), E_ACCESSDENIED);
  SysFreeString(carol);
  SysFreeString(keyText);
  SysFreeString(alice);
}

TEST_F(GroupwareTest, ProxyNeedsTheOwnersGrantAndIsRemembered) {
  // alice opens bob's mailbox: refused until bob, the owner, grants alice, the grantee, and
  // allowed after.
  install(4, 0, 2520);
  Ref<IGWAccount> account;
  login("alice", account);
  VARIANT bob = Text("bob");
  Ref<IUnknown> proxy;
  EXPECT_EQ(m_session->OpenProxyAccount(bob, proxy.unk()), E_ACCESSDENIED);
  ASSERT_TRUE(m_po->GrantProxy(m_bob, m_alice));
  ASSERT_EQ(m_session->OpenProxyAccount(bob, proxy.unk()), S_OK);
  VariantClear(&bob);
  Ref<IGWAccount> bobAccount;
  // The proxy account is asked for IID_GWAccountC7, the interface with get_Proxied.
  ASSERT_TRUE(Ask(proxy.p, IID_GWAccountC7, bobAccount));
  VARIANT_BOOL proxied = 0;
  ASSERT_EQ(bobAccount->get_Proxied(&proxied), S_OK);
  EXPECT_EQ(proxied, VARIANT_TRUE);
  BSTR text = nullptr;
  ASSERT_EQ(bobAccount->get_AccountTextA(&text), S_OK);
  EXPECT_EQ(Read(text), "Bob Brown");
  ASSERT_EQ(account->get_Proxied(&proxied), S_OK);
  EXPECT_EQ(proxied, VARIANT_FALSE);

  Ref<IGWAddresses> history;
  // Opening the proxy put bob once into the session's history, which comes back as an address list
  // carrying bob's address.
  Get([&](IUnknown** o) { return m_session->get_ProxyHistory(o); }, IID_GWAddresses, history);
  int32_t count = 0;
  ASSERT_EQ(history->get_Count(&count), S_OK);
  ASSERT_EQ(count, 1);
  Ref<IGWAddress> first;
  VARIANT one = Long(1);
  Get([&](IUnknown** o) { return history->Item(one, o); }, IID_GWAddress, first);
  ASSERT_EQ(first->get_EmailAddress(&text), S_OK);
  EXPECT_EQ(Read(text), "bob@example.org");
}

TEST_F(GroupwareTest, ItemsOfEveryKindAreMadeReadChangedAndDeleted) {
  // Each of six item classes can be added to the calendar folder, and each answers its own
  // interface and reports its class name.
  install(4, 0, 2520);
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWFolder> calendar;
  Get([&](IUnknown** o) { return account->get_CalendarFolder(o); }, IID_GWFolder, calendar);
  Ref<IGWMessages> messages;
  Get([&](IUnknown** o) { return calendar->get_Messages(o); }, IID_GWMessagesF1, messages);

  struct Kind {
    const char* className;
    const IID* iid;
  };
  const Kind kinds[] = {{"GW.MESSAGE.APPOINTMENT", &IID_GWAppointment}, {"GW.MESSAGE.TASK", &IID_GWTask},
                        {"GW.MESSAGE.NOTE", &IID_GWNote},               {"GW.MESSAGE.MAIL", &IID_GWMail},
                        {"GW.MESSAGE.PHONE", &IID_GWPhoneMessage},      {"GW.MESSAGE.DOCUMENTREFERENCE", &IID_GWDocumentReference}};
  for (const Kind& k : kinds) {
    // A draft box and a VT_NULL key; only cls holds a string and is cleared.
    VARIANT cls = Text(k.className), box = Long(BOX_DRAFT), null = Empty();
    null.vt = VT_NULL;
    Ref<IGWMessage> message;
    Get([&](IUnknown** o) { return messages->Add(cls, box, null, o); }, IID_GWMessage, message);
    VariantClear(&cls);
    Ref<IUnknown> kind;
    EXPECT_TRUE(Ask(message.p, *k.iid, kind)) << k.className;
    BSTR text = nullptr;
    ASSERT_EQ(message->get_ClassName(&text), S_OK);
    EXPECT_EQ(Read(text), k.className);
  }
  int32_t count = 0;
  ASSERT_EQ(messages->get_Count(&count), S_OK);
  // One item per class.
  EXPECT_EQ(count, 6);

  // An appointment: its properties round-trip, each change moves the modify date.
  Ref<IGWAppointment> appt;
  // The appointment becomes the folder's seventh item.
  AddItem(messages.p, "GW.MESSAGE.APPOINTMENT", BOX_PERSONAL, IID_GWAppointment, appt);
  DATE modified = 0;
  ASSERT_EQ(appt->get_Modified(&modified), S_OK);
  const DATE start = COleDateTime(2006, 2, 1, 9, 0, 0).m_dt;
  // Non-ASCII text must come back byte for byte through the BSTR conversion and the store.
  BSTR place = BstrFromUtf8("Raum Grüße \xF0\x9F\x93\x85");
  // ShowAs takes 2 but refuses 9 with E_INVALIDARG.
  EXPECT_EQ(appt->put_StartDate(start), S_OK);
  EXPECT_EQ(appt->put_Place(place), S_OK);
  EXPECT_EQ(appt->put_ShowAs(2), S_OK);
  EXPECT_EQ(appt->put_ShowAs(9), E_INVALIDARG);
  EXPECT_EQ(appt->put_Private(VARIANT_TRUE), S_OK);
  SysFreeString(place);
  VARIANT comment = Text("");
  EXPECT_EQ(appt->Accept(comment, VARIANT_FALSE), S_OK);
  VariantClear(&comment);
  DATE read = 0;
  ASSERT_EQ(appt->get_StartDate(&read), S_OK);
  EXPECT_EQ(read, start);
  BSTR text = nullptr;
  ASSERT_EQ(appt->get_Place(&text), S_OK);
  EXPECT_EQ(Read(text), "Raum Grüße \xF0\x9F\x93\x85");
  VARIANT_BOOL flag = 0;
  ASSERT_EQ(appt->get_Accepted(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  ASSERT_EQ(appt->get_Private(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  DATE after = 0;
  ASSERT_EQ(appt->get_Modified(&after), S_OK);
  // GE rather than GT, as writes close together may leave the same modify date.
  EXPECT_GE(after, modified);

  // Subject and body go through the text objects.
  Ref<IGWText> subject;
  Get([&](IUnknown** o) { return appt->get_SubjectText(o); }, IID_GWText, subject);
  BSTR words = BstrFromUtf8("Plan review");
  EXPECT_EQ(subject->put_Text(words), S_OK);
  SysFreeString(words);
  ASSERT_EQ(subject->get_Text(&text), S_OK);
  EXPECT_EQ(Read(text), "Plan review");

  // Delete moves it to the trash, where it is found by id; by id the account still finds it.
  BSTR id = nullptr;
  ASSERT_EQ(appt->get_MessageId(&id), S_OK);
  EXPECT_EQ(appt->Delete(), S_OK);
  // Still 6, not 7: the deleted appointment left the list for the trash.
  ASSERT_EQ(messages->get_Count(&count), S_OK);
  EXPECT_EQ(count, 6);
  Ref<IGWTrash> trash;
  Get([&](IUnknown** o) { return account->get_Trash(o); }, IID_GWTrash, trash);
  EXPECT_EQ(trash->Refresh(), S_OK);
  Ref<IGWTrashEntries> trashEntries;
  Get([&](IUnknown** o) { return trash->get_Entries(o); }, IID_GWTrashEntries, trashEntries);
  VARIANT idText = Empty();
  idText.vt = VT_BSTR;
  idText.bstrVal = id;
  Ref<IUnknown> found;
  // Found in the trash by its message id, and found by id through the account too; an id that
  // names nothing is refused with E_INVALIDARG.
  EXPECT_EQ(trashEntries->Find(idText, found.unk()), S_OK);
  EXPECT_EQ(account->GetMessage(id, found.unk()), S_OK);
  VARIANT other = Text("nothing");
  EXPECT_EQ(trashEntries->Find(other, found.unk()), E_INVALIDARG);
  VariantClear(&other);

  // Undelete takes it back into the folder it was deleted from; an item not
  // in the trash is refused.
  EXPECT_EQ(appt->Undelete(), S_OK);
  ASSERT_EQ(messages->get_Count(&count), S_OK);
  // Back to 7 items after Undelete.
  EXPECT_EQ(count, 7);
  EXPECT_EQ(trash->Refresh(), S_OK);
  // The entries are taken again after Refresh: the id is gone from them, and a second Undelete of
  // an item outside the trash is refused.
  Get([&](IUnknown** o) { return trash->get_Entries(o); }, IID_GWTrashEntries, trashEntries);
  EXPECT_EQ(trashEntries->Find(idText, found.unk()), E_INVALIDARG);
  EXPECT_EQ(appt->Undelete(), E_INVALIDARG);
  // idText owns the id BSTR, so clearing it frees the id; no separate SysFreeString follows.
  VariantClear(&idText);
}

// A message object reads its item's row once and answers from it: a change
// made through another object (or another connection) shows after Refresh,
// a change through the object itself (or its text objects) at once, with the
// store's modify date; an object made afterwards reads what is committed.
TEST_F(GroupwareTest, AMessageObjectAnswersFromItsRowUntilRefreshedOrWritten) {
  install(4, 0, 2520);
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWFolder> calendar;
  Get([&](IUnknown** o) { return account->get_CalendarFolder(o); }, IID_GWFolder, calendar);
  Ref<IGWMessages> messages;
  Get([&](IUnknown** o) { return calendar->get_Messages(o); }, IID_GWMessagesF1, messages);
  Ref<IGWAppointment> first;
  AddItem(messages.p, "GW.MESSAGE.APPOINTMENT", BOX_PERSONAL, IID_GWAppointment, first);
  BSTR id = nullptr;
  ASSERT_EQ(first->get_MessageId(&id), S_OK);
  // Each call makes a new message object for the same id, which reads the row as committed at that
  // moment.
  auto fetch = [&](Ref<IGWAppointment>& out) {
    Get([&](IUnknown** o) { return account->GetMessage(id, o); }, IID_GWAppointment, out);
  };
  auto place = [](IGWAppointment* a) {
    BSTR text = nullptr;
    return a->get_Place(&text) == S_OK ? Read(text) : std::string("(failed)");
  };
  // The id as UTF-8, for lookups through m_po.
  const std::string idUtf8 = Utf8FromBstr(id);
  // The modify date the store holds now, to compare with what an object reports.
  auto storedModified = [&] {
    Item item;
    EXPECT_TRUE(m_po->FindItem(m_alice, idUtf8, item));
    return item.modified;
  };

  // Through a second object and through another connection: seen after Refresh.
  Ref<IGWAppointment> second;
  fetch(second);
  BSTR words = BstrFromUtf8("Room 2");
  ASSERT_EQ(second->put_Place(words), S_OK);
  SysFreeString(words);
  EXPECT_EQ(place(second.p), "Room 2");
  // first read its row before second wrote, so it shows the empty place until its Refresh.
  EXPECT_EQ(place(first.p), "");
  EXPECT_EQ(first->Refresh(), S_OK);
  EXPECT_EQ(place(first.p), "Room 2");
  Item item;
  ASSERT_TRUE(m_po->FindItem(m_alice, idUtf8, item));
  // A write through m_po stands for another connection; first keeps showing Room 2 until it is
  // refreshed.
  ASSERT_TRUE(m_po->SetItemField(item.id, ItemField::Place, std::string("Room 3")));
  EXPECT_EQ(place(first.p), "Room 2");
  EXPECT_EQ(first->Refresh(), S_OK);
  EXPECT_EQ(place(first.p), "Room 3");
  Ref<IGWAppointment> third;
  fetch(third);
  // An object made after that commit reads Room 3 at once.
  EXPECT_EQ(place(third.p), "Room 3");

  // Through the object itself: seen at once, with the modify date the store set.
  const DATE start = COleDateTime(2006, 2, 1, 9, 0, 0).m_dt;
  ASSERT_EQ(first->put_StartDate(start), S_OK);
  DATE read = 0;
  ASSERT_EQ(first->get_StartDate(&read), S_OK);
  EXPECT_EQ(read, start);
  DATE modified = 0;
  ASSERT_EQ(first->get_Modified(&modified), S_OK);
  // After its own write, first reports the modify date the store set, not one of its own.
  EXPECT_EQ(modified, storedModified());
  ASSERT_EQ(second->get_StartDate(&read), S_OK);
  // second read its row earlier and is not told of first's write.
  EXPECT_NE(read, start);

  // Through its text object: the message sees the text and the new modify date.
  ASSERT_TRUE(m_po->SetItemField(item.id, ItemField::Modified, 1000.0));
  EXPECT_EQ(first->Refresh(), S_OK);
  ASSERT_EQ(first->get_Modified(&modified), S_OK);
  EXPECT_EQ(modified, 1000.0);
  Ref<IGWText> subject;
  Get([&](IUnknown** o) { return first->get_SubjectText(o); }, IID_GWText, subject);
  words = BstrFromUtf8("Plan review");
  ASSERT_EQ(subject->put_Text(words), S_OK);
  SysFreeString(words);
  Ref<IGWText> again;
  // A new text object of the same message sees the subject written through the previous one.
  Get([&](IUnknown** o) { return first->get_SubjectText(o); }, IID_GWText, again);
  BSTR text = nullptr;
  ASSERT_EQ(again->get_Text(&text), S_OK);
  EXPECT_EQ(Read(text), "Plan review");
  ASSERT_EQ(first->get_Modified(&modified), S_OK);
  EXPECT_GT(modified, 1000.0);
  EXPECT_EQ(modified, storedModified());
  Ref<IGWText> secondSubject;
  Get([&](IUnknown** o) { return second->get_SubjectText(o); }, IID_GWText, secondSubject);
  ASSERT_EQ(secondSubject->get_Text(&text), S_OK);
  // second's subject text answers from second's older row, so it is still empty.
  EXPECT_EQ(Read(text), "");

  // A delete through the object: it is in the trash folder at once.
  ASSERT_EQ(first->Delete(), S_OK);
  Ref<IGWFolders> holding;
  Get([&](IUnknown** o) { return first->get_HoldingFolders(o); }, IID_GWFolders, holding);
  VARIANT one = Long(1);
  Ref<IGWFolder> folder;
  // Right after Delete the holding folder is the trash, with no Refresh between.
  Get([&](IUnknown** o) { return holding->Item(one, o); }, IID_GWFolder, folder);
  int32_t type = 0;
  ASSERT_EQ(folder->get_FolderType(&type), S_OK);
  EXPECT_EQ(type, FOLDER_TRASH);
  // The id BSTR from get_MessageId is freed at the end.
  SysFreeString(id);
}

// A walk over a message list reads its items in batches, each under one
// snapshot of the store, and so does a walk over its contents table's rows
// taken row after row (from the second row on: one row taken alone is read
// alone). What another connection commits shows from the next batch on,
// after a write through an object of the walk (which ends the batch, so the
// write is never refused for an old snapshot), once the snapshot has grown
// old, and after Refresh once the list is gone.
class ItemWalkTest : public GroupwareTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ItemWalkTest, AWalkSeesWhatOthersCommitFromTheNextBatchOn) {
  // true walks the contents table's rows through RowObject, false the list's items through Item;
  // both must follow the same batch rules.
  const bool byTable = GetParam();
  install(4, 0, 2520);
  Folder mailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_alice, FOLDER_MAILBOX, mailbox));
  // kManyItems is a walk's batch size; 2 * batch + 20 items give two full batches and part of a
  // third.
  const int batch = static_cast<int>(PostOffice::kManyItems);
  const int count = 2 * batch + 20;
  // Index 0 stays unused, so ids[p] is the item at list position p.
  std::vector<int64_t> ids(count + 1);  // by list position (1-based)
  for (int i = 0; i < count; ++i) {
    Item mail;
    mail.folderId = mailbox.id;
    mail.subject = "old";
    // The list comes newest modified first.
    mail.modified = COleDateTime(2006, 1, 1, 0, 0, 0).m_dt + count - i;
    mail.recipients.push_back(Recipient{0, "Bob", "bob@example.org", "NGW", RECIPIENT_TO, 0});
    ASSERT_NE(m_po->AddItem(mail), 0);
    ids[i + 1] = mail.id;
  }
  // Writes through m_po, the other connection.
  auto setSubject = [&](int position, const std::string& text) {
    ASSERT_TRUE(m_po->SetItemField(ids[position], ItemField::Subject, text));
  };
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWAllMessages> all;
  Get([&](IUnknown** o) { return account->get_AllMessages(o); }, IID_GWAllMessages, all);
  VARIANT filter = Text("MAIL");
  Ref<IGWMessageList> list;
  Get([&](IUnknown** o) { return all->Find(filter, o); }, IID_GWMessageList, list);
  VariantClear(&filter);
  int32_t listed = 0;
  ASSERT_EQ(list->get_Count(&listed), S_OK);
  ASSERT_EQ(listed, count);
  Ref<IGWContentsTable> table;
  Get([&](IUnknown** o) { return list->get_ContentsTable(o); }, IID_GWContentsTable, table);
  auto take = [&](int position, Ref<IGWMessage>& out) {
    if (byTable) {
      Get([&](IUnknown** o) { return table->RowObject(position, o); }, IID_GWMessage, out);
      return;
    }
    VARIANT index = Long(position);
    Get([&](IUnknown** o) { return list->Item(index, o); }, IID_GWMessage, out);
  };
  auto subject = [](IGWMessage* message) {
    Ref<IGWText> text;
    Get([&](IUnknown** o) { return message->get_SubjectText(o); }, IID_GWText, text);
    BSTR value = nullptr;
    return text.p != nullptr && text->get_Text(&value) == S_OK ? Read(value) : std::string("(failed)");
  };
  auto addresses = [](IGWMessage* message) {
    Ref<IGWRecipients> recipients;
    Get([&](IUnknown** o) { return message->get_Recipients(o); }, IID_GWRecipients, recipients);
    std::string text;
    int32_t n = 0;
    if (recipients.p == nullptr || recipients->get_Count(&n) != S_OK) return std::string("(failed)");
    for (int32_t i = 1; i <= n; ++i) {
      Ref<IGWRecipient> recipient;
      Get([&](IUnknown** o) { return recipients->Item(i, o); }, IID_GWRecipient, recipient);
      BSTR address = nullptr;
      text += (recipient.p != nullptr && recipient->get_Address(&address) == S_OK ? Read(address) : "?") + " ";
    }
    return text;
  };

  Ref<IGWMessage> first;
  take(1, first);
  BSTR id = nullptr;
  ASSERT_EQ(first->get_MessageId(&id), S_OK);
  Item firstItem;
  ASSERT_TRUE(m_po->FindItem(m_alice, Utf8FromBstr(id), firstItem));
  SysFreeString(id);
  // Confirms that position 1 is ids[1], the mapping the rest of the test relies on.
  ASSERT_EQ(firstItem.id, ids[1]);
  EXPECT_EQ(subject(first.p), "old");
  EXPECT_EQ(addresses(first.p), "bob@example.org ");

  // Committed elsewhere during the first batch: the next batch sees it, and
  // so does the first item's Refresh there.
  setSubject(1, "new");
  setSubject(batch + 1, "new");
  ASSERT_NE(m_po->AddRecipient(ids[1], Recipient{0, "Carol", "carol@example.org", "NGW", RECIPIENT_CC, 0}), 0);
  // Positions 2 to batch stay inside the first batch and its snapshot.
  for (int position = 2; position <= batch; ++position) {
    Ref<IGWMessage> message;
    take(position, message);
    ASSERT_NE(message.p, nullptr);
  }
  Ref<IGWMessage> next;
  // batch + 1 opens the second batch, whose new snapshot shows the new subject.
  take(batch + 1, next);
  EXPECT_EQ(subject(next.p), "new");
  // Refresh of the first item now reads under the second batch: the new subject and both
  // recipients.
  EXPECT_EQ(first->Refresh(), S_OK);
  EXPECT_EQ(subject(first.p), "new");
  EXPECT_EQ(addresses(first.p), "bob@example.org carol@example.org ");

  // A write inside the batch after another connection's commit succeeds, and
  // the items read after it are read afresh.
  setSubject(batch + 3, "newer");
  Ref<IGWText> text;
  Get([&](IUnknown** o) { return next->get_SubjectText(o); }, IID_GWText, text);
  BSTR mine = BstrFromUtf8("mine");
  // The write must succeed although another connection committed after the snapshot was taken.
  EXPECT_EQ(text->put_Text(mine), S_OK);
  SysFreeString(mine);
  EXPECT_EQ(subject(next.p), "mine");
  Ref<IGWMessage> later;
  take(batch + 2, later);
  take(batch + 3, later);
  // Read afresh after the write, so newer shows.
  EXPECT_EQ(subject(later.p), "newer");

  // A snapshot older than its age limit is left before the next item. The
  // age limit is the rule under test: the wait passes it on the steady clock
  // the batch's age is read from.
  setSubject(batch + 4, "late");
  // Waits past kReadBatchAgeMs with 20 ms to spare, so the snapshot is too old by the time batch +
  // 4 is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(PostOffice::kReadBatchAgeMs + 20));
  take(batch + 4, later);
  EXPECT_EQ(subject(later.p), "late");

  // With the list gone, Refresh reads the store as it is.
  setSubject(1, "last");
  // With table and list released no walk is left, so Refresh reads the store as it is and sees
  // last.
  table.reset();
  list.reset();
  EXPECT_EQ(first->Refresh(), S_OK);
  EXPECT_EQ(subject(first.p), "last");
}

INSTANTIATE_TEST_SUITE_P(ListOrTable, ItemWalkTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two instances after the walk each takes.
                           return info.param ? std::string("ItsTablesRows") : std::string("TheListsItems");
                         });

TEST_F(GroupwareTest, SendingADraftMakesTheSentItemAndDeliversCopies) {
  install(4, 0, 2520);
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWFolder> work;
  Get([&](IUnknown** o) { return account->get_WorkInProgressFolder(o); }, IID_GWFolder, work);
  Ref<IGWMessages> messages;
  Get([&](IUnknown** o) { return work->get_Messages(o); }, IID_GWMessagesF1, messages);
  Ref<IGWMessage> draft;
  AddItem(messages.p, "GW.MESSAGE.MAIL", BOX_DRAFT, IID_GWMessage, draft);
  Ref<IUnknown> sent;
  EXPECT_EQ(draft->Send(sent.unk()), E_INVALIDARG);  // no recipients yet

  Ref<IGWRecipients> recipients;
  Get([&](IUnknown** o) { return draft->get_Recipients(o); }, IID_GWRecipients, recipients);
  BSTR bob = BstrFromUtf8("Bob Brown");
  VARIANT to = Long(RECIPIENT_TO);
  Ref<IGWRecipient> recipient;
  // AddByName resolves the display name Bob Brown to bob's address.
  Get([&](IUnknown** o) { return recipients->AddByName(bob, to, o); }, IID_GWRecipient, recipient);
  SysFreeString(bob);
  BSTR text = nullptr;
  ASSERT_EQ(recipient->get_Address(&text), S_OK);
  EXPECT_EQ(Read(text), "bob@example.org");

  // Send hands back the sent item: in the outgoing box, held in the Sent Items folder.
  ASSERT_EQ(draft->Send(sent.unk()), S_OK);
  Ref<IGWMessage> sentItem;
  ASSERT_TRUE(Ask(sent.p, IID_GWMessage, sentItem));
  int32_t boxType = 0;
  ASSERT_EQ(sentItem->get_BoxType(&boxType), S_OK);
  EXPECT_EQ(boxType, BOX_OUTGOING);
  Ref<IGWFolders> holding;
  Get([&](IUnknown** o) { return sentItem->get_HoldingFolders(o); }, IID_GWFolders, holding);
  Ref<IGWFolder> folder;
  VARIANT one = Long(1);
  Get([&](IUnknown** o) { return holding->Item(one, o); }, IID_GWFolder, folder);
  int32_t type = 0;
  ASSERT_EQ(folder->get_FolderType(&type), S_OK);
  EXPECT_EQ(type, FOLDER_SENT_ITEMS);
  Folder bobMailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_bob, FOLDER_MAILBOX, bobMailbox));
  // Delivery put one copy into bob's mailbox; Retract takes it out again.
  EXPECT_EQ(m_po->CountFolderItems(bobMailbox.id), 1);
  EXPECT_EQ(sentItem->Retract(), S_OK);
  EXPECT_EQ(m_po->CountFolderItems(bobMailbox.id), 0);
}

TEST_F(GroupwareTest, QueriesRunAsynchronouslyOverTheirLocations) {
  install(4, 0, 2520);
  Folder mailbox, calendar;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_alice, FOLDER_MAILBOX, mailbox));
  ASSERT_TRUE(m_po->FindSpecialFolder(m_alice, FOLDER_CALENDAR, calendar));
  // Three mails in the mailbox and three notes in the calendar, so both the filter and the
  // location cut the results.
  for (int i = 0; i < 3; ++i) {
    Item mail;
    mail.folderId = mailbox.id;
    m_po->AddItem(mail);
    Item note;
    note.folderId = calendar.id;
    note.className = "GW.MESSAGE.NOTE";
    m_po->AddItem(note);
  }
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWQuery> query;
  Get([&](IUnknown** o) { return account->CreateQuery(o); }, IID_GWQuery, query);
  BSTR bad = BstrFromUtf8("MAIL AND (");
  // An unbalanced expression is refused when it is set, before any search.
  EXPECT_EQ(query->put_Expression(bad), E_INVALIDARG);
  SysFreeString(bad);
  BSTR expression = BstrFromUtf8("MAIL OR NOTE");
  ASSERT_EQ(query->put_Expression(expression), S_OK);
  SysFreeString(expression);

  Ref<IGWLocations> locations;
  Get([&](IUnknown** o) { return query->get_Locations(o); }, IID_GWLocations, locations);
  Ref<IGWFolder> folder;
  Get([&](IUnknown** o) { return account->get_CalendarFolder(o); }, IID_GWFolder, folder);
  VARIANT place = Empty();
  place.vt = VT_DISPATCH;
  place.pdispVal = folder.p;
  // The calendar becomes the only location; locations are 1-based, so Remove(2) is out of range.
  ASSERT_EQ(locations->Add(place), S_OK);
  EXPECT_EQ(locations->Remove(2), DISP_E_BADINDEX);

  ASSERT_EQ(query->Start(), S_OK);
  VARIANT_BOOL done = VARIANT_FALSE;
  // Start begins the search, Poll moves it on and get_Completed tells when it ended; at most 500
  // rounds with 5 ms pauses.
  for (int i = 0; i < 500 && done == VARIANT_FALSE; ++i) {
    ASSERT_EQ(query->Poll(), S_OK);
    ASSERT_EQ(query->get_Completed(&done), S_OK);
    if (done == VARIANT_FALSE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(done, VARIANT_TRUE);
  Ref<IGWMessageList> results;
  Get([&](IUnknown** o) { return query->get_Results(o); }, IID_GWMessageList, results);
  int32_t count = 0;
  ASSERT_EQ(results->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);  // the notes of the calendar only

  // The whole account through all messages.
  Ref<IGWAllMessages> all;
  Get([&](IUnknown** o) { return account->get_AllMessages(o); }, IID_GWAllMessages, all);
  VARIANT filter = Text("MAIL OR NOTE");
  Get([&](IUnknown** o) { return all->Find(filter, o); }, IID_GWMessageList, results);
  VariantClear(&filter);
  ASSERT_EQ(results->get_Count(&count), S_OK);
  EXPECT_EQ(count, 6);
  VARIANT zero = Long(0);
  Ref<IUnknown> item;
  // Items are 1-based, so 0 is a bad index.
  EXPECT_EQ(results->Item(zero, item.unk()), DISP_E_BADINDEX);
}

// A query of an account with its filter, and how each of its searches ends.
class QueryRun {
 public:
  // Creates the query and sets its filter; failures are reported by the EXPECTs and construction
  // goes on.
  QueryRun(IGWAccount* account, const std::string& filter) {
    Get([&](IUnknown** o) { return account->CreateQuery(o); }, IID_GWQuery, m_query);
    BSTR expression = BstrFromUtf8(filter);
    EXPECT_EQ(m_query->put_Expression(expression), S_OK);
    SysFreeString(expression);
  }
  IGWQuery* operator->() const { return m_query.p; }
  // Starts a search and polls until it ended; the last Poll's answer.
  HRESULT run() {
    EXPECT_EQ(m_query->Start(), S_OK);
    HRESULT polled = S_OK;
    VARIANT_BOOL done = VARIANT_FALSE;
    // Stops at the first Poll that does not answer S_OK, at completion, or after 2000 rounds of 5
    // ms.
    for (int i = 0; i < 2000 && polled == S_OK && done == VARIANT_FALSE; ++i) {
      polled = m_query->Poll();
      if (polled == S_OK) {
        EXPECT_EQ(m_query->get_Completed(&done), S_OK);
      }
      if (polled == S_OK && done == VARIANT_FALSE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return polled;
  }

 private:
  Ref<IGWQuery> m_query;
};

// An ASSERT here ends only the helper, so after a failed add the remaining mails are not made
// while the test goes on.
void addMails(PostOffice& po, int64_t owner, int count) {
  Folder mailbox;
  ASSERT_TRUE(po.FindSpecialFolder(owner, FOLDER_MAILBOX, mailbox));
  for (int i = 0; i < count; ++i) {
    Item mail;
    mail.folderId = mailbox.id;
    ASSERT_NE(po.AddItem(mail), 0);
  }
}

TEST_F(GroupwareTest, AQueryWhoseSearchFailsIsNeverReportedAsCompleted) {
  install(4, 0, 2520);
  addMails(*m_po, m_alice, 2);
  Ref<IGWAccount> account;
  login("alice", account);
  QueryRun query(account.p, "MAIL");
  // The search runs on a connection of its own, which cannot open the post
  // office while it is moved away.
  const std::string away = PoPath() + ".away";
  // The post office file is moved aside for the whole search and put back at the end.
  ASSERT_EQ(std::rename(PoPath().c_str(), away.c_str()), 0);
  EXPECT_EQ(query.run(), E_FAIL);
  VARIANT_BOOL done = VARIANT_TRUE;
  // A failed search answers E_FAIL for completion, sets done to false although it was true before,
  // and gives no results object.
  EXPECT_EQ(query->get_Completed(&done), E_FAIL);
  EXPECT_EQ(done, VARIANT_FALSE);
  Ref<IUnknown> list;
  EXPECT_EQ(query->get_Results(list.unk()), E_FAIL);
  EXPECT_EQ(list.p, nullptr);
  ASSERT_EQ(std::rename(away.c_str(), PoPath().c_str()), 0);
}

TEST_F(GroupwareTest, AQueryOfAThousandTermsFindsItsItems) {
  install(4, 0, 2520);
  addMails(*m_po, m_alice, 2);
  Ref<IGWAccount> account;
  login("alice", account);
  // A long filter, as the engine builds for many folders and kinds.
  std::string filter = "MAIL";
  // Each term adds 23 characters, so the filter is 4 + 1000 × 23 = 23004 characters long; no notes
  // exist, so only the two mails match.
  for (int i = 0; i < 1000; ++i) filter += " OR (NOTE AND NOT READ)";
  QueryRun query(account.p, filter);
  EXPECT_EQ(query.run(), S_OK);
  Ref<IGWMessageList> results;
  Get([&](IUnknown** o) { return query->get_Results(o); }, IID_GWMessageList, results);
  int32_t count = 0;
  ASSERT_EQ(results->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
}

TEST_F(GroupwareTest, EntryRevisionsGrowAsTheChangeCounterAssumes) {
  install(4, 0, 2520);
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWAddressBooks> books;
  Get([&](IUnknown** o) { return account->get_AddressBooks(o); }, IID_GWAddressBooks, books);
  BSTR name = BstrFromUtf8("Friends");
  Ref<IGWAddressBook> book;
  Get([&](IUnknown** o) { return books->Add(name, o); }, IID_GWAddressBook, book);
  Ref<IUnknown> again;
  // A second book of the same name is refused.
  EXPECT_EQ(books->Add(name, again.unk()), E_INVALIDARG);
  SysFreeString(name);
  int32_t kind = 0;
  ASSERT_EQ(book->get_Kind(&kind), S_OK);
  EXPECT_EQ(kind, BOOK_PERSONAL);

  Ref<IGWAddressBookEntries> entries;
  Get([&](IUnknown** o) { return book->get_Entries(o); }, IID_GWAddressBookEntries, entries);
  VARIANT display = Text("Ann \"Quote\" Lee"), email = Text("ann@example.org"), type = Text("NGW"), person = Long(1);
  Ref<IGWAddressBookEntry> entry;
  // The entry is asked for IID_GWAddressBookEntry2, the interface with get_Revision.
  Get([&](IUnknown** o) { return entries->Add(display, email, type, person, o); }, IID_GWAddressBookEntry2, entry);
  VariantClear(&display);
  VariantClear(&email);
  VariantClear(&type);
  auto revision = [&]() {
    int32_t r = -1;
    EXPECT_EQ(entry->get_Revision(&r), S_OK);
    return r;
  };
  // A new entry starts at revision 2 and each change adds 1.
  EXPECT_EQ(revision(), 2);
  BSTR newName = BstrFromUtf8("Ann Lee");
  EXPECT_EQ(entry->put_DisplayName(newName), S_OK);
  SysFreeString(newName);
  EXPECT_EQ(revision(), 3);

  Ref<IGWFields> fields;
  Get([&](IUnknown** o) { return entry->get_Fields(o); }, IID_GWFields, fields);
  BSTR field = BstrFromUtf8("PocketPC Record ID");
  VARIANT value = Text("17");
  Ref<IGWField> added;
  Get([&](IUnknown** o) { return fields->Add(field, 1, value, o); }, IID_GWField, added);
  EXPECT_EQ(added->put_Value(value), S_OK);  // AddText then SetText: 2 in all
  VariantClear(&value);
  // 3 after the rename, plus the field's add and its value write, gives 5; ClearValue then makes
  // 6.
  EXPECT_EQ(revision(), 5);
  EXPECT_EQ(added->ClearValue(), S_OK);
  EXPECT_EQ(revision(), 6);
  VARIANT read = Empty();
  read.vt = VT_BSTR;
  ASSERT_EQ(added->get_Value(&read), S_OK);
  // A cleared value reads as VT_NULL.
  EXPECT_EQ(read.vt, VT_NULL);
  value = Text("18");
  EXPECT_EQ(added->put_Value(value), S_OK);
  VariantClear(&value);
  SysFreeString(field);

  // Formulas find by field and by name, with quotes escaped.
  struct Find {
    const char* formula;
    HRESULT hr;
    int32_t count;
  };
  // Values match without regard to case. The third formula's escaped quotes keep OR inside the
  // quoted value, which then matches nothing; the fourth lacks its closing parenthesis.
  const Find finds[] = {
      {"(<PocketPC Record ID> MATCHES \"18\")", S_OK, 1},
      {"(<Display Name> MATCHES \"ann lee\" AND <E-Mail Address> MATCHES \"ANN@example.org\")", S_OK, 1},
      {"(<PocketPC Record ID> MATCHES \"18\\\" OR \\\"1\")", S_OK, 0},
      {"(<Display Name> MATCHES \"x\"", E_INVALIDARG, 0},
  };
  for (const Find& f : finds) {
    BSTR formula = BstrFromUtf8(f.formula);
    Ref<IGWAddresses> found;
    Ref<IUnknown> raw;
    EXPECT_EQ(entries->Find(formula, raw.unk()), f.hr) << f.formula;
    if (f.hr == S_OK && Ask(raw.p, IID_GWAddresses, found)) {
      int32_t count = -1;
      ASSERT_EQ(found->get_Count(&count), S_OK);
      EXPECT_EQ(count, f.count) << f.formula;
    }
    SysFreeString(formula);
  }
  BSTR bookName = nullptr;
  ASSERT_EQ(entry->get_AddressBookName(&bookName), S_OK);
  EXPECT_EQ(Read(bookName), "Friends");
  // Deleting the only entry leaves the book empty.
  EXPECT_EQ(entry->Delete(), S_OK);
  int32_t count = -1;
  ASSERT_EQ(entries->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
}

// A walk over a book's entries reads the list of entries once, and again
// whenever the store changed: entries that another connection adds or
// deletes between two steps show at the next.
TEST_F(GroupwareTest, AnEntryWalkSeesWhatOthersAddAndDeleteAtTheNextStep) {
  install(4, 0, 2520);
  const int64_t bookId = m_po->AddBook(m_alice, "Friends");
  std::vector<int64_t> ids;
  // Ann, Bob and Cid at positions 1 to 3.
  for (const char* name : {"Ann", "Bob", "Cid"}) {
    Entry e;
    e.bookId = bookId;
    e.displayName = name;
    ASSERT_GT(m_po->AddEntry(e), 0);
    ids.push_back(e.id);
  }
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWAddressBookEntries> entries;
  OpenBookEntries(account.p, "Friends", entries);
  auto nameAt = [&](int position) {
    VARIANT index = Long(position);
    Ref<IGWAddressBookEntry> entry;
    Ref<IUnknown> raw;
    // "-" marks no entry at that position.
    if (entries->Item(index, raw.unk()) != S_OK || !Ask(raw.p, IID_GWAddressBookEntry, entry)) return std::string("-");
    BSTR name = nullptr;
    return entry->get_DisplayName(&name) == S_OK ? Read(name) : std::string("?");
  };
  auto count = [&] {
    int32_t n = -1;
    EXPECT_EQ(entries->get_Count(&n), S_OK);
    return n;
  };
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(nameAt(2), "Bob");
  // Deleting Bob through m_po moves Cid to position 2 at the next step.
  ASSERT_TRUE(m_po->DeleteEntry(ids[1]));
  EXPECT_EQ(nameAt(2), "Cid");
  Entry dee;
  dee.bookId = bookId;
  dee.displayName = "Dee";
  ASSERT_GT(m_po->AddEntry(dee), 0);
  // Adding Dee gives Ann, Cid, Dee: still 3, Dee third and nothing at 4.
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(nameAt(3), "Dee");
  EXPECT_EQ(nameAt(4), "-");
}

TEST_F(GroupwareTest, RequiredFieldsRefuseClearingButTakeABlank) {
  install(4, 0, 2520);
  AddressBook system;
  ASSERT_TRUE(m_po->FindBook(m_alice, "KVPO Address Book", system));
  const std::vector<int64_t> rows = m_po->BookEntries(system.id);
  // The system book holds one entry per user, alice's and bob's, made by AddUser.
  ASSERT_EQ(rows.size(), 2u);  // alice and bob
  // The field is added with its last member true, as the required field this test needs.
  ASSERT_TRUE(m_po->AddField(rows[0], EntryField{"Last Name", 1, "Adams", true}));
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWAddressBooks> books;
  Get([&](IUnknown** o) { return account->get_AddressBooks(o); }, IID_GWAddressBooks, books);
  Ref<IGWAddressBook> book;
  VARIANT one = Long(1);
  Get([&](IUnknown** o) { return books->Item(one, o); }, IID_GWAddressBook, book);
  int32_t kind = 0;
  ASSERT_EQ(book->get_Kind(&kind), S_OK);
  EXPECT_EQ(kind, BOOK_SYSTEM);
  Ref<IGWAddressBookEntries> entries;
  Get([&](IUnknown** o) { return book->get_Entries(o); }, IID_GWAddressBookEntries, entries);
  Ref<IGWAddressBookEntry> entry;
  Get([&](IUnknown** o) { return entries->Item(one, o); }, IID_GWAddressBookEntry, entry);
  Ref<IGWFields> fields;
  Get([&](IUnknown** o) { return entry->get_Fields(o); }, IID_GWFields, fields);
  VARIANT name = Text("last name"), type = Long(1);
  Ref<IGWField> field;
  // The field is found by name without regard to case.
  Get([&](IUnknown** o) { return fields->Item(name, type, o); }, IID_GWField, field);
  VariantClear(&name);
  // A required field cannot be cleared, yet a single blank is stored as written.
  EXPECT_EQ(field->ClearValue(), E_ACCESSDENIED);
  VARIANT blank = Text(" ");
  EXPECT_EQ(field->put_Value(blank), S_OK);
  VariantClear(&blank);
  EntryField stored;
  ASSERT_TRUE(m_po->GetField(rows[0], "Last Name", stored));
  EXPECT_EQ(stored.value.value_or("?"), " ");
}

// A lookup by id answers from one read of the store as it is now: the
// owner's items only, in the trash or not, and an item another connection
// moves to the trash is found there at the next lookup.
TEST_F(GroupwareTest, LookupsByIdSeeTheOwnersItemsAsTheStoreHasThem) {
  install(4, 0, 2520);
  Ref<IGWAccount> account;
  login("alice", account);
  // Adds an item to the owner's root folder and moves it to the trash when asked.
  auto add = [&](int64_t owner, bool trashed) {
    Folder root;
    EXPECT_TRUE(m_po->FindSpecialFolder(owner, FOLDER_ROOT, root));
    Item item;
    item.ownerId = owner;
    item.folderId = root.id;
    EXPECT_NE(m_po->AddItem(item), 0);
    if (trashed) {
      EXPECT_TRUE(m_po->DeleteItem(item.id));
    }
    return item;
  };
  const Item live = add(m_alice, false), trashed = add(m_alice, true), bobs = add(m_bob, true);
  Ref<IGWTrash> trash;
  Get([&](IUnknown** o) { return account->get_Trash(o); }, IID_GWTrash, trash);
  Ref<IGWTrashEntries> entries;
  Get([&](IUnknown** o) { return trash->get_Entries(o); }, IID_GWTrashEntries, entries);
  auto lookUp = [&](const std::string& id, HRESULT& message, HRESULT& inTrash) {
    BSTR text = BstrFromUtf8(id);
    Ref<IUnknown> found;
    message = account->GetMessage(text, found.unk());
    if (message == S_OK) {
      Ref<IGWMessage> asMessage;
      ASSERT_TRUE(Ask(found.p, IID_GWMessage, asMessage));
      BSTR read = nullptr;
      ASSERT_EQ(asMessage->get_MessageId(&read), S_OK);
      EXPECT_EQ(Read(read), id);
    }
    VARIANT key = Empty();
    key.vt = VT_BSTR;
    key.bstrVal = text;
    Ref<IUnknown> entry;
    inTrash = entries->Find(key, entry.unk());
    VariantClear(&key);
  };
  struct Case {
    std::string id;
    HRESULT message, inTrash;
  };
  // alice's live item: found by GetMessage, not in the trash; her trashed item: found by both;
  // bob's item, though in bob's trash: found by neither; an unknown id: neither.
  const Case cases[] = {{live.itemId, S_OK, E_INVALIDARG},
                        {trashed.itemId, S_OK, S_OK},
                        {bobs.itemId, E_INVALIDARG, E_INVALIDARG},
                        {"no such item", E_INVALIDARG, E_INVALIDARG}};
  for (const Case& c : cases) {
    HRESULT message = E_FAIL, inTrash = E_FAIL;
    lookUp(c.id, message, inTrash);
    EXPECT_EQ(message, c.message) << c.id;
    EXPECT_EQ(inTrash, c.inTrash) << c.id;
  }
  // Trashed through m_po after the lookups above; the next lookup finds it in the trash at once.
  ASSERT_TRUE(m_po->DeleteItem(live.id));
  HRESULT message = E_FAIL, inTrash = E_FAIL;
  lookUp(live.itemId, message, inTrash);
  EXPECT_EQ(message, S_OK);
  EXPECT_EQ(inTrash, S_OK);
}

// Finding a field reads it once, and that read serves its name and first
// value; a later read, and a read after this connection wrote, read the
// store again.
TEST_F(GroupwareTest, AFoundFieldReadsTheStoreAfterItsFirstValueOrAWrite) {
  install(4, 0, 2520);
  AddressBook system;
  ASSERT_TRUE(m_po->FindBook(m_alice, "KVPO Address Book", system));
  const std::vector<int64_t> rows = m_po->BookEntries(system.id);
  ASSERT_FALSE(rows.empty());
  // A field that is not required, with the value Adams.
  ASSERT_TRUE(m_po->AddField(rows[0], EntryField{"Last Name", 1, "Adams", false}));
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWAddressBooks> books;
  Get([&](IUnknown** o) { return account->get_AddressBooks(o); }, IID_GWAddressBooks, books);
  Ref<IGWAddressBook> book;
  VARIANT one = Long(1);
  Get([&](IUnknown** o) { return books->Item(one, o); }, IID_GWAddressBook, book);
  Ref<IGWAddressBookEntries> entries;
  Get([&](IUnknown** o) { return book->get_Entries(o); }, IID_GWAddressBookEntries, entries);
  Ref<IGWAddressBookEntry> entry;
  Get([&](IUnknown** o) { return entries->Item(one, o); }, IID_GWAddressBookEntry, entry);
  Ref<IGWFields> fields;
  Get([&](IUnknown** o) { return entry->get_Fields(o); }, IID_GWFields, fields);
  auto find = [&](Ref<IGWField>& out) {
    VARIANT name = Text("last name"), type = Long(1);
    Get([&](IUnknown** o) { return fields->Item(name, type, o); }, IID_GWField, out);
    VariantClear(&name);
  };
  auto value = [](IGWField* field) {
    VARIANT read = Empty();
    read.vt = VT_BSTR;
    if (field->get_Value(&read) != S_OK) return std::string("(failed)");
    const std::string text = read.vt == VT_BSTR ? Utf8FromBstr(read.bstrVal) : std::string("(null)");
    VariantClear(&read);
    return text;
  };
  Ref<IGWField> first, second;
  // Two objects for the same field, found one after the other.
  find(first);
  find(second);
  BSTR name = nullptr;
  ASSERT_EQ(first->get_Name(&name), S_OK);
  EXPECT_EQ(Read(name), "Last Name");
  EXPECT_EQ(value(first.p), "Adams");
  // Another connection's change shows at the next read.
  ASSERT_TRUE(m_po->SetFieldValue(rows[0], "Last Name", "Baker"));
  // first already read its value once, so this read goes to the store and sees Baker.
  EXPECT_EQ(value(first.p), "Baker");
  // This connection's own write shows at once, even at a first read.
  Ref<IGWField> third;
  find(third);
  VARIANT written = Text("Clark");
  // third was found before this write through second, yet its first read shows Clark: a write on
  // this connection sends the next read to the store.
  EXPECT_EQ(second->put_Value(written), S_OK);
  VariantClear(&written);
  EXPECT_EQ(value(third.p), "Clark");
}

}  // namespace
}  // namespace platform::gw::testing

namespace platform::gw::testing {
namespace {

// A table's column, added by name.
int32_t Column(IGWContentsTable* table, const char* name) {
  BSTR text = BstrFromUtf8(name);
  int32_t column = 0;
  const HRESULT hr = table->AddColumn(text, &column);
  SysFreeString(text);
  // 0 marks a column the table refused; columns start at 1.
  return hr == S_OK ? column : 0;
}

// A cell as text: "<null>", "<none>", the text, a flag as "true"/"false", a
// number in decimal.
std::string CellText(IGWContentsTable* table, int32_t row, int32_t column) {
  VARIANT value;
  VariantInit(&value);
  // "<refused>" marks a failed Cell call, such as a row or column out of range.
  if (table->Cell(row, column, &value) != S_OK) return "<refused>";
  switch (value.vt) {
    case VT_NULL: return "<null>";
    case VT_EMPTY: return "<none>";
    case VT_BOOL: return value.boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_I4: return std::to_string(value.lVal);
    // Dates print with std::to_string's six decimals, the same form the test builds from
    // item.modified.
    case VT_DATE: return std::to_string(value.date);
    case VT_BSTR: return Read(value.bstrVal);
    default: VariantClear(&value); return "<other>";
  }
}

// The tables show what the store holds, read in one go: a search list's
// items in its order, every item of the account with its trash state, a
// book's entries with their fields; a row's object is that row's item or
// entry.
TEST_F(GroupwareTest, ContentsTablesShowTheRowsOfAListAnAccountAndABook) {
  install(4, 0, 2520);
  Folder mailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_alice, FOLDER_MAILBOX, mailbox));
  std::vector<Item> items(3);
  const char* subjects[] = {"kept", "hidden", "deleted"};
  for (size_t n = 0; n < items.size(); ++n) {
    items[n].ownerId = m_alice;
    items[n].folderId = mailbox.id;
    items[n].subject = subjects[n];
    // Distinct modify dates 45000.25, 45001.25 and 45002.25, by index.
    items[n].modified = 45000.25 + static_cast<double>(n);
    ASSERT_GT(m_po->AddItem(items[n]), 0);
  }
  // Flag19 set to 1 shows in the Hidden column.
  ASSERT_TRUE(m_po->SetItemField(items[1].id, ItemField::Flag19, int64_t{1}));
  // items[2] goes to the trash, so the search list has two rows.
  ASSERT_TRUE(m_po->DeleteItem(items[2].id));
  Item bobs;
  bobs.ownerId = m_bob;
  Folder bobsMailbox;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_bob, FOLDER_MAILBOX, bobsMailbox));
  bobs.folderId = bobsMailbox.id;
  // bob's item must show in none of alice's tables.
  ASSERT_GT(m_po->AddItem(bobs), 0);

  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWAllMessages> all;
  Get([&](IUnknown** o) { return account->get_AllMessages(o); }, IID_GWAllMessages, all);

  // The search list: the two items outside the trash, in the list's order.
  Ref<IGWMessageList> list;
  VARIANT filter = Text("MAIL");
  Get([&](IUnknown** o) { return all->Find(filter, o); }, IID_GWMessageList, list);
  VariantClear(&filter);
  Ref<IGWContentsTable> listTable;
  Get([&](IUnknown** o) { return list->get_ContentsTable(o); }, IID_GWContentsTable, listTable);
  const int32_t id = Column(listTable.p, "Id"), hidden = Column(listTable.p, "Hidden");
  EXPECT_EQ(Column(listTable.p, "Subject"), 0);  // not a column of item tables
  int32_t rows = 0;
  ASSERT_EQ(listTable->get_RowCount(&rows), S_OK);
  int32_t count = 0;
  ASSERT_EQ(list->get_Count(&count), S_OK);
  ASSERT_EQ(rows, count);
  ASSERT_EQ(rows, 2);
  // Each row's cells and row object must match the list's item at the same position.
  for (int32_t row = 1; row <= rows; ++row) {
    VARIANT index = Long(row);
    Ref<IGWMessage> listed;
    Get([&](IUnknown** o) { return list->Item(index, o); }, IID_GWMessage, listed);
    BSTR listedId = nullptr;
    ASSERT_EQ(listed->get_MessageId(&listedId), S_OK);
    const std::string expected = Read(listedId);
    EXPECT_EQ(CellText(listTable.p, row, id), expected);
    EXPECT_EQ(CellText(listTable.p, row, hidden), expected == items[1].itemId ? "true" : "false");
    Ref<IGWMessage> object;
    Get([&](IUnknown** o) { return listTable->RowObject(row, o); }, IID_GWMessage, object);
    BSTR objectId = nullptr;
    ASSERT_EQ(object->get_MessageId(&objectId), S_OK);
    EXPECT_EQ(Read(objectId), expected);
  }
  EXPECT_EQ(CellText(listTable.p, 3, id), "<refused>");
  // Row 3 and column 3 lie past the two rows and two columns.
  EXPECT_EQ(CellText(listTable.p, 1, 3), "<refused>");

  // The account: every item of its own, the trash's too, none of Bob's.
  Ref<IGWContentsTable> accountTable;
  Get([&](IUnknown** o) { return all->get_ContentsTable(o); }, IID_GWContentsTable, accountTable);
  const int32_t itemId = Column(accountTable.p, "Id"), modified = Column(accountTable.p, "Modified"),
                deleted = Column(accountTable.p, "Deleted"), className = Column(accountTable.p, "Class Name");
  ASSERT_EQ(accountTable->get_RowCount(&rows), S_OK);
  // Three rows in the order the items were added, the trashed one last with Deleted true.
  ASSERT_EQ(rows, 3);
  for (int32_t row = 1; row <= rows; ++row) {
    const Item& item = items[static_cast<size_t>(row) - 1];
    EXPECT_EQ(CellText(accountTable.p, row, itemId), item.itemId);
    EXPECT_EQ(CellText(accountTable.p, row, deleted), row == 3 ? "true" : "false");
    EXPECT_EQ(CellText(accountTable.p, row, className), "GW.MESSAGE.MAIL");
    if (row == 1) {
      EXPECT_EQ(CellText(accountTable.p, row, modified), std::to_string(item.modified));
    }
  }
  // A table shows the store as its read found it; a new one reads again.
  ASSERT_TRUE(m_po->DeleteItem(items[0].id));
  // The earlier table still shows false: it answers from what its own read found.
  EXPECT_EQ(CellText(accountTable.p, 1, deleted), "false");
  Ref<IGWContentsTable> again;
  Get([&](IUnknown** o) { return all->get_ContentsTable(o); }, IID_GWContentsTable, again);
  const int32_t againDeleted = Column(again.p, "Deleted");
  EXPECT_EQ(CellText(again.p, 1, againDeleted), "true");

  // A book: the entries' own values and any field, present, empty or absent.
  const int64_t bookId = m_po->AddBook(m_alice, "Friends");
  Entry ann;
  ann.bookId = bookId;
  ann.displayName = "Ann";
  ann.email = "ann@example.org";
  ASSERT_GT(m_po->AddEntry(ann), 0);
  ASSERT_TRUE(m_po->AddField(ann.id, EntryField{"Office Phone Number", 1, std::string("555 0100"), false}));
  // Notes is present without a value; Acme has neither field.
  ASSERT_TRUE(m_po->AddField(ann.id, EntryField{"Notes", 1, std::nullopt, false}));
  Entry org;
  org.bookId = bookId;
  org.displayName = "Acme";
  org.objectType = OBJECT_ORGANISATION;
  ASSERT_GT(m_po->AddEntry(org), 0);
  Ref<IGWAddressBookEntries> entries;
  OpenBookEntries(account.p, "Friends", entries);
  Ref<IGWContentsTable> bookTable;
  Get([&](IUnknown** o) { return entries->get_ContentsTable(o); }, IID_GWContentsTable, bookTable);
  const char* const columns[] = {"Display Name", "E-Mail Address", "Object Type", "Revision",
                                 "Address Book Name", "office phone number", "Notes"};
  std::vector<int32_t> numbers;
  for (const char* name : columns) numbers.push_back(Column(bookTable.p, name));
  ASSERT_EQ(bookTable->get_RowCount(&rows), S_OK);
  ASSERT_EQ(rows, 2);
  const std::vector<std::vector<std::string>> expected = {
      {"Ann", "ann@example.org", "1", "4", "Friends", "555 0100", "<null>"},
      {"Acme", "", "3", "2", "Friends", "<none>", "<none>"}};
  for (int32_t row = 1; row <= rows; ++row) {
    for (size_t c = 0; c < numbers.size(); ++c) {
      EXPECT_EQ(CellText(bookTable.p, row, numbers[c]), expected[static_cast<size_t>(row) - 1][c])
          << "row " << row << ", " << columns[c];
    }
  }
  Ref<IGWAddressBookEntry> entry;
  // Row 2's object is Acme's entry.
  Get([&](IUnknown** o) { return bookTable->RowObject(2, o); }, IID_GWAddressBookEntry, entry);
  BSTR name = nullptr;
  ASSERT_EQ(entry->get_DisplayName(&name), S_OK);
  EXPECT_EQ(Read(name), "Acme");
}

// An account's update gathers its writes: another connection sees none of
// them until the update is committed, and then all of them.
// An item made with a key has it from the insert that makes it: the store
// holds it before any other write, the message and the account's table show
// it, sending keeps it on the sent item, and no copy delivered to a
// recipient carries it (neither Bob's nor the one Alice sends herself). A
// put replaces or removes it; an item made without one (the VT_NULL of
// earlier callers) has none, and a key too long is refused with the item.
TEST_F(GroupwareTest, AKeyIsStoredWithTheItemAndStaysOnlyWithTheSentItem) {
  install(4, 0, 2520);
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWFolder> work;
  Get([&](IUnknown** o) { return account->get_WorkInProgressFolder(o); }, IID_GWFolder, work);
  Ref<IGWMessages> messages;
  Get([&](IUnknown** o) { return work->get_Messages(o); }, IID_GWMessagesF1, messages);
  // Adds a draft mail with the given key variant; out is set only on success.
  const auto add = [&](const VARIANT& key, Ref<IGWMessage>& out) {
    VARIANT cls = Text("GW.MESSAGE.MAIL"), box = Long(BOX_DRAFT);
    Ref<IUnknown> raw;
    const HRESULT hr = messages->Add(cls, box, key, raw.unk());
    VariantClear(&cls);
    if (hr == S_OK) Ask(raw.p, IID_GWMessage, out);
    return hr;
  };
  const auto keyOf = [&](IGWMessage* message) {
    BSTR text = nullptr;
    EXPECT_EQ(message->get_MadeKey(&text), S_OK);
    return Read(text);
  };
  // Reads the key as stored, looking among either user's items.
  const auto storedKey = [&](const std::string& itemId) {
    Item item;
    EXPECT_TRUE(m_po->FindItem(m_alice, itemId, item) || m_po->FindItem(m_bob, itemId, item));
    const FieldValue key = m_po->GetItemField(item.id, ItemField::MadeKey);
    return std::holds_alternative<std::string>(key) ? std::get<std::string>(key) : std::string("<none>");
  };
  const auto idOf = [&](IGWMessage* message) {
    BSTR text = nullptr;
    EXPECT_EQ(message->get_MessageId(&text), S_OK);
    return Read(text);
  };

  VARIANT key = Text("made for ZV.2FC: 1 :7");
  Ref<IGWMessage> keyed;
  ASSERT_EQ(add(key, keyed), S_OK);
  VariantClear(&key);
  ASSERT_NE(keyed.p, nullptr);
  const std::string keyedId = idOf(keyed.p);
  EXPECT_EQ(storedKey(keyedId), "made for ZV.2FC: 1 :7");  // nothing else written yet
  EXPECT_EQ(keyOf(keyed.p), "made for ZV.2FC: 1 :7");

  VARIANT none = Empty();
  none.vt = VT_NULL;
  Ref<IGWMessage> plain;
  ASSERT_EQ(add(none, plain), S_OK);
  EXPECT_EQ(storedKey(idOf(plain.p)), "<none>");
  // VT_NULL stores no key, and the message reports an empty text.
  EXPECT_EQ(keyOf(plain.p), "");
  Folder workFolder;
  ASSERT_TRUE(m_po->FindSpecialFolder(m_alice, FOLDER_WORK_IN_PROGRESS, workFolder));
  VARIANT tooLong = Text(std::string(1025, 'k'));
  Ref<IGWMessage> refused;
  EXPECT_EQ(add(tooLong, refused), E_INVALIDARG);
  VariantClear(&tooLong);
  // The refused add makes no item: the folder still holds only the two drafts.
  EXPECT_EQ(m_po->CountFolderItems(workFolder.id), 2);

  // Sent to Bob and to Alice herself.
  Ref<IGWRecipients> recipients;
  Get([&](IUnknown** o) { return keyed->get_Recipients(o); }, IID_GWRecipients, recipients);
  // By display name: one copy goes to bob's mailbox and one to alice's own.
  for (const char* name : {"Bob Brown", "Alice Adams"}) {
    BSTR text = BstrFromUtf8(name);
    VARIANT to = Long(RECIPIENT_TO);
    Ref<IGWRecipient> recipient;
    Get([&](IUnknown** o) { return recipients->AddByName(text, to, o); }, IID_GWRecipient, recipient);
    SysFreeString(text);
  }
  Ref<IUnknown> sent;
  ASSERT_EQ(keyed->Send(sent.unk()), S_OK);
  Ref<IGWMessage> sentItem;
  ASSERT_TRUE(Ask(sent.p, IID_GWMessage, sentItem));
  // The sent item keeps the key and the draft's id, which is why keyedId later reads the key put
  // on the sent item.
  EXPECT_EQ(keyOf(sentItem.p), "made for ZV.2FC: 1 :7");
  for (const int64_t owner : {m_alice, m_bob}) {
    Folder mailbox;
    ASSERT_TRUE(m_po->FindSpecialFolder(owner, FOLDER_MAILBOX, mailbox));
    const std::vector<int64_t> copies = m_po->FolderItems(mailbox.id);
    ASSERT_EQ(copies.size(), 1u) << owner;
    // Each mailbox holds exactly one delivered copy, and it carries no key.
    EXPECT_FALSE(std::holds_alternative<std::string>(m_po->GetItemField(copies[0], ItemField::MadeKey))) << owner;
  }

  // The account's table shows the keys: the sent item's, and none for the rest.
  Ref<IGWAllMessages> all;
  Get([&](IUnknown** o) { return account->get_AllMessages(o); }, IID_GWAllMessages, all);
  Ref<IGWContentsTable> table;
  Get([&](IUnknown** o) { return all->get_ContentsTable(o); }, IID_GWContentsTable, table);
  const int32_t id = Column(table.p, "Id"), madeKey = Column(table.p, "Made Key");
  ASSERT_NE(madeKey, 0);
  int32_t rows = 0;
  ASSERT_EQ(table->get_RowCount(&rows), S_OK);
  ASSERT_EQ(rows, 3);  // the sent item, the plain draft, Alice's own copy
  for (int32_t row = 1; row <= rows; ++row) {
    EXPECT_EQ(CellText(table.p, row, madeKey), CellText(table.p, row, id) == keyedId ? "made for ZV.2FC: 1 :7" : "<none>")
        << CellText(table.p, row, id);
  }

  // Replaced, then removed.
  BSTR whole = BstrFromUtf8("whole");
  EXPECT_EQ(sentItem->put_MadeKey(whole), S_OK);
  SysFreeString(whole);
  EXPECT_EQ(keyOf(sentItem.p), "whole");
  EXPECT_EQ(storedKey(keyedId), "whole");
  BSTR empty = BstrFromUtf8("");
  // An empty text removes the key from the store.
  EXPECT_EQ(sentItem->put_MadeKey(empty), S_OK);
  SysFreeString(empty);
  EXPECT_EQ(storedKey(keyedId), "<none>");
}

// The note of a change carried into an item is kept with it, and writing
// it leaves the item's modify date as it was (it changes nothing of the
// item); a later change of the item dates it and leaves the note. An empty
// note removes it, one too long is refused.
TEST_F(GroupwareTest, ANoteOfACarriedChangeIsKeptWithoutDatingTheItem) {
  install(4, 0, 2520);
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWFolder> mailbox;
  Get([&](IUnknown** o) { return account->get_MailboxFolder(o); }, IID_GWFolder, mailbox);
  Ref<IGWMessages> messages;
  Get([&](IUnknown** o) { return mailbox->get_Messages(o); }, IID_GWMessagesF1, messages);
  VARIANT cls = Text("GW.MESSAGE.NOTE"), box = Long(BOX_PERSONAL), none = Empty();
  none.vt = VT_NULL;
  Ref<IUnknown> raw;
  ASSERT_EQ(messages->Add(cls, box, none, raw.unk()), S_OK);
  VariantClear(&cls);
  Ref<IGWMessage> note;
  ASSERT_TRUE(Ask(raw.p, IID_GWMessage, note));
  BSTR idText = nullptr;
  ASSERT_EQ(note->get_MessageId(&idText), S_OK);
  Item item;
  ASSERT_TRUE(m_po->FindItem(m_alice, Read(idText), item));
  const auto noteOf = [&] {
    BSTR text = nullptr;
    EXPECT_EQ(note->get_CarriedChange(&text), S_OK);
    return Read(text);
  };
  const auto modified = [&] {
    DATE date = 0;
    EXPECT_EQ(note->get_Modified(&date), S_OK);
    return date;
  };
  const auto put = [&](const std::string& text) {
    BSTR value = BstrFromUtf8(text);
    const HRESULT hr = note->put_CarriedChange(value);
    SysFreeString(value);
    return hr;
  };
  EXPECT_EQ(noteOf(), "");
  // An old modify date, read into the object by Refresh, so any dating shows as a move away from
  // 1000.
  ASSERT_TRUE(m_po->SetItemField(item.id, ItemField::Modified, 1000.0));
  EXPECT_EQ(note->Refresh(), S_OK);

  ASSERT_EQ(put("carried from a handheld"), S_OK);
  EXPECT_EQ(noteOf(), "carried from a handheld");
  // Writing the note keeps 1000, in the object and in the store.
  EXPECT_EQ(modified(), 1000.0);
  EXPECT_EQ(std::get<std::string>(m_po->GetItemField(item.id, ItemField::CarriedChange)), "carried from a handheld");
  EXPECT_EQ(std::get<double>(m_po->GetItemField(item.id, ItemField::Modified)), 1000.0);

  ASSERT_EQ(note->put_Priority(3), S_OK);
  // Any other write dates the item and leaves the note as it was.
  EXPECT_GT(modified(), 1000.0);
  EXPECT_EQ(noteOf(), "carried from a handheld");

  // A note of 1025 characters is refused and the old one stays; an empty note then stores nothing.
  EXPECT_EQ(put(std::string(1025, 'n')), E_INVALIDARG);
  EXPECT_EQ(noteOf(), "carried from a handheld");
  ASSERT_EQ(put(""), S_OK);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(m_po->GetItemField(item.id, ItemField::CarriedChange)));
}

TEST_F(GroupwareTest, AnUpdateIsStoredWholeAtItsCommit) {
  install(4, 0, 2520);
  const int64_t bookId = m_po->AddBook(m_alice, "Friends");
  Entry ann;
  ann.bookId = bookId;
  ann.displayName = "Ann";
  ASSERT_GT(m_po->AddEntry(ann), 0);
  Ref<IGWAccount> account;
  login("alice", account);
  Ref<IGWAddressBookEntries> entries;
  OpenBookEntries(account.p, "Friends", entries);
  VARIANT first = Long(1);
  Ref<IGWAddressBookEntry> entry;
  Get([&](IUnknown** o) { return entries->Item(first, o); }, IID_GWAddressBookEntry, entry);

  ASSERT_EQ(account->BeginUpdate(), S_OK);
  // Only one update can be open at a time.
  EXPECT_EQ(account->BeginUpdate(), E_UNEXPECTED);
  for (const char* name : {"Ann B.", "Ann Brown"}) {
    BSTR text = BstrFromUtf8(name);
    EXPECT_EQ(entry->put_DisplayName(text), S_OK);
    SysFreeString(text);
  }
  // A new entry Dee with no email, added inside the update.
  VARIANT fields[3] = {Text("Dee"), Text(""), Text("NGW")};
  VARIANT person = Long(OBJECT_PERSON);
  Ref<IUnknown> added;
  EXPECT_EQ(entries->Add(fields[0], fields[1], fields[2], person, added.unk()), S_OK);
  for (VARIANT& v : fields) VariantClear(&v);
  // The connection that writes sees its own writes; another one none yet.
  BSTR own = nullptr;
  ASSERT_EQ(entry->get_DisplayName(&own), S_OK);
  EXPECT_EQ(Read(own), "Ann Brown");
  Entry seen;
  ASSERT_TRUE(m_po->GetEntry(ann.id, seen));
  // m_po reads the committed store: still Ann and a single entry.
  EXPECT_EQ(seen.displayName, "Ann");
  EXPECT_EQ(m_po->BookEntries(bookId).size(), 1u);
  ASSERT_EQ(account->CommitUpdate(), S_OK);
  ASSERT_TRUE(m_po->GetEntry(ann.id, seen));
  EXPECT_EQ(seen.displayName, "Ann Brown");
  // Revision 4: 2 for the entry plus one per rename; both renames count although only the last
  // name stays.
  EXPECT_EQ(seen.revision, 4);
  EXPECT_EQ(m_po->BookEntries(bookId).size(), 2u);
  // Without an update open the commit has nothing to do.
  EXPECT_EQ(account->CommitUpdate(), S_OK);
}

}  // namespace
}  // namespace platform::gw::testing
