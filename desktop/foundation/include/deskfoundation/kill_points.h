#pragma once
// The programs' test seams for a process that ends where a crash, a log-off
// or a power cut could end it. A test names one point of a program in the
// environment variable that program reads for its points; the first time the
// process reaches that point it ends at once (SIGKILL: no clean-up, no
// commit, no line more). Without the variable a point costs one look at the
// environment. The engine's points are in syncengine/fault_points.h, the
// console's settings save's in console/settings_store.h.

#include <string_view>

// Ends the process when the variable `variable` names `point`.
void ReachKillPoint(const char* variable, std::string_view point);
