/*
 * Front ends and their workers share one named memory block through these views. Create takes the
 * machine-wide lock, creates or maps the block, claims the lowest instance number whose named
 * mutex did not yet exist, and rewrites the live count at offset 0. Open maps the existing block
 * without taking a number. Release gives the number back under the same lock, recounts, and
 * unmaps. Every accessor does nothing, or answers 0, on an unmapped view or a number outside
 * 1..SHARED_SYNC_MAX_INSTANCES, and reads or writes each word through std::atomic_ref.
 */
#include "syncrunner/shared_sync_block.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "platform/error.h"
#include "platform/text.h"

// The tests read the block's words at raw byte offsets, so a host with another byte order is
// refused at compile time.
static_assert(std::endian::native == std::endian::little, "the block's words are little-endian");

namespace {

// The machine-wide lock under which numbers are taken and given back.
constexpr const char* kInstanceLockName = "ZVKestrovanePPC.instances";

// Each number has its own mutex name, the block's name plus "." plus the number, so instance 3
// ends in ".3".
std::string instanceMutexName(int instance) {
  return std::string(SHARED_SYNC_BLOCK_NAME) + "." + std::to_string(instance);
}

// Entry 0 of the stop and run arrays is never reached through the accessors, because numbers start
// at 1.
bool validInstance(int instance) { return instance >= 1 && instance <= SHARED_SYNC_MAX_INSTANCES; }

// Holds the machine-wide instance lock for its scope.
class InstanceLock {
 public:
  InstanceLock() : m_mutex(platform::CreateMutex(std::string(kInstanceLockName), false)) {
    // Ownership stays false when the mutex cannot be made or the wait fails, and every caller
    // checks owned() before trusting the lock.
    m_owned = m_mutex != nullptr && platform::WaitForMutex(m_mutex, platform::INFINITE) == platform::WAIT_OBJECT_0;
  }
  ~InstanceLock() {
    if (m_owned) platform::ReleaseMutex(m_mutex);
    if (m_mutex) platform::CloseHandle(m_mutex);
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool owned() const { return m_owned; }

 private:
  platform::HMUTEX m_mutex;
  bool m_owned = false;
};

// Whether a live process holds the number (under the instance lock).
bool instanceHeld(int instance) {
  // A number counts as held while its mutex can still be opened by name. The probe handle is
  // closed at once so that it does not keep the name alive itself.
  platform::HMUTEX probe = platform::OpenMutex(instanceMutexName(instance));
  if (probe == nullptr) return false;
  platform::CloseHandle(probe);
  return true;
}

// Writes the count of held numbers to offset 0 (under the instance lock).
void recount(SharedSyncBlock* block, int ownInstance) {
  int live = 0;
  for (int n = 1; n <= SHARED_SYNC_MAX_INSTANCES; ++n) {
    // The caller's own number is counted without a probe. Release passes 0 after closing its
    // handle, so a leaving view is not counted.
    if (n == ownInstance || instanceHeld(n)) ++live;
  }
  // The count is one byte, and at most 30 numbers fit in it.
  std::atomic_ref<uint8_t>(block->instanceCount).store(static_cast<uint8_t>(live));
}

}  // namespace

SharedSyncView::~SharedSyncView() { Release(); }

// The handle is owned from here on: it is closed on failure, and a block smaller than the struct
// is never mapped.
bool SharedSyncView::mapBlock(platform::HSHAREDMEM handle) {
  if (handle == nullptr) return false;
  void* view = platform::SharedMemorySize(handle) >= sizeof(SharedSyncBlock) ? platform::MapSharedMemory(handle)
                                                                             : nullptr;
  if (view == nullptr) {
    platform::CloseHandle(handle);
    return false;
  }
  m_hMapping = handle;
  m_pBlock = static_cast<SharedSyncBlock*>(view);
  return true;
}

int SharedSyncView::Create(std::string* errorText) {
  // Releasing first lets a view be created again after an earlier use.
  Release();
  InstanceLock lock;
  // The lock stays held through the number scan and the recount, so two front ends starting
  // together cannot claim the same number.
  if (!lock.owned() ||
      !mapBlock(platform::CreateSharedMemory(std::string(SHARED_SYNC_BLOCK_NAME), sizeof(SharedSyncBlock)))) {
    if (errorText)
      *errorText = "Error: Unable to open the shared sync block \"" + std::string(SHARED_SYNC_BLOCK_NAME) +
                   "\": " + platform::FormatErrorText(platform::GetLastError());
    return 0;
  }
  // The loop stops at the first number it creates, which makes that the lowest free number.
  for (int n = 1; n <= SHARED_SYNC_MAX_INSTANCES && m_hInstance == nullptr; ++n) {
    platform::HMUTEX handle = platform::CreateMutex(instanceMutexName(n), false);
    if (handle == nullptr) continue;
    if (platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
      platform::CloseHandle(handle);  // a live front end holds it
      continue;
    }
    m_hInstance = handle;
    m_nInstance = n;
  }
  // With every number taken, the view is unmapped again, so IsMapped() turns false and the caller
  // gets 0.
  if (m_hInstance == nullptr) {
    platform::UnmapSharedMemory(m_pBlock);
    platform::CloseHandle(m_hMapping);
    m_pBlock = nullptr;
    m_hMapping = nullptr;
    if (errorText)
      *errorText = "Error: No free instance number in the shared sync block: " +
                   std::to_string(SHARED_SYNC_MAX_INSTANCES) + " console and agent windows are already open.";
    return 0;
  }
  recount(m_pBlock, m_nInstance);
  return m_nInstance;
}

platform::BOOL SharedSyncView::Open() {
  Release();
  // This fails when no front end holds the block, because the block is only opened, never created.
  return mapBlock(platform::OpenSharedMemory(std::string(SHARED_SYNC_BLOCK_NAME))) ? platform::TRUE
                                                                                   : platform::FALSE;
}

void SharedSyncView::Release() {
  // A second Release, or one on a view never mapped, returns here.
  if (m_pBlock == nullptr) return;
  if (m_hInstance != nullptr) {
    InstanceLock lock;
    platform::CloseHandle(m_hInstance);
    m_hInstance = nullptr;
    m_nInstance = 0;
    // If the lock could not be taken, the count is left as it was.
    if (lock.owned()) recount(m_pBlock, 0);
  }
  platform::UnmapSharedMemory(m_pBlock);
  platform::CloseHandle(m_hMapping);
  m_pBlock = nullptr;
  m_hMapping = nullptr;
}

int SharedSyncView::GetInstanceCount() const {
  return m_pBlock ? std::atomic_ref<uint8_t>(m_pBlock->instanceCount).load() : 0;
}

uint32_t SharedSyncView::GetStopFlag(int instance) const {
  if (m_pBlock == nullptr || !validInstance(instance)) return 0;
  return std::atomic_ref<uint32_t>(m_pBlock->stopFlags[instance]).load();
}

// The pointer is valid only while this view stays mapped.
const uint32_t* SharedSyncView::StopFlagWord(int instance) const {
  if (m_pBlock == nullptr || !validInstance(instance)) return nullptr;
  return &m_pBlock->stopFlags[instance];
}

void SharedSyncView::SetStopFlag(int instance, uint32_t value) {
  if (m_pBlock == nullptr || !validInstance(instance)) return;
  std::atomic_ref<uint32_t>(m_pBlock->stopFlags[instance]).store(value);
}

uint32_t SharedSyncView::GetRunWord(int instance) const {
  if (m_pBlock == nullptr || !validInstance(instance)) return 0;
  return std::atomic_ref<uint32_t>(m_pBlock->runWords[instance]).load();
}

void SharedSyncView::ClearRun(int instance) {
  if (m_pBlock == nullptr || !validInstance(instance)) return;
  std::atomic_ref<uint32_t>(m_pBlock->stopFlags[instance]).store(0);
  std::atomic_ref<uint32_t>(m_pBlock->runWords[instance]).store(0);
}

void SharedSyncView::SetStepText(std::string_view text) {
  // An empty text leaves the earlier text in place.
  if (m_pBlock == nullptr || text.empty()) return;
  // The length is capped at the field size minus one for the terminator, without cutting a UTF-8
  // character in half.
  const size_t length = platform::Utf8PrefixLength(text, SHARED_SYNC_STEP_TEXT_SIZE - 1);
  // Zeroing the whole field first clears the tail of a longer earlier text.
  std::memset(m_pBlock->stepText, 0, SHARED_SYNC_STEP_TEXT_SIZE);
  std::memcpy(m_pBlock->stepText, text.data(), length);
}

std::string SharedSyncView::GetStepText() const {
  if (m_pBlock == nullptr) return {};
  // Another process may write meanwhile: take a bounded copy first.
  char copy[SHARED_SYNC_STEP_TEXT_SIZE];
  std::memcpy(copy, m_pBlock->stepText, SHARED_SYNC_STEP_TEXT_SIZE);
  // The copy is bounded at size minus one, so a writer that leaves no terminator still yields at
  // most 1023 bytes.
  return std::string(copy, strnlen(copy, SHARED_SYNC_STEP_TEXT_SIZE - 1));
}
