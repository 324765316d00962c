// Throughput of the docking link: a 50 MB file copied desktop -> handheld ->
// desktop through the binding, against its floor in the same run: the same
// file read from the desktop, sent through a plain local socket, written as
// the handheld file, read back, sent back and written again on the desktop
// (the four file passes and the two socket passes the link must make, each
// file written anew and the desktop file synced to disk, as the link's copy
// does), and against the
// socket passes alone. Each makes one round that is not timed first, so all
// start from the same state (buffers made, files in place); its time is
// shown as first_ms.
//
// Run: KV_BIN_DIR=<build>/bin <build>/bin/link_bench   (a Release build)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "deskfoundation/device_files.h"
#include "deskfoundation/rapi_binding.h"
#include "device_fixture.h"

namespace {

constexpr size_t kFileSize = 50u * 1024u * 1024u;

// Runs the round that is not timed and gives its time.
template <class Round>
double FirstRoundMs(const Round& round) {
  const auto start = std::chrono::steady_clock::now();
  round();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LinkRoundTrip(benchmark::State& state) {
  int argc = 1;
  char name[] = "link_bench";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  DockedMachines machines;
  if (!machines.CreateDevice() || !machines.Dock()) {
    state.SkipWithError("devicehost did not dock");
    return;
  }
  std::string bytes(kFileSize, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteHostFile(machines.home() + "/drive_c/Temp/big.bin", bytes);
  g_pRapiBinding = new CRapiBinding;
  if (g_pRapiBinding->Connect(nullptr) < 0) {
    state.SkipWithError("no connection");
    return;
  }
  const auto roundTrip = [] {
    return CopyDesktopFileToDevice("C:\\Temp\\big.bin", "\\Temp\\big.bin") == 0 &&
           CopyDeviceFileToDesktop("\\Temp\\big.bin", "C:\\Temp\\back.bin") == 0;
  };
  state.counters["first_ms"] = FirstRoundMs(roundTrip);
  for (auto _ : state) {
    if (!roundTrip()) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kFileSize);
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
}

// The floor moves the bytes through one buffer of the size the link's pieces
// have, and writes each file anew under another name that then replaces it,
// as the link does.
constexpr size_t kBuffer = 4u * 1024u * 1024u;

// Whole-buffer plain reads and writes of the floor.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies `size` bytes from one descriptor to another, a whole buffer at a
// time.
bool Pump(int from, int to, size_t size, std::vector<char>& buffer) {
  while (size > 0) {
    const size_t want = std::min(buffer.size(), size);
    size_t got = 0;
    while (got < want) {
      const ssize_t n = read(from, buffer.data() + got, want - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    if (!SendAll(to, buffer.data(), got)) return false;
    size -= got;
  }
  return true;
}

void BM_FileFloorRoundTrip(benchmark::State& state) {
  DockedMachines machines;
  std::string bytes(kFileSize, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const std::string desktopFile = machines.home() + "/drive_c/Temp/big.bin";
  const std::string backFile = machines.home() + "/drive_c/Temp/back.bin";
  const std::string handheldFile = machines.DeviceHostPath("Temp/big.bin");
  WriteHostFile(desktopFile, bytes);
  WriteHostFile(handheldFile, "");
  bool ok = true;
  const auto roundTrip = [&] {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    // The handheld: receives the file and writes it, then reads it back and
    // sends it.
    std::thread handheld([&, fd = fds[1]] {
      std::vector<char> buffer(kBuffer);
      const std::string fresh = handheldFile + ".new";
      const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      bool done = Pump(fd, out, kFileSize, buffer);
      close(out);
      // The old file goes first, as the link's replacement moves it aside.
      unlink(handheldFile.c_str());
      done = done && rename(fresh.c_str(), handheldFile.c_str()) == 0;
      const int in = open(handheldFile.c_str(), O_RDONLY);
      done = done && Pump(in, fd, kFileSize, buffer);
      close(in);
      if (!done) ok = false;
    });
    // The desktop: reads its file and sends it, then receives it back and
    // writes it, synced.
    std::vector<char> buffer(kBuffer);
    const int in = open(desktopFile.c_str(), O_RDONLY);
    bool done = Pump(in, fds[0], kFileSize, buffer);
    close(in);
    const std::string fresh = backFile + ".new";
    const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    done = done && Pump(fds[0], out, kFileSize, buffer) && fsync(out) == 0;
    close(out);
    done = done && rename(fresh.c_str(), backFile.c_str()) == 0;
    handheld.join();
    close(fds[0]);
    close(fds[1]);
    if (!done) ok = false;
  };
  state.counters["first_ms"] = FirstRoundMs(roundTrip);
  for (auto _ : state) roundTrip();
  if (!ok) state.SkipWithError("the floor's copy failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kFileSize);
}

void BM_PlainSocketRoundTrip(benchmark::State& state) {
  std::vector<char> data(kFileSize, 'x');
  std::vector<char> back(kFileSize);
  const auto roundTrip = [&] {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    // An echo peer: the bytes go there and come back.
    std::thread peer([fd = fds[1]] {
      std::vector<char> buffer(1 << 20);
      size_t total = 0;
      while (total < kFileSize) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) off += write(fd, buffer.data() + off, n - off);
        total += n;
      }
    });
    size_t sent = 0, got = 0;
    while (got < kFileSize) {
      if (sent < kFileSize) {
        const ssize_t n = send(fds[0], data.data() + sent, std::min<size_t>(1 << 20, kFileSize - sent), MSG_DONTWAIT);
        if (n > 0) sent += n;
      }
      const ssize_t n = recv(fds[0], back.data() + got, kFileSize - got, MSG_DONTWAIT);
      if (n > 0) got += n;
    }
    peer.join();
    close(fds[0]);
    close(fds[1]);
  };
  state.counters["first_ms"] = FirstRoundMs(roundTrip);
  for (auto _ : state) roundTrip();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kFileSize);
}

}  // namespace

BENCHMARK(BM_LinkRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FileFloorRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlainSocketRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
