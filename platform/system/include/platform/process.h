#pragma once
// Starting programs, waiting for them, and the shell's "open".
//
// Programs are always started by argument vector (fork + exec), never through
// a shell. A program is named either by a host path (beginning with '/') or by
// a Windows path of the machine, mapped with ToHostPath and
// ResolveExecutableName (so "C:\...\tool.exe" finds the built "tool"). The
// child inherits the caller's environment plus the extra variables given, and
// KESTROVANE_PROGRAM = the host path it was started from (the files layer
// reads it as the program's module path).
//
// A child that ends by signal N reports the exit code 128 + N.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/wait.h"
#include "platform/wintypes.h"

namespace platform {

using ProcessId = int;

struct ProcessOptions {
  // "NAME=value" entries added to the inherited environment; an entry replaces
  // an inherited variable of the same name.
  std::vector<std::string> environment;
  // The child's working folder: a host path ('/'...) or a Windows path of the
  // machine the program belongs to (UTF-8 also for the handheld); empty keeps
  // the caller's.
  std::string workingDirectory;
  // The child is killed (SIGKILL) when the thread that started it ends: the
  // caller's end, however it ends (a test's machines end with the test,
  // also when the test's process is killed or crashes). The thread, not the
  // process: start such children from a thread that lives as long as they
  // should.
  bool endWithCaller = false;
};

// Starts `program` with `arguments` (argv[1]...; argv[0] is the host path).
// False with the last error set when it cannot be started:
//   ERROR_FILE_NOT_FOUND (no such program), ERROR_PATH_NOT_FOUND (its folder
//   does not exist), ERROR_ACCESS_DENIED (not executable, or a folder),
//   ERROR_BAD_EXE_FORMAT (not a program the host can run), ERROR_DIRECTORY
//   (the working folder does not exist).
// Ids 0 and below are never valid here: on the host they would name a
// process group or "any child".
// The desktop overload takes desktop paths (std::string); the handheld one
// handheld Windows paths and arguments (std::u16string).
PLATFORM_API bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const ProcessOptions& options, ProcessId& pid);
PLATFORM_API bool StartProcess(const std::u16string& program, const std::vector<std::u16string>& arguments,
                               const ProcessOptions& options, ProcessId& pid);

// Waits up to timeoutMs for a child of this process to end; WAIT_OBJECT_0 with
// its exit code (the child is then reaped), WAIT_TIMEOUT (it keeps running),
// or WAIT_FAILED with ERROR_INVALID_HANDLE when pid is not an unreaped child.
PLATFORM_API DWORD WaitForProcess(ProcessId pid, DWORD timeoutMs, DWORD* exitCode);

// Starts the program and waits for it. True with the exit code when it ended
// within timeoutMs; on a time-out the child is killed and reaped and the call
// fails with ERROR_TIMEOUT.
PLATFORM_API bool RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const ProcessOptions& options, DWORD timeoutMs, DWORD& exitCode);

// True while a process of that id exists and has not ended (a zombie counts
// as ended).
PLATFORM_API bool IsProcessAlive(ProcessId pid);

// Ends the process at once (SIGKILL). FALSE with the last error when it cannot
// be signalled (ERROR_INVALID_HANDLE: no such process; ERROR_ACCESS_DENIED).
PLATFORM_API BOOL TerminateProcess(ProcessId pid);

// The calling process's id.
PLATFORM_API ProcessId GetCurrentProcessId();

// Splits a command-line parameter text into arguments by the originals'
// rules: blanks (space, tab) separate arguments outside double quotes; a
// double quote starts or ends a quoted part; inside quotes "" gives one
// literal quote; 2n backslashes before a quote give n backslashes and the
// quote keeps its meaning, 2n+1 give n backslashes and a literal quote;
// backslashes not followed by a quote are literal. "" alone is an empty
// argument.
PLATFORM_API std::vector<std::string> SplitCommandLine(const std::string& parameters);

// The shell's results of "open" (values above 32 mean success).
constexpr intptr_t SE_ERR_FNF = 2;                 // file not found
constexpr intptr_t SE_ERR_PNF = 3;                 // path not found
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t SE_ERR_OOM = 8;
constexpr intptr_t SE_ERR_BADFORMAT = 11;
constexpr intptr_t SE_ERR_SHARE = 26;
constexpr intptr_t SE_ERR_ASSOCINCOMPLETE = 27;
constexpr intptr_t SE_ERR_DDETIMEOUT = 28;
constexpr intptr_t SE_ERR_DDEFAIL = 29;
constexpr intptr_t SE_ERR_DDEBUSY = 30;
constexpr intptr_t SE_ERR_NOASSOC = 31;
constexpr intptr_t SE_ERR_DLLNOTFOUND = 32;
constexpr intptr_t SHELL_OPEN_STARTED = 42;        // what a successful open returns

// The shell's "open" of a file, folder or URL.
//  - file: a Windows path of the machine (a relative one is taken in
//    `directory`), or a URL ("scheme:..." with a scheme of two letters or more).
//  - An executable (a regular file with execute permission, after the
//    name.exe -> name mapping) is started itself, in `directory` when given,
//    with `parameters` split by SplitCommandLine; it is not waited for.
//  - Anything else (a document, a folder, a URL) is handed to xdg-open by
//    argument vector; parameters are not passed on.
//  - `show` (the originals' show command) is accepted and not used: started
//    programs show their windows as they choose.
// Result: SHELL_OPEN_STARTED on success; on failure SE_ERR_FNF (the file is
// missing), SE_ERR_PNF (its folder or `directory` is missing),
// SE_ERR_ACCESSDENIED (an executable name without execute permission, or a
// file that cannot be read), SE_ERR_BADFORMAT (not a program the host can run),
// SE_ERR_OOM (out of memory), SE_ERR_NOASSOC (no xdg-open, or xdg-open found
// no program for it or failed).
PLATFORM_API intptr_t ShellOpen(const std::string& file, const std::string& parameters,
                                const std::string& directory, int show);
PLATFORM_API intptr_t ShellOpen(const std::u16string& file, const std::u16string& parameters,
                                const std::u16string& directory, int show);
// The same "open" of a desktop file that keeps the process it starts (the
// shell's extended open asked for the process): an executable is started as
// a child of the caller, whose id goes to `process`, to be waited for with
// WaitForProcess (which reaps it); 0 there when nothing of its own was
// started (a document, a folder or a URL handed to xdg-open) or on failure.
PLATFORM_API intptr_t ShellOpenProcess(const std::string& file, const std::string& parameters,
                                       const std::string& directory, int show, ProcessId& process);

}  // namespace platform
