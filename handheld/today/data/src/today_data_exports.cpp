// todaydata's exports: GetRecords and CreateTodayItems (today/today_data.h),
// and the start and end routines that make and destroy its one application
// object while the library is loaded.

#include <memory>

#include "platform/module.h"
#include "today_data_app.h"

namespace {

std::unique_ptr<CTodayDataApp> g_app;

}  // namespace

KV_LIBRARY_EXPORT platform::BOOL KvLibraryStart(platform::HMODULE) {
  g_app = std::make_unique<CTodayDataApp>();
  return platform::TRUE;
}

KV_LIBRARY_EXPORT void KvLibraryEnd(platform::HMODULE) { g_app.reset(); }

KV_LIBRARY_EXPORT int32_t GetRecords(TodayRecordCallback callback, int32_t kind) {
  return g_app ? g_app->GetRecords(callback, kind) : 1;
}

KV_LIBRARY_EXPORT HRESULT CreateTodayItems(platform::DWORD, platform::BYTE*, platform::DWORD*, platform::BYTE**,
                                          IRAPIStream* stream) {
  return g_app->CreateTodayItems(stream);
}
