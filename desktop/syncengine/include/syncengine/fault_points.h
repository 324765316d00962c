#pragma once
// The engine's test seam for kills inside the merge's writes into the post
// office. A crash, a power cut or an agent killed when the session ends can
// stop a run between any two of its steps; the journals and the keys of the
// items made must leave the next run enough to carry everything once. A test
// names one point in the agent's environment (kEngineKillVariable); the first
// time the run reaches it, the process ends at once (SIGKILL: no clean-up, no
// commit, no line more), as a killed agent does. Without the variable the
// points cost one look at the environment each.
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

// Ends the process when the environment names this point.
void ReachFaultPoint(std::string_view point);
