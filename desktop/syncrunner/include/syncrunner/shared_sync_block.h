#pragma once
// The shared sync block "ZVKestrovanePPC": one named block of shared memory
// through which the programs of a desktop coordinate synchronizations. Each
// console or agent window takes an instance number from it; a front end asks
// its running job to stop by setting the stop flag of its instance; the
// engine publishes the text of its current step there for the front end's
// status view.
//
// Layout (1276 bytes, integers little-endian; bytes not named are zero):
//
//   offset    size  field
//   0         1     instance count: the live console and agent instances
//   1         3     reserved
//   4 + 4n    4     stop flag of instance n (n = 1..30: offsets 8..124);
//                   non-zero asks the job of instance n to stop (2: the
//                   person asked for it)
//   128 + 4n  4     run word of instance n (offsets 132..248); cleared by
//                   the front end at the start of each run
//   252       1024  step text: the engine's current step, UTF-8, at most
//                   1023 bytes, zero-terminated, the rest zero
//
// Instance numbers. A starting front end takes the lowest free number from
// 1 to 30 and holds it for its whole life as the named mutex
// "ZVKestrovanePPC.<n>" (a handle, not ownership), so the kernel gives the
// number back when the process dies, crashed or not. Taking and giving back
// numbers run under the machine-wide named mutex "ZVKestrovanePPC.instances";
// under it the count at offset 0 is computed afresh from the numbers that
// are held. A 31st front end is refused with an error text. So no two live
// front ends ever share a number, and with it a stop flag.
//
// Views. The front end creates the block (SharedSyncView::Create); its
// workers and the engine open it (Open) and never change the count. The
// block lives while any process maps it: the first process to map it after
// all others have gone finds it zeroed.
//
// Concurrency. A stop flag is one aligned 32-bit word, written whole by its
// front end and read whole by that front end's worker and engine (atomic
// accesses, no lock across processes). The step text is written by the
// engine on the worker thread and read by the front end's window only while
// the worker waits in the sent step-text notice.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "platform/shared_memory.h"
#include "platform/wintypes.h"

constexpr const char* SHARED_SYNC_BLOCK_NAME = "ZVKestrovanePPC";
constexpr int SHARED_SYNC_MAX_INSTANCES = 30;
constexpr size_t SHARED_SYNC_STEP_TEXT_SIZE = 1024;  // 1023 bytes of text and the zero
// What a front end writes into its stop flag: a stop it makes itself (the
// handheld went, the program ends), or the person's own (the Stop command,
// the window closed during a run), which the engine's log says was theirs.
constexpr uint32_t SHARED_SYNC_STOP = 1;
constexpr uint32_t SHARED_SYNC_STOP_BY_PERSON = 2;

// The block as it lies in memory.
struct SharedSyncBlock {
  uint8_t instanceCount;                            // offset 0
  uint8_t reserved[3];                              // offset 1
  uint32_t stopFlags[SHARED_SYNC_MAX_INSTANCES + 1];  // offset 4; [n] at 4 + 4n, [0] unused
  uint32_t runWords[SHARED_SYNC_MAX_INSTANCES + 1];   // offset 128; [n] at 128 + 4n, [0] unused
  char stepText[SHARED_SYNC_STEP_TEXT_SIZE];        // offset 252
};
static_assert(offsetof(SharedSyncBlock, stopFlags) == 4);
static_assert(offsetof(SharedSyncBlock, runWords) == 128);
static_assert(offsetof(SharedSyncBlock, stepText) == 252);
static_assert(sizeof(SharedSyncBlock) == 1276);

// One process's view of the block.
class SharedSyncView {
 public:
  SharedSyncView() = default;
  // Releases the view (and a front end's instance number).
  ~SharedSyncView();
  SharedSyncView(const SharedSyncView&) = delete;
  SharedSyncView& operator=(const SharedSyncView&) = delete;

  // A front end's start: creates the block (zeroed when new) or opens it,
  // maps it and takes the lowest free instance number. Returns the number;
  // 0 when the block cannot be mapped or all 30 numbers are held, with the
  // reason in *errorText (a text beginning "Error: "), and then holds
  // nothing.
  int Create(std::string* errorText = nullptr);
  // A worker's or the engine's view of a block that a front end holds. FALSE
  // when none exists (or it cannot be mapped); nothing is held then.
  platform::BOOL Open();
  // Gives back the instance number (counting the rest afresh), unmaps the
  // view and closes the handle. Nothing happens without a view.
  void Release();

  bool IsMapped() const { return m_pBlock != nullptr; }
  // The instance number this view holds (front ends), else 0.
  int GetInstance() const { return m_nInstance; }
  // The count at offset 0; 0 without a view.
  int GetInstanceCount() const;

  // Stop flags of instances 1 to 30; other numbers and a missing view read 0
  // and are not written.
  uint32_t GetStopFlag(int instance) const;
  void SetStopFlag(int instance, uint32_t value);
  // Where the stop flag of the instance lies in this view, for a wait that
  // watches it (read whole, atomically); null for other numbers and without
  // a view. Valid until the view is released.
  const uint32_t* StopFlagWord(int instance) const;
  uint32_t GetRunWord(int instance) const;
  // The start of a run: clears the stop flag and the run word of the instance.
  void ClearRun(int instance);

  // Clears the field, then stores at most 1023 bytes of the text, cut on a
  // character boundary. An empty text leaves the field as it is.
  void SetStepText(std::string_view text);
  // The text up to its zero, at most 1023 bytes; empty without a view.
  std::string GetStepText() const;

  SharedSyncBlock* Block() const { return m_pBlock; }

 private:
  bool mapBlock(platform::HSHAREDMEM handle);
  platform::HSHAREDMEM m_hMapping = nullptr;
  SharedSyncBlock* m_pBlock = nullptr;
  platform::HMUTEX m_hInstance = nullptr;  // the held number's mutex (front ends)
  int m_nInstance = 0;
};
