/*
 * Starts, waits for and ends host programs for desktop and handheld callers, and opens files or
 * URLs the way a shell would. Program and folder names become host paths first; spawn then builds
 * argv and the environment, forks and execs, and learns of a failed exec through a close-on-exec
 * pipe. WaitForProcess reaps a child with waitpid and, for a timed wait, first waits on a pidfd or
 * polls waitid. ShellOpen runs an executable file directly and hands URLs and other files to
 * xdg-open found on PATH, turning each outcome into an SE_ERR code. A child started without detach
 * stays unreaped until WaitForProcess collects it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/path.h"
#include "platform/text.h"

// The process's own environment, which spawn copies into each child before adding or replacing
// entries.
extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long ShellOpen waits for xdg-open to say whether it found a program.
// Most desktops answer at once; one that keeps xdg-open running counts as
// started after this time.
constexpr DWORD kXdgOpenWaitMs = 5000;

bool isHostPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Desktop paths are converted as UTF-8, handheld paths through the UTF-16 overload.
bool toHost(Machine machine, const std::string& windowsPath, std::string& host) {
  return machine == Machine::Desktop ? ToHostPath(windowsPath, host)
                                     : ToHostPath(Utf8ToUtf16(windowsPath), host);
}

bool isDirectory(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For example "/a/b" gives "/a", "/x" gives "/" and a bare "name" gives ".".
std::string parentOf(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// ERROR_FILE_NOT_FOUND when the folder that should hold `host` exists, else
// ERROR_PATH_NOT_FOUND.
void setMissing(const std::string& host) {
  SetLastError(isDirectory(parentOf(host)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

// The existing host file a program name stands for (name.exe -> name).
bool resolveProgram(Machine machine, const std::string& program, std::string& host) {
  std::string candidate;
  if (isHostPath(program)) {
    candidate = program;
  } else if (!toHost(machine, program, candidate)) {
    return false;
  }
  struct stat st {};
  if (::stat(candidate.c_str(), &st) == 0) {
    host = candidate;
    return true;
  }
  if (ResolveExecutableName(candidate, host)) return true;
  setMissing(candidate);
  return false;
}

// A failed conversion and a path that is not a folder both end as ERROR_DIRECTORY.
bool resolveFolder(Machine machine, const std::string& folder, std::string& host) {
  if (isHostPath(folder)) {
    host = folder;
  } else if (!toHost(machine, folder, host)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if (!isDirectory(host)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

// "A=1" gives "A"; an entry with no '=' is its own name.
std::string variableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Turns the errno that the child sent back over the pipe into an error code.
uint32_t errorFromExec(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ErrorFromErrno(err);
  }
}

// A signalled child reports 128 plus the signal number, so SIGKILL (9) gives 137; any other status
// gives 0.
DWORD exitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
  return 0;
}

// Runs in the forked child: only async-signal-safe calls from here on.
// With `parent` (not 0) the child is killed when the process that started
// it ends, however it ends (a parent already gone by now ends it at once).
[[noreturn]] void execChild(int errorPipe, const char* path, char* const* argv, char* const* envp,
                            const char* folder, pid_t parent = 0) {
  // The child inherits the parent's signal mask and an ignored SIGPIPE, and both survive execve,
  // so they are reset before the program starts.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // Checking getppid after prctl covers a parent that died before the death signal was set, which
  // would otherwise never fire.
  if (parent != 0 && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) ::_exit(127);
  int err = 0;
  // A missing working folder is reported as ENOTDIR so that errorFromExec gives
  // ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND.
  if (folder && ::chdir(folder) != 0) {
    err = errno == ENOENT ? ENOTDIR : errno;
  } else {
    ::execve(path, argv, envp);
    err = errno;
  }
  // Reached only when chdir or execve failed; a successful exec closes the pipe's write end
  // through O_CLOEXEC, and the parent then reads end of file instead.
  ssize_t ignored = ::write(errorPipe, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Starts `host` (an existing file) by argument vector. With `detach` the
// program runs as a grandchild that init reaps, so nobody has to wait for
// it; `pid` is then 0. The exec error, if any, comes back through a
// close-on-exec pipe.
bool spawn(const std::string& host, const std::vector<std::string>& arguments,
           const std::vector<std::string>& extraEnvironment, const std::string& hostFolder,
           bool detach, ProcessId& pid, bool endWithCaller = false) {
  // Checked before fork so that a missing or non-executable file fails with a precise error and no
  // child at all.
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    setMissing(host);
    return false;
  }
  if (!S_ISREG(st.st_mode) || ::access(host.c_str(), X_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }

  // Everything the child needs is built before fork.
  std::vector<std::string> env;
  // Inherited entries named in extraEnvironment, or named KESTROVANE_PROGRAM, are dropped; the
  // extras follow, and KESTROVANE_PROGRAM is set last to the host path.
  std::vector<std::string> replaced;
  for (const auto& entry : extraEnvironment) replaced.push_back(variableName(entry));
  replaced.push_back("KESTROVANE_PROGRAM");
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const std::string name = variableName(entry);
    bool keep = true;
    for (const auto& r : replaced) keep = keep && r != name;
    if (keep) env.push_back(entry);
  }
  for (const auto& entry : extraEnvironment) env.push_back(entry);
  env.push_back("KESTROVANE_PROGRAM=" + host);

  // argv[0] is the host path. These pointers point into strings that stay unchanged until the
  // exec, so they stay valid in the child.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(host.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* folder = hostFolder.empty() ? nullptr : hostFolder.c_str();
  // Taken before fork, since the child compares getppid with it.
  const pid_t caller = endWithCaller ? ::getpid() : 0;

  int fds[2];
  // O_CLOEXEC makes a successful exec close the write end, so the parent's read below returns 0
  // bytes.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    // EAGAIN from fork means a process or memory limit, and is reported as
    // ERROR_NOT_ENOUGH_MEMORY.
    SetLastError(err == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(err));
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    // The middle child forks once more and exits at once, leaving the grandchild to init; the
    // grandchild keeps fds[1], so the parent still learns the exec result from the grandchild.
    if (detach) {
      const pid_t grandchild = ::fork();
      if (grandchild < 0) {
        const int err = errno;
        ssize_t ignored = ::write(fds[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
      }
      if (grandchild > 0) ::_exit(0);
    }
    // A detached grandchild's parent is the middle child, which has already exited, so the
    // death-signal check would end it at once; it gets 0 instead.
    execChild(fds[1], host.c_str(), argv.data(), envp.data(), folder, detach ? 0 : caller);
  }
  ::close(fds[1]);
  // Blocks until the exec succeeds (0 bytes) or the child writes an errno (a full int).
  int childErr = 0;
  ssize_t got;
  do {
    got = ::read(fds[0], &childErr, sizeof childErr);
  } while (got < 0 && errno == EINTR);
  ::close(fds[0]);
  // Reaps the middle child of a detach, which has exited already, or a child that failed to exec,
  // so neither stays a zombie; a child that started is left for the caller.
  if (detach || got == static_cast<ssize_t>(sizeof childErr)) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    SetLastError(errorFromExec(childErr));
    return false;
  }
  pid = detach ? 0 : child;
  return true;
}

bool startProcess(Machine machine, const std::string& program, const std::vector<std::string>& arguments,
                  const ProcessOptions& options, bool detach, ProcessId& pid) {
  std::string host;
  if (!resolveProgram(machine, program, host)) return false;
  std::string folder;
  // An empty working folder means the child keeps the caller's current folder.
  if (!options.workingDirectory.empty() && !resolveFolder(machine, options.workingDirectory, folder)) {
    return false;
  }
  return spawn(host, arguments, options.environment, folder, detach, pid, options.endWithCaller);
}

// Waits until the child's pidfd is readable or the deadline passes; false on
// a time-out. Falls back to polling where pidfds are not available.
bool waitReadable(ProcessId pid, DWORD timeoutMs) {
  // A pidfd becomes readable when its process ends; poll gets the milliseconds left, and 0 once
  // the deadline is past.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
#ifdef SYS_pidfd_open
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{pidfd, POLLIN, 0};
      const int n = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
      if (n < 0 && errno == EINTR) continue;
      ::close(pidfd);
      return n > 0;
    }
  }
#endif
  // WNOWAIT leaves the child waitable for WaitForProcess. The pause doubles from 1 ms (1, 2, 4, 8,
  // 16) and then stays at 20 ms.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return true;  // not waitable any more: let waitpid report it
    }
    if (info.si_pid != 0) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

bool isUrl(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i >= 2 && i < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

// Only desktop paths treat a drive letter such as "C:" as absolute; for both machines a leading
// slash or backslash does.
bool isRelative(Machine machine, const std::string& path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
  return !(machine == Machine::Desktop && path.size() >= 2 && path[1] == ':');
}

bool endsWithNoCase(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

// xdg-open from PATH; empty PATH entries (the current folder) are not searched.
std::string findXdgOpen() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = std::string(dir) + "/xdg-open";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// xdg-open's exit codes: 0 done, 1 bad arguments, 2 file missing, 3 no
// program for it, 4 the action failed.
intptr_t openWithXdg(const std::string& target) {
  const std::string xdg = findXdgOpen();
  if (xdg.empty()) return SE_ERR_NOASSOC;
  ProcessId pid = 0;
  if (!spawn(xdg, {target}, {}, {}, false, pid)) return SE_ERR_NOASSOC;
  DWORD code = 0;
  // A wait that times out hands the child to a detached thread that reaps it, so the caller
  // returns without waiting any longer.
  if (WaitForProcess(pid, kXdgOpenWaitMs, &code) == WAIT_TIMEOUT) {
    // Still busy: the program it chose is running. Reap it whenever it ends.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return SHELL_OPEN_STARTED;
  }
  // Only exit code 2 becomes SE_ERR_FNF; 1, 3, 4 and any other failing code become SE_ERR_NOASSOC.
  switch (code) {
    case 0: return SHELL_OPEN_STARTED;
    case 2: return SE_ERR_FNF;
    default: return SE_ERR_NOASSOC;
  }
}

// Maps the last error from resolving or spawning to the SE_ERR code ShellOpen returns.
intptr_t shellCodeOf(uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_BAD_EXE_FORMAT: return SE_ERR_BADFORMAT;
    case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
    case ERROR_SHARING_VIOLATION: return SE_ERR_SHARE;
    default: return 0;  // out of memory or resources
  }
}

intptr_t shellOpen(Machine machine, const std::string& file, const std::string& parameters,
                   const std::string& directory, ProcessId* kept = nullptr) {
  // Cleared first so that URL and xdg-open results leave the caller with no process.
  if (kept != nullptr) *kept = 0;
  if (file.empty()) return SE_ERR_FNF;
  if (isUrl(file)) return openWithXdg(file);

  std::string hostFolder;
  if (!directory.empty() && !resolveFolder(machine, directory, hostFolder)) return SE_ERR_PNF;

  std::string windowsPath = file;
  // A relative file is joined to the given folder with a backslash: "C:\Work" and "a.txt" give
  // "C:\Work\a.txt".
  if (!hostFolder.empty() && isRelative(machine, file)) {
    windowsPath = directory;
    if (windowsPath.back() != '\\' && windowsPath.back() != '/') windowsPath += '\\';
    windowsPath += file;
  }
  std::string host;
  if (!resolveProgram(machine, windowsPath, host)) return shellCodeOf(GetLastError());

  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return shellCodeOf(ErrorFromErrno(errno));
  // Run directly when it is a regular file with any execute bit, or when the name given ends in
  // ".exe" in any case.
  if (S_ISREG(st.st_mode) && ((st.st_mode & 0111) != 0 || endsWithNoCase(file, ".exe"))) {
    ProcessId pid = 0;
    // Without kept the program is detached so nobody has to reap it; with kept its pid is handed
    // back for the caller to wait on.
    if (!spawn(host, SplitCommandLine(parameters), {}, hostFolder, kept == nullptr, pid)) {
      return shellCodeOf(GetLastError());
    }
    if (kept != nullptr) *kept = pid;
    return SHELL_OPEN_STARTED;
  }
  // Folders and other files need read access before xdg-open is asked to open them.
  if (::access(host.c_str(), R_OK) != 0) return SE_ERR_ACCESSDENIED;
  return openWithXdg(host);
}

}  // namespace

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const ProcessOptions& options, ProcessId& pid) {
  return startProcess(Machine::Desktop, program, arguments, options, false, pid);
}

bool StartProcess(const std::u16string& program, const std::vector<std::u16string>& arguments,
                  const ProcessOptions& options, ProcessId& pid) {
  std::vector<std::string> args;
  for (const auto& a : arguments) args.push_back(Utf16ToUtf8(a));
  return startProcess(Machine::Handheld, Utf16ToUtf8(program), args, options, false, pid);
}

// An infinite wait blocks in waitpid. A timed wait first tries WNOHANG, then waits for the child
// to end and tries again; a pid that is not an unreaped child of this process gives WAIT_FAILED.
DWORD WaitForProcess(ProcessId pid, DWORD timeoutMs, DWORD* exitCode) {
  if (pid <= 0) {  // never "any child" or a process group
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  int status = 0;
  pid_t r;
  if (timeoutMs == INFINITE) {
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
  } else {
    r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) {
      if (!waitReadable(pid, timeoutMs)) return WAIT_TIMEOUT;
      do {
        r = ::waitpid(pid, &status, WNOHANG);
      } while (r < 0 && errno == EINTR);
      if (r == 0) return WAIT_TIMEOUT;
    }
  }
  if (r < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (exitCode) *exitCode = exitCodeOf(status);
  return WAIT_OBJECT_0;
}

// On a time-out the child is killed and reaped before returning, so no zombie is left behind, and
// the last error is ERROR_TIMEOUT.
bool RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                const ProcessOptions& options, DWORD timeoutMs, DWORD& exitCode) {
  ProcessId pid = 0;
  if (!StartProcess(program, arguments, options, pid)) return false;
  const DWORD result = WaitForProcess(pid, timeoutMs, &exitCode);
  if (result == WAIT_OBJECT_0) return true;
  if (result == WAIT_TIMEOUT) {
    ::kill(pid, SIGKILL);
    WaitForProcess(pid, INFINITE, nullptr);
    SetLastError(ERROR_TIMEOUT);
  }
  return false;
}

bool IsProcessAlive(ProcessId pid) {
  if (pid <= 0) return false;
  // EPERM means the process exists but belongs to someone else.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  // A process that has ended but is not yet reaped still answers kill(0).
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // no /proc: trust kill
  // The state letter comes two characters after the last ')', because the command name in
  // parentheses can itself hold ')' or spaces; 'Z' and 'X' mean the process has ended.
  const size_t paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return true;
  const char state = line[paren + 2];
  return state != 'Z' && state != 'X';
}

ProcessId GetCurrentProcessId() { return static_cast<ProcessId>(::getpid()); }

BOOL TerminateProcess(ProcessId pid) {
  if (pid <= 0) {  // 0 and -1 would signal groups or everything
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (::kill(pid, SIGKILL) != 0) {
    SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Splits by the usual Windows rules. A run of backslashes before a quote yields half the
// backslashes, and an odd run also yields a literal quote, so a\\\"b gives a\"b. Inside quotes a
// doubled quote gives one quote; "x y" z gives two arguments, and a bare "" gives one empty
// argument.
std::vector<std::string> SplitCommandLine(const std::string& parameters) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;
  bool inQuotes = false;
  size_t i = 0;
  while (i < parameters.size()) {
    const char c = parameters[i];
    if (c == '\\') {
      size_t run = 0;
      while (i < parameters.size() && parameters[i] == '\\') {
        ++run;
        ++i;
      }
      inArgument = true;
      if (i < parameters.size() && parameters[i] == '"') {
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current += '"';
          ++i;
        }
        // With an even run the quote is handled below as a quote.
      } else {
        current.append(run, '\\');
      }
    } else if (c == '"') {
      inArgument = true;
      if (inQuotes && i + 1 < parameters.size() && parameters[i + 1] == '"') {
        current += '"';
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArgument) {
        args.push_back(std::move(current));
        current.clear();
        inArgument = false;
      }
      ++i;
    } else {
      current += c;
      inArgument = true;
      ++i;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

// The show value is ignored; a program started here runs detached.
intptr_t ShellOpen(const std::string& file, const std::string& parameters, const std::string& directory,
                   int /*show*/) {
  return shellOpen(Machine::Desktop, file, parameters, directory);
}

// process receives the started program's pid, or 0 when the file went to xdg-open or nothing was
// started.
intptr_t ShellOpenProcess(const std::string& file, const std::string& parameters, const std::string& directory,
                          int /*show*/, ProcessId& process) {
  return shellOpen(Machine::Desktop, file, parameters, directory, &process);
}

// The handheld strings are converted to UTF-8 here; paths are converted back through the handheld
// form when they are resolved.
intptr_t ShellOpen(const std::u16string& file, const std::u16string& parameters,
                   const std::u16string& directory, int /*show*/) {
  return shellOpen(Machine::Handheld, Utf16ToUtf8(file), Utf16ToUtf8(parameters), Utf16ToUtf8(directory));
}

}  // namespace platform
