#pragma once
// What the desktop keeps of a handheld's contacts store between dockings,
// and what it makes of the store it meets at the next one. A store's object
// ids name its contacts only as long as the store goes forward: a reset
// makes a new store (ids from 1 again, another generation), and a copy of
// the store put back from a backup gives out again the ids given since the
// copy was made. The store cannot tell either; the desktop can, by what it
// left there:
//
//   - the generation of the store it docked last: another generation is a
//     store made anew (the file went missing, or the handheld was reset);
//   - an anchor, a random number the desktop hands the store at every
//     docking (contactbridge's PutContactFile keeps it in the store's file
//     and says which it held before): a store that holds an older anchor
//     than the last one it took went back to a copy made after the docking
//     that handed it, and its ids beyond the counter that docking knew were
//     given out again;
//   - the contacts linked at the last docking, each with a digest of its
//     values: a contact that no entry links any more, still as the last
//     docking left it, was deleted at the desk;
//   - the handheld's mailbox the store docked with (its generation, which a
//     reset makes anew with every file): a store made anew while the mailbox
//     went on went missing alone, one made anew with the mailbox is a reset;
//   - that it advised the person to remove the store, which the handheld
//     said was damaged: a store made anew after that is the advice followed;
//   - the deletions at the desk a person declined (cancelled, or left out of
//     the deletion question): nobody but a person confirms them.
//
// Kept in the handheld's user folder (ZVContacts.lst), one line a fact, each
// naming the handheld (its device id) first, fields separated by a tab:
//
//   <device id>  store     <generation>
//   <device id>  anchor    <anchor> <counter> <held>
//   <device id>  went-back <counter>
//   <device id>  book      <address book>
//   <device id>  linked    <record id> <digest>
//   <device id>  mailbox   <generation>
//   <device id>  advised-removal <generation>
//   <device id>  declined  <record id>
//   <device id>  desk      <docking> <nonce>
//
// Numbers of 64 bits are 16 hexadecimal digits, the others decimal; <held>
// is 1 once the store took the anchor; the desk line names the desk anchor
// of the docking that last wrote the record (desk_anchor.h: a record put
// back from a copy names an older one than the last docking). Lines of other handhelds are kept as
// they are; a line this build cannot read is dropped. Plain code: no Qt, no
// files (the engine reads and writes the text).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "syncengine/desk_anchor.h"

struct ContactStoreRecord {
  std::string m_strDeviceId;
  uint64_t m_qwGeneration = 0;  // the store the last docking met (0: none known)
  struct Anchor {
    uint64_t m_qwAnchor = 0;
    uint32_t m_dwCounter = 0;  // the highest id the store had given out by the end of that docking
    bool m_bHeld = false;      // the store took it
  };
  std::vector<Anchor> m_anchors;  // oldest first
  // The store went back: a link to an id beyond this proves nothing until a
  // docking has linked the store's contacts anew.
  std::optional<uint32_t> m_wentBack;
  std::vector<std::string> m_books;       // the address books the last docking read
  std::map<uint32_t, uint64_t> m_linked;  // the contacts linked then, with the digest of their values
  // The generation of the handheld's mailbox that docked with the store (0:
  // none known: the mail part did not run with it).
  uint64_t m_qwMailbox = 0;
  // The desktop advised removing the store of this generation (0: one it
  // never read) when the handheld said it was damaged.
  std::optional<uint64_t> m_removalAdvised;
  // The linked contacts whose deletion at the desk a person declined.
  std::set<uint32_t> m_declined;
  DeskAnchor m_desk;                      // the docking that last wrote the record

  // The anchors kept: older ones are forgotten (a store put back further is
  // taken as one whose links prove nothing).
  static constexpr size_t kKeptAnchors = 32;
  void AddAnchor(uint64_t anchor);
  // The anchor handed, now known to be the store's; false when it was not
  // handed.
  bool TookAnchor(uint64_t anchor, uint32_t counter);
  // The counter of the anchor the store holds now, raised to `counter`.
  void RaiseCounter(uint64_t anchor, uint32_t counter);
  // A store made anew: nothing of the earlier one applies to it (the
  // anchors handed stay: the new store may hold the last one; the mailbox
  // is noted at each docking).
  void ForgetStore(uint64_t generation);
};

// The record of `deviceId` in a file's text (empty when it has none).
ContactStoreRecord ParseContactStoreRecord(const std::string& text, const std::string& deviceId);
// The file's text with the record's lines in place of its handheld's, the
// other handhelds' lines kept.
std::string ContactStoreRecordText(const ContactStoreRecord& record, const std::string& text);

// What the contacts file says of the store beyond its generation (where
// its library says anything).
struct StoreFacts {
  uint32_t m_dwIdCounter = 0;
  uint64_t m_qwAnchorBefore = 0;
  uint64_t m_qwAnchorNow = 0;
};

enum class StoreHistory : uint8_t {
  First,     // the desktop knows no store of this handheld
  Same,      // the store the desktop left (or one it cannot tell from it)
  WentBack,  // put back from a copy: its links prove a record only up to m_dwCounter
  Remade,    // another store than the last docking's: missing since, or the handheld reset
};
struct StoreVerdict {
  StoreHistory m_history = StoreHistory::First;
  uint32_t m_dwCounter = 0;  // WentBack: the ids the store held as the desktop knew them
  std::string m_strReason;   // for the log
};
// The store of generation `generation` (0: the handheld's library names no
// store) with the facts its file gave:
//
//   record's store   the store's anchor                          the store is
//   none             -                                           first
//   another          -                                           remade
//   this one         not given (an earlier library)              the same (or gone back, as a
//                                                                docking that did not end found)
//   this one         the last one it took, or a later one        the same
//   this one         an earlier one the desktop handed           gone back, to that docking's counter
//   this one         none or one the desktop never handed,       gone back, before every link
//                    where it took one before
StoreVerdict JudgeStore(const ContactStoreRecord& record, uint64_t generation, const std::optional<StoreFacts>& facts);

// What a store made anew on a handheld that docked before (JudgeStore's
// Remade, or a store of a handheld the desktop linked under another one)
// is to the person, from the mailbox that docked with the last store and
// the one docking now (0: not known, the mail part did not run) and whether
// the desktop advised removing the last store:
//
//   mailbox before, now      removal advised   the store was made anew
//   both known, another      -                 by a reset, with every file of the handheld (Reset)
//   -                        yes               as the desktop advised (AsAdvised)
//   the same, or not known   no                alone: what was added on the handheld since is gone (Lost)
//
// Reset and AsAdvised lost nothing the person did not choose to lose; Lost
// fails the run once.
enum class StoreRemade : uint8_t { Lost, Reset, AsAdvised };
StoreRemade WhyStoreRemade(uint64_t mailboxBefore, uint64_t mailboxNow, bool removalAdvised);

// The digest of a contact's values (the texts as the comparison reads them,
// one a mapped field, in order).
uint64_t ValuesDigest(const std::vector<std::u16string>& keys);
