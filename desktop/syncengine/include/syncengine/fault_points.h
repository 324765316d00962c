#pragma once
// The engine's test seams for what stops or moves the world during a run.
//
// Kills inside the merge's writes into the post office. A crash, a power cut
// or an agent killed when the session ends can stop a run between any two of
// its steps; the journals and the keys of the items made must leave the next
// run enough to carry everything once. A test names one point in the agent's
// environment (kEngineKillVariable); the first time the run reaches it, the
// process ends at once (SIGKILL: no clean-up, no commit, no line more), as a
// killed agent does. Without the variable the points cost one look at the
// environment each.
//
// The points, in the order one item made for a handheld record reaches
// them (a mail to send reaches all of part, sending and made; another item
// part and made; a part-made item removed, gone):
//
//   before-<state>-commit  the writes the journal's <state> line will name
//                          are done but not stored (a batch, or the removal)
//   before-<state>-line    stored, the line not yet on the disk
//   after-<state>-line     the line on the disk
//
// with <state> part (the item made), sending (its fields and recipients),
// made (the sending, or the last writes of an item made whole) and gone (a
// part-made item removed); and for the handheld's changes written into
// existing items: before-carried-line and after-carried-line (each write's
// line of the journal of carried changes, the write itself in the batch),
// before-batch-commit and after-batch-commit (a batch of those writes).
//
// Holds: the world moving while a docking reads and writes. A person works
// in pdaclient at the desk (changes, delivers, sends and deletes items)
// while the run goes on; a test makes that happen at a named moment of the
// run instead of after a guessed time. It names one hold point in the
// agent's environment (kEngineHoldVariable) and a desktop file
// (kEngineHoldFileVariable, a path of the desktop machine); the first time
// the run reaches the point, the engine writes that file (its text the
// point's name) and waits, the run standing still, until the file is gone:
// the test does its work meanwhile and then removes it. After
// kEngineHoldLimitMs the run goes on all the same, so a test that died keeps
// no agent waiting for good. In a test's own process a hook
// (SetHoldPointHook) is called at every hold point instead, on the run's
// thread.
//
// The hold points, in the order a run reaches them (no point holds the
// post office's write lock or a write batch, so the desk's changes go
// through at once):
//
//   read-in        the handheld's files are in the working copy; the merge
//                  has not begun
//   carrying       the handheld's records and the account's items are read;
//                  nothing is written into the post office yet
//   searching      the search has listed the items it found (their ids and
//                  dates read); none is read whole yet
//   copying-back   the merge, the alarms and the Today index are done; the
//                  set is not yet written back to the handheld

#include <cstdint>
#include <string_view>

inline constexpr const char* kEngineKillVariable = "KV_ENGINE_KILL_AT";

// Every point, in the order above.
inline constexpr const char* kEngineFaultPoints[] = {
    "before-part-commit",    "before-part-line",    "after-part-line",
    "before-sending-commit", "before-sending-line", "after-sending-line",
    "before-made-commit",    "before-made-line",    "after-made-line",
    "before-gone-commit",    "before-gone-line",    "after-gone-line",
    "before-carried-line",   "after-carried-line",  "before-batch-commit",
    "after-batch-commit",
};

// The points where a run's desk anchor moves on (desk_anchor.h), apart
// from the merge's (the multi-docking check picks among those above):
// after-desk-note (pdaclient's note took the new anchor, the desktop's
// record and the handheld's copy not yet) and after-desk-record (the
// desktop's record took it too, the handheld's copy not yet).
inline constexpr const char* kDeskAnchorPoints[] = {"after-desk-note", "after-desk-record"};

// Ends the process when the environment names this point.
void ReachFaultPoint(std::string_view point);

inline constexpr const char* kEngineHoldVariable = "KV_ENGINE_HOLD_AT";
inline constexpr const char* kEngineHoldFileVariable = "KV_ENGINE_HOLD_FILE";
inline constexpr uint32_t kEngineHoldLimitMs = 60000;

// Every hold point, in the order above.
inline constexpr const char* kEngineHoldPoints[] = {"read-in", "carrying", "searching", "copying-back"};

// At a hold point: the hook when one is set; else, when the environment
// names this point, the wait described above (once in the process's life).
void ReachHoldPoint(std::string_view point);

// The hook of a test that runs the engine in its own process (nullptr: none).
using HoldPointHook = void (*)(void* context, std::string_view point);
void SetHoldPointHook(HoldPointHook hook, void* context);
