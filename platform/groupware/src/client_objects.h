#pragma once
// The objects of the emulated client: shared pieces.

#include <atomic>
#include <memory>
#include <string>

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
