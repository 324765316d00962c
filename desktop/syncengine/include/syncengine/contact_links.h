#pragma once
// The links between a groupware address-book entry and handheld contacts,
// as the entry's two link fields keep them. A handheld contact's object id
// names it only within one contacts store: a second handheld hands out its
// own ids, and a store made anew (a reset) starts again at 1. So a link
// names the store it belongs to: the handheld's device id and its contacts
// store's generation (a random number the store got when it was made; the
// handheld sends it in the header of its contacts file). An entry may be
// linked to a contact of each of several stores.
//
// Each field holds a list of values, one per store, separated by ";":
//   "PocketPC Record ID"   <device id>/<generation>/<record id>
//   "PDA Revision Number"  <device id>/<generation>/<revision>
// e.g. "5E1D0C4B-3A29-4817-9605-F4E3D2C1B0A9/0F1E2D3C4B5A6978/12". The
// generation is 16 hexadecimal digits, the numbers decimal. "0" or empty is
// no link. A bare number is the form of the builds before stores were
// named: a link (and its revision) made by whichever handheld docked then,
// whose store is not known. A value that is neither is kept as it stands.
//
// A handheld whose contacts library gives no generation (one of an earlier
// build) names no store: its links are written without one,
// "<device id>//<record id>", and the first docking that learns its store's
// generation takes them as that store's. Generation 0 is never a store's:
// a value written as "<device id>/0000000000000000/<record id>" (a build
// that took the missing generation for one) reads as written without one.
// Plain code: no Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One handheld contacts store: the handheld's device id and the store's
// generation (0 when the handheld did not give one: then the key stands for
// the handheld's links written without a generation).
struct ContactStoreKey {
  std::string m_strDeviceId;
  uint64_t m_qwGeneration = 0;
  bool HasGeneration() const { return m_qwGeneration != 0; }
  // The same handheld's links written without a generation.
  ContactStoreKey WithoutGeneration() const { return {m_strDeviceId, 0}; }
  // "<device id>/<generation>" ("<device id>/" without one), as the logs
  // and the link fields name it.
  std::string Text() const;
};

// The values of one link field, by store.
class ContactLinks {
 public:
  // Reads a link field's text.
  static ContactLinks Parse(const std::string& text);
  // The field's text: "0" when no value is left.
  std::string Text() const;
  bool IsEmpty() const { return m_values.empty(); }

  // The value of a store, and the bare (older, unnamed) value.
  std::optional<uint32_t> Of(const ContactStoreKey& store) const;
  std::optional<uint32_t> Bare() const;
  // Sets the value of a store (the others stay).
  void Set(const ContactStoreKey& store, uint32_t value);
  // Removes a value; false when there was none.
  bool Remove(const ContactStoreKey& store);
  bool RemoveBare();
  // Removes the values of every store of a handheld, and the bare value
  // (which may be its own); false when there was none.
  bool RemoveHandheld(const std::string& deviceId);
  // Whether a value names another store of the same handheld (a generation
  // other than `store`'s): the handheld had another store before.
  bool NamesAnotherStoreOf(const ContactStoreKey& store) const;
  // Every value of another store than `store` (bare ones too) that is at
  // least `from` becomes `to`: revisions that were in step with the entry
  // move on with the entry's own writes of the link fields.
  void MoveOn(const ContactStoreKey& store, uint32_t from, uint32_t to);

 private:
  struct Value {
    bool m_bBare = false;
    bool m_bKnown = true;  // false: a text this build cannot read, kept as it stands
    std::string m_strDeviceId;
    uint64_t m_qwGeneration = 0;
    uint32_t m_dwValue = 0;
    std::string m_strText;  // a value that is not known
    bool Names(const ContactStoreKey& store) const;
  };
  std::vector<Value> m_values;
};
