/*
 * Gives each test a fresh pair of registries and a way to run other programs against them. SetUp
 * makes a unique temporary directory and points KESTROVANE_HOME and KESTROVANE_DEVICE at its
 * desktop and device subdirectories. Registry calls in this process then use those, and so does
 * any child spawned afterwards, through the inherited environment. TearDown removes the whole
 * directory. Child starts a program with stdout and stderr sent to files in that directory, and
 * wait() blocks for its exit and reads those files back. readTree walks a key through the public
 * enumeration calls and returns it as a comparable Tree.
 */
#pragma once
// Test helpers: a fresh desktop and handheld in a temporary directory, child
// processes started by argument vector, and reading a key tree back.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"

extern char** environ;

namespace regtest {

using namespace platform;

// A non-empty KV_BIN_DIR wins; otherwise the directory of the running test executable is used,
// read from /proc/self/exe, so helper programs are expected beside it.
inline std::string binDir() {
  if (const char* dir = std::getenv("KV_BIN_DIR"); dir && *dir) return dir;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// A file that cannot be opened reads as an empty string.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// exitCode stays -1 unless the child exited normally, so a failed spawn and a child killed by a
// signal both show as -1.
struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A process that has been started; wait() collects it.
class Child {
 public:
  Child(const std::string& dir, const std::vector<std::string>& argv) : m_dir(dir) {
    // The counter is shared by every Child in the process, so each one gets its own pair of output
    // files.
    static int counter = 0;
    const std::string stem = dir + "/child" + std::to_string(++counter);
    m_outPath = stem + ".out";
    m_errPath = stem + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdin is /dev/null, so a child that reads input sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers borrow from argv's strings, which outlive the posix_spawn call; the cast is
    // there only because posix_spawn takes non-const char*.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child inherits this process's KESTROVANE_HOME / KESTROVANE_DEVICE.
    if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ProcessResult wait() {
    ProcessResult result;
    int status = 0;
    // waitpid blocks until the child ends, and the output files are read only after that. A second
    // wait() finds nothing to collect and leaves exitCode at -1.
    if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status)) {
      result.exitCode = WEXITSTATUS(status);
    }
    result.out = readFile(m_outPath);
    result.err = readFile(m_errPath);
    return result;
  }

 private:
  std::string m_dir;
  std::string m_outPath;
  std::string m_errPath;
  pid_t m_pid = -1;
};

// A fresh pair of machines for each test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvreg-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the real directory name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    // The setenv calls below overwrite any earlier value, so each test starts on empty registries
    // rather than on what an earlier test left.
    m_desktop = m_dir + "/desktop";
    m_device = m_dir + "/device";
    ::setenv("KESTROVANE_HOME", m_desktop.c_str(), 1);
    ::setenv("KESTROVANE_DEVICE", m_device.c_str(), 1);
  }

  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(m_dir, ignored);
  }

  ProcessResult run(std::vector<std::string> argv) {
    // The kvreg program from binDir() goes first. argv is taken by value, so the caller's vector
    // is left untouched.
    argv.insert(argv.begin(), binDir() + "/kvreg");
    return Child(m_dir, argv).wait();
  }

  std::string m_dir;
  std::string m_desktop;
  std::string m_device;
};

// Every character is copied as one byte, embedded NULs included, because the view carries its own
// length.
inline std::vector<BYTE> bytes(std::string_view data) { return std::vector<BYTE>(data.begin(), data.end()); }

// One value as read back.
struct Value {
  std::string name;  // UTF-8
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const Value&) const = default;
};

// A key tree as read back through the public calls, in enumeration order.
struct Tree {
  std::string name;
  std::vector<Value> values;
  std::vector<Tree> keys;
  bool operator==(const Tree&) const = default;
};

// Char picks the desktop overloads (char) or the handheld ones (char16_t). Names are kept as UTF-8
// either way, so trees read through either flavour compare alike. A key that fails to open records
// a test failure and comes back with only its name. Values come first, then each subkey read
// recursively, both in enumeration order.
template <typename Char>
Tree readTree(HKEY parent, const std::basic_string<Char>& subKey) {
  using Text = std::basic_string<Char>;
  auto utf8 = [](const Text& t) {
    if constexpr (std::is_same_v<Char, char>) {
      return t;
    } else {
      return Utf16ToUtf8(t);
    }
  };
  Tree tree;
  tree.name = utf8(subKey);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(parent, subKey, 0, KEY_READ, &key), 0) << tree.name;
  if (!key) return tree;
  DWORD subKeys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0;
  EXPECT_EQ(RegQueryInfoKey(key, &subKeys, &maxKey, &values, &maxName, &maxData), 0);
  for (DWORD i = 0; i < values; ++i) {
    // The buffers are sized from the longest name plus one for the terminator, and from the
    // largest data. The calls shrink nameLength and size to what they wrote, and the Text and
    // resize keep only that.
    std::vector<Char> name(maxName + 1);
    std::vector<BYTE> data(maxData);
    DWORD nameLength = maxName + 1, size = maxData, type = 0;
    EXPECT_EQ(RegEnumValue(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size), 0);
    data.resize(size);
    tree.values.push_back(Value{utf8(Text(name.data(), nameLength)), type, data});
  }
  for (DWORD i = 0; i < subKeys; ++i) {
    std::vector<Char> name(maxKey + 1);
    DWORD nameLength = maxKey + 1;
    EXPECT_EQ(RegEnumKeyEx(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr), 0);
    tree.keys.push_back(readTree<Char>(key, Text(name.data(), nameLength)));
  }
  RegCloseKey(key);
  return tree;
}

}  // namespace regtest
