#pragma once
// The objects of the emulated client: shared pieces.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com.h"
#include "platform/gwapi.h"
#include "platform/gwinstall.h"
#include "platform/postoffice.h"

namespace platform::gw::client {

// What every object of one session shares: the profile and the post office.
struct Context {
  ClientProfile profile;
  std::unique_ptr<PostOffice> po;
  std::string poHostPath;
  // The caller's word that ends the post office's waits (the session's
  // SetStopWord), null for none.
  const uint32_t* stopWord = nullptr;
  // Gives the post office, when open, the waits the stop word ends.
  void WatchStopWord();
};
using Ctx = std::shared_ptr<Context>;

// Objects alive in this library (DllCanUnloadNow).
extern std::atomic<long> g_liveObjects;

// An object of this library: reference counting and QueryInterface
// (platform::ComObject), counted among the live objects. Each names the
// interfaces it answers (some only for some versions of the client).
template <class I>
class Object : public ComObject<I> {
 public:
  Object() { ++g_liveObjects; }
  ~Object() override { --g_liveObjects; }

 protected:
  bool answers(const IID& iid) const override = 0;
};

// Hands a new object (holding its first reference) to an out pointer.
inline HRESULT Give(IUnknown* object, IUnknown** out) {
  if (out == nullptr) {
    if (object != nullptr) object->Release();
    return E_POINTER;
  }
  *out = object;
  return object != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A write the post office refused: the calling thread's error information
// says why in the post office's own words (its LastError), so the caller can
// tell the person; `done` passed through.
inline bool Stored(const Ctx& ctx, bool done) {
  if (!done) SetErrorDescription(ctx->po->LastError());
  return done;
}

HRESULT GiveText(const std::string& text, BSTR* out);
// A VARIANT's text (VT_BSTR; VT_EMPTY and VT_NULL read as ""); false for other types.
bool TextOf(const VARIANT& value, std::string& text);
// A VARIANT's number (VT_I2, VT_I4, VT_UI4); false for other types.
bool NumberOf(const VARIANT& value, int64_t& number);

// Object makers used across the files.
IUnknown* MakeSession();
IUnknown* MakeTokenCommands();
IUnknown* MakeAccount(const Ctx& ctx, int64_t userId, bool proxied);
IUnknown* MakeFolder(const Ctx& ctx, int64_t folderRow);
IUnknown* MakeMessage(const Ctx& ctx, int64_t itemRow);

// What a message object starts with: its row, maybe its recipients, both as
// read under a snapshot (0: none, see PostOffice::ReadSnapshot).
struct FirstRead {
  std::optional<ItemRow> row;
  std::optional<std::vector<Recipient>> recipients;
  uint64_t snapshot = 0;
};

// Message objects for items read ahead: the rows and recipients of up to
// PostOffice::kManyItems items read at once, under one snapshot of the store
// (PostOffice::BeginReadBatch; the batch ends with this object). An item read
// ahead serves only while that snapshot is still the one reads share (no
// write since, not grown old); any other is read when it is taken.
class ItemReadAhead {
 public:
  explicit ItemReadAhead(Ctx ctx) : m_ctx(std::move(ctx)) {}
  ~ItemReadAhead();
  ItemReadAhead(const ItemReadAhead&) = delete;
  ItemReadAhead& operator=(const ItemReadAhead&) = delete;
  // A new batch: what was read ahead before goes.
  void Read(const std::vector<int64_t>& itemRows);
  // Whether the item is one of the last batch's, and whether it still serves.
  bool Covers(int64_t itemRow) const { return m_ahead.count(itemRow) != 0; }
  bool Holds(int64_t itemRow);
  // The item's message object, from what was read ahead when it serves.
  IUnknown* Take(int64_t itemRow);

 private:
  Ctx m_ctx;
  bool m_began = false;
  std::unordered_map<int64_t, FirstRead> m_ahead;
  uint64_t m_snapshot = 0;
};
// The owner's item with that id, or null when there is none.
IUnknown* FindMessage(const Ctx& ctx, int64_t ownerId, const std::string& itemId);
IUnknown* MakeAddress(const std::string& name, const std::string& email, int32_t objectType);
// A collection of addresses: plain addresses or entry objects.
IUnknown* MakeAddressList(std::vector<IUnknown*> items);
IUnknown* MakeEntry(const Ctx& ctx, int64_t entryRow);
IUnknown* MakeAddressBooks(const Ctx& ctx, int64_t ownerId);
IUnknown* MakeTrash(const Ctx& ctx, int64_t ownerId);
IUnknown* MakeAllMessages(const Ctx& ctx, int64_t ownerId);
IUnknown* MakeQuery(const Ctx& ctx, int64_t ownerId);
IUnknown* MakeFolders(const Ctx& ctx, int64_t ownerId, int64_t parentRow);
IUnknown* MakeFolderList(const Ctx& ctx, int64_t ownerId, std::vector<int64_t> folderRows);
IUnknown* MakeMessages(const Ctx& ctx, int64_t folderRow);
IUnknown* MakeMessageList(const Ctx& ctx, std::vector<int64_t> itemRows);

// Contents tables (client_tables.cpp): of the items of a list, in its order;
// of every item of an account, in the trash and outside it; of the entries
// of a book.
IUnknown* MakeListTable(const Ctx& ctx, std::vector<int64_t> itemRows);
IUnknown* MakeAccountTable(const Ctx& ctx, int64_t ownerId);
IUnknown* MakeBookTable(const Ctx& ctx, int64_t bookRow);

// Which account and folder an object stands for (for locations).
bool AccountOf(IUnknown* object, int64_t& userId);
bool FolderOf(IUnknown* object, int64_t& folderRow);

}  // namespace platform::gw::client
