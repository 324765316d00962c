// Stands in for a program that another program starts: appends one line
// with its arguments (separated by a tab, after the program's file name) to
// the file named by KV_ARGV_RECORD, and ends.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* path = std::getenv("KV_ARGV_RECORD");
  if (path == nullptr || *path == '\0') return 2;
  std::string line = argv[0];
  const size_t slash = line.rfind('/');
  if (slash != std::string::npos) line = line.substr(slash + 1);
  for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
  line += "\n";
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return whole ? 0 : 1;
}
