// Throughput of the docking link: a 50 MB file copied desktop -> handheld ->
// desktop through the binding, against the same bytes sent there and back
// through a plain local socket pair in the same run.
//
// Run: KV_BIN_DIR=<build>/bin <build>/bin/link_bench

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <thread>
#include <vector>

#include "deskfoundation/device_files.h"
#include "deskfoundation/rapi_binding.h"
#include "device_fixture.h"

namespace {

constexpr size_t kFileSize = 50u * 1024u * 1024u;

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
  for (auto _ : state) {
    if (CopyDesktopFileToDevice("C:\\Temp\\big.bin", "\\Temp\\big.bin") != 0 ||
        CopyDeviceFileToDesktop("\\Temp\\big.bin", "C:\\Temp\\back.bin") != 0)
      state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kFileSize);
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
}

void BM_PlainSocketRoundTrip(benchmark::State& state) {
  std::vector<char> data(kFileSize, 'x');
  std::vector<char> back(kFileSize);
  for (auto _ : state) {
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
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kFileSize);
}

}  // namespace

BENCHMARK(BM_LinkRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainSocketRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
