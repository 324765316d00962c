#pragma once
// The kind of file system a path lies on, as the benchmarks print it: a
// figure measured on a tmpfs hides every fsync.

#include <sys/statfs.h>

#include <cstdio>
#include <string>

inline constexpr unsigned long kTmpfsMagic = 0x01021994;

inline std::string FileSystemOf(const std::string& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext4";
    case kTmpfsMagic: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlayfs";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(info.f_type));
      return text;
    }
  }
}
