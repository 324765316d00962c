#pragma once
// One folder of the handheld mailbox's folder tree: its name, the key that
// items refer to (an item's folder key), the key of its parent, its type and
// flags, and its children. The tree is stored depth-first in the user store's
// folder block (kind 5); each stored node:
//   offset 0   u32  presence bits: 1 name, 2 key, 4 parent key (set when the
//                   text is not empty); the other bits 0
//   offset 4   u8   number of direct children (0 to 255)
//   offset 5   u32  type
//   offset 9   u32  user-folder flag
//   offset 13  u32  system flag
//   offset 17  u32  subtype
//   offset 21  name, key, parent key: each present one as a u8-counted
//              UTF-16LE text
//   then the children, each a node in this form.
// The folder block's reserved length counts 10 bytes more than is written
// for every node below the root (ByteSize); readers go by the nodes.

#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_codec.h"
#include "platform/wintypes.h"

class CFolderList;
class CFolderRecord;

// Folder types.
constexpr platform::DWORD FOLDER_TYPE_MAILBOX = 1;
constexpr platform::DWORD FOLDER_TYPE_ROOT = 2;
constexpr platform::DWORD FOLDER_TYPE_USER = 4;
constexpr platform::DWORD FOLDER_TYPE_CABINET = 5;
constexpr platform::DWORD FOLDER_TYPE_CALENDAR = 6;
constexpr platform::DWORD FOLDER_TYPE_WORK_IN_PROGRESS = 7;
constexpr platform::DWORD FOLDER_TYPE_SENT_ITEMS = 12;
constexpr platform::DWORD FOLDER_TYPE_TRASH = 30;
constexpr platform::DWORD FOLDER_TYPE_TRASH_DESKTOP = 666;  // the engine's default tree

// Presence bits of a stored node.
constexpr platform::DWORD FOLDER_HAS_NAME = 0x1;
constexpr platform::DWORD FOLDER_HAS_KEY = 0x2;
constexpr platform::DWORD FOLDER_HAS_PARENT_KEY = 0x4;

constexpr platform::DWORD FOLDER_NODE_HEAD_LENGTH = 21;
// A folder holds at most this many direct children: the stored count is a byte.
constexpr size_t FOLDER_MAX_CHILDREN = 255;
// Deepest nesting that is written or read (the root is level 0): a damaged
// block cannot drive the reader's recursion without end.
constexpr int FOLDER_MAX_DEPTH = 64;

// Errors of CFolderRecord::Write and Read beyond the usual ones.
constexpr int FOLDER_ERROR_TOO_MANY_CHILDREN = -124;  // more than 255 direct children
constexpr int FOLDER_ERROR_TEXT_TOO_LONG = -126;      // a text over 255 units
constexpr int FOLDER_ERROR_TOO_DEEP = -127;           // nesting beyond FOLDER_MAX_DEPTH
constexpr int FOLDER_ERROR_SHORT_TEXT = -8;           // a present text cut short

// A folder name as a stored node holds it: cut to 255 UTF-16 units on a
// character boundary (a name is shown, never matched, so a cut one serves).
std::u16string StorableFolderName(std::u16string_view name);

// The account's special folders, which a run finds by their kind rather than
// by their name: the default tree's (Mailbox, the root, the Cabinet, the
// Calendar, Work In Progress, Sent Items) and the further ones (8, the
// Checklist; 13) that earlier runs mapped. The trash is none of them: no run
// maps it. The one list of them.
inline constexpr platform::DWORD kSpecialFolderKinds[] = {
    FOLDER_TYPE_MAILBOX, FOLDER_TYPE_ROOT, FOLDER_TYPE_CABINET, FOLDER_TYPE_CALENDAR, FOLDER_TYPE_WORK_IN_PROGRESS,
    8,                   FOLDER_TYPE_SENT_ITEMS, 13};
bool IsSpecialFolderKind(platform::DWORD type);
// The special folders every tree is made with (the root, the Mailbox, the
// Cabinet, the Calendar, Work In Progress): a run maps them onto the
// account's folders of their kind and never adds one. The other special
// folders (8, Sent Items, which trees of earlier builds lack, 13) are added
// to a tree that lacks them where they are chosen, as user folders are.
bool IsFolderKindOfEveryTree(platform::DWORD type);
// The kinds the client's folder tree leaves out, with everything below them
// (14 and 15): no item is filed on the handheld under such a folder, and
// the console does not offer one.
bool IsHiddenFolderKind(platform::DWORD type);

