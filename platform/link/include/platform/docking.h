#pragma once
// Where the docking link keeps its facts in the two registries.
//
// Handheld (written by `devicehost create`, HKEY_LOCAL_MACHINE):
//   Ident                          "Name"  the device name (REG_SZ)
//   System\Kestrovane\Device       "Owner" (REG_SZ), "Device Id" (REG_DWORD,
//                                  never 0), "Memory Total KB", "Memory Free KB",
//                                  "OS Major", "OS Minor", "OS Build" (REG_DWORD)
//   System\Kestrovane\RemoteCall   one REG_DWORD value (1) per library stem in
//                                  \Windows that the desktop may invoke
// Desktop (written by `devicehost serve` when it docks, HKEY_CURRENT_USER):
//   Software\Kestrovane\Docking              "Current Device" (REG_DWORD)
//   Software\Kestrovane\Docking\Partners\XXXXXXXX   (the device id in hex)
//                                  "DisplayName", "OemInfo", "Briefcase Path" (REG_SZ)
// and the connection manager's class under HKEY_CLASSES_ROOT\CLSID (written by
// `devicehost setup`).

namespace platform::docking {

inline constexpr char16_t kIdentKey[] = u"Ident";
inline constexpr char16_t kIdentName[] = u"Name";
inline constexpr char16_t kDeviceKey[] = u"System\\Kestrovane\\Device";
inline constexpr char16_t kOwnerValue[] = u"Owner";
inline constexpr char16_t kDeviceIdValue[] = u"Device Id";
inline constexpr char16_t kMemoryTotalValue[] = u"Memory Total KB";
inline constexpr char16_t kMemoryFreeValue[] = u"Memory Free KB";
inline constexpr char16_t kOsMajorValue[] = u"OS Major";
inline constexpr char16_t kOsMinorValue[] = u"OS Minor";
inline constexpr char16_t kOsBuildValue[] = u"OS Build";
inline constexpr char16_t kRemoteCallKey[] = u"System\\Kestrovane\\RemoteCall";

inline constexpr char kDockingKey[] = "Software\\Kestrovane\\Docking";
inline constexpr char kCurrentDeviceValue[] = "Current Device";
inline constexpr char kPartnersKey[] = "Software\\Kestrovane\\Docking\\Partners";
inline constexpr char kDisplayNameValue[] = "DisplayName";
inline constexpr char kOemInfoValue[] = "OemInfo";
inline constexpr char kBriefcasePathValue[] = "Briefcase Path";

}  // namespace platform::docking
