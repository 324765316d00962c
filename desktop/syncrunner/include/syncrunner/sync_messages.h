#pragma once
// The messages between a front end's window, its sync workers and the
// engine running on them.
//
// Towards the worker thread (a thread message):
//   WM_WORKER_RUN_JOB       posted; lParam a heap SyncJob that the worker frees.
// Towards the front end's window:
//   WM_WORKER_STARTED       posted; wParam 7006, lParam the worker's thread id
//   WM_WORKER_EXITING       posted; wParam 7060, lParam the worker's thread id
//   WM_WORKER_RUN_ENDED     posted; wParam 7007, lParam the worker's thread id
//   WM_WORKER_SESSION_FREED posted; wParam 7008, lParam the worker's thread id
//   WM_SYNC_JOB_DONE        posted; wParam 7006, lParam the worker's thread id
//   WM_SYNC_LOG_LINE        sent; wParam the channel (low 16 bits: 0 mail and
//                           calendar, 1 contacts, 2 both), lParam a heap copy
//                           of the text that the window frees (TakeSyncLogText)
//   progress messages       posted for the engine, except WM_SYNC_STEP_TEXT,
//                           which is sent: the window reads the step text
//                           from the shared sync block while the engine waits.
//                           wParam the engine's log mode, lParam its value.
// A window that waits for a worker must keep handling the messages sent to
// it (platform::WaitForThread does), or the worker waits for ever.

#include "platform/messages.h"
#include "platform/wintypes.h"

constexpr platform::UINT WM_WORKER_STARTED = 0x8064;
constexpr platform::UINT WM_WORKER_EXITING = 0x8065;
constexpr platform::UINT WM_WORKER_RUN_ENDED = 0x8066;
constexpr platform::UINT WM_WORKER_SESSION_FREED = 0x8067;
constexpr platform::UINT WM_SYNC_LOG_LINE = 0x8072;
constexpr platform::UINT WM_WORKER_RUN_JOB = 0x8073;
constexpr platform::UINT WM_SYNC_JOB_DONE = 0x8074;

// wParam of the life-cycle notices and of WM_SYNC_JOB_DONE.
constexpr platform::WPARAM WORKER_NOTICE_STARTED = 7006;
constexpr platform::WPARAM WORKER_NOTICE_EXITING = 7060;
constexpr platform::WPARAM WORKER_NOTICE_RUN_ENDED = 7007;
constexpr platform::WPARAM WORKER_NOTICE_SESSION_FREED = 7008;
constexpr platform::WPARAM WORKER_NOTICE_JOB_DONE = 7006;

// Progress messages. The first three are reserved and never sent.
constexpr platform::UINT WM_SYNC_SET_TOTAL = 0x80C8;
constexpr platform::UINT WM_SYNC_SET_DONE = 0x80C9;
constexpr platform::UINT WM_SYNC_INC_DONE = 0x80CA;
constexpr platform::UINT WM_SYNC_SET_KIND = 0x80CB;       // lParam: 2 the mail part, 8 the contacts part
constexpr platform::UINT WM_SYNC_SET_STATE = 0x80CC;      // lParam: 2 running, 3 done, 6 failed, 7 not done
constexpr platform::UINT WM_SYNC_STEP_TEXT = 0x80CD;      // sent; the text is in the shared sync block
constexpr platform::UINT WM_SYNC_NEXT_ENTRY = 0x80CE;     // the next status entry becomes current
constexpr platform::UINT WM_SYNC_SHOW_PROGRESS = 0x80CF;  // lParam: the bar's number of steps
constexpr platform::UINT WM_SYNC_HIDE_PROGRESS = 0x80D0;
constexpr platform::UINT WM_SYNC_PROGRESS_STEP = 0x80D1;  // lParam: the bar advances that many steps (0: one)