// What a stored tree holds as its writers make it (the default tree, the
// engine's folders for pdaclient's). A tree read from a handheld that breaks
// one of these rules was damaged after it was written (a bad sector, a write
// cut short), and its folders cannot be trusted.
enum class FolderDamage {
  None,
  RootNotRoot,        // the root is not a system folder of type 2 with a key and no parent key
  KindOutOfRange,     // a type no folder has (folder types are 0 to 15, 30 and 666)
  FlagsInconsistent,  // a system flag other than 0 and 1, or a user-folder flag not its opposite
  SystemKind,         // a system folder of a type no system folder has, or a root below the root
  NoKey,              // a folder without the key its items name it by
  KeyTwice,           // two folders with one key
  NoSuchParent,       // a parent key (or none) that names no folder of the tree
  ParentLoop,         // parent keys that lead round a loop instead of up to the root
};
struct FolderTreeCheck {
  FolderDamage damage = FolderDamage::None;
  const CFolderRecord* folder = nullptr;  // the damaged folder (the second one of a key twice)
};
// Checks every folder of the tree, in pre-order: the first damage found.
FolderTreeCheck CheckFolderTree(const CFolderRecord& root);

class CFolderRecord {
 public:
  // An empty folder: type 0, a user folder, not a system folder.
  CFolderRecord();
  CFolderRecord(std::u16string_view name, platform::DWORD type, platform::DWORD system,
                std::u16string_view key, CFolderRecord* parent);
  // Desktop form: UTF-8 texts.
  CFolderRecord(std::string_view name, platform::DWORD type, platform::DWORD system,
                std::string_view key, CFolderRecord* parent);
  ~CFolderRecord();
  CFolderRecord(const CFolderRecord&) = delete;
  CFolderRecord& operator=(const CFolderRecord&) = delete;

  // Sets type and system flag (the user-folder flag becomes the opposite),
  // name, key, the parent and the parent key (the parent's key, empty
  // without a parent).
  void Set(std::u16string_view name, platform::DWORD type, platform::DWORD system,
           std::u16string_view key, CFolderRecord* parent);
  void Set(std::string_view name, platform::DWORD type, platform::DWORD system,
           std::string_view key, CFolderRecord* parent);

  // Appends a folder to the child list (made when missing) and takes it
  // over: 0, -10 when memory runs out or the folder is null.
  int AddChild(std::unique_ptr<CFolderRecord> folder);
  // Makes an empty child list when there is none: 0, -1 without memory.
  int EnsureChildList();
  CFolderList* GetChildren() const { return m_pChildren.get(); }
  // Number of direct children (0 without a list).
  size_t GetChildCount() const;

  // Appends the stored node (with the children when recursive): 0,
  // FOLDER_ERROR_TOO_MANY_CHILDREN, FOLDER_ERROR_TEXT_TOO_LONG,
  // FOLDER_ERROR_TOO_DEEP, or -125 when a child cannot be written. On an
  // error the writer holds part of the node; callers write nothing then.
  int Write(platform::ByteWriter& writer, bool bRecursive, int depth = 0) const;
  // Reads a stored node (and its children when recursive), replacing what
  // the folder held: 0, -7 short head, FOLDER_ERROR_SHORT_TEXT, -101 no
  // memory for the child list, -105 a child cannot be read (reading stops at
  // that child), FOLDER_ERROR_TOO_DEEP.
  int Read(platform::ByteReader& reader, bool bRecursive, int depth = 0);

  // The folder block's length for this folder: 21 + (1 + 2n for each present
  // text), plus 10 for every node other than the root; with the descendants
  // when recursive.
  platform::DWORD ByteSize(bool bRecursive) const;
  // 1 + the number of descendants when recursive, else 1.
  platform::DWORD Count(bool bRecursive) const;
  // The folder's level below the root of its tree (the root is level 0),
  // by its parent links.
  int Depth() const;

  platform::DWORD GetPresenceBits() const;

  platform::DWORD m_dwType = 0;
  platform::DWORD m_dwUserFolder = 1;  // always the opposite of the system flag
  platform::DWORD m_dwSystem = 0;
  platform::DWORD m_dwSubtype = 0;
  std::u16string m_strName;
  std::u16string m_strKey;
  std::u16string m_strParentKey;
  CFolderRecord* m_pParent = nullptr;  // not owned

 private:
  platform::DWORD OwnSize() const;
  platform::DWORD SizeBelow(bool bRecursive) const;

  std::unique_ptr<CFolderList> m_pChildren;
};
