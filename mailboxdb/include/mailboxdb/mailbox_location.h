#pragma once
// Where the handheld's mailbox lies: the client's settings key on the
// handheld (HKEY_CURRENT_USER), the value naming the mailbox directory, the
// directory used when none is named, the database folder inside it and the
// reset marker there. Shared by the client and the Today data library.

inline constexpr char16_t kClientEnvironmentKey[] = u"Software\\Zelvo\\pdaclient\\Kestrovane\\Environment";
inline constexpr char16_t kMailboxDirectoryValue[] = u"Mailbox Directory";
inline constexpr char16_t kDefaultMailboxDirectory[] = u"\\Program Files\\Varnholt\\pdaclient";
inline constexpr char16_t kDatabaseFolder[] = u"ofuser";
inline constexpr char16_t kResetMarker[] = u"default.ini";
