// Our inter-process layer: a round trip of an empty call on a warm connection, a 10 MB byte
// buffer there and back, and the first call that has to start its service. The service is
// this program itself, started by the layer with KAVOR_BENCH_SERVE set. Each call is timed
// on its own; its target (median per call) is the counter "target_us".
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_support.h"
#include "platform/ipc/ipc_client.h"
#include "platform/ipc/ipc_listener.h"

namespace {

using namespace kavor;
using namespace std::chrono_literals;

IpcConnection::Handlers echo() {
  IpcConnection::Handlers h;
  h["echo"] = [](IpcValues args, IpcConnection::Responder r) { r.reply(std::move(args)); };
  h["pid"] = [](IpcValues, IpcConnection::Responder r) { r.reply({int64_t(::getpid())}); };
  return h;
}

struct Pair {
  std::shared_ptr<IpcConnection> client, server;
  Pair() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    client = IpcConnection::adopt(fds[0]);
    server = IpcConnection::adopt(fds[1]);
    server->setHandlers(echo());
    client->start();
    server->start();
  }
  ~Pair() {
    client->close();
    server->close();
  }
};

void BM_EmptyCallRoundTrip(benchmark::State& state) {
  Pair p;
  {
    bench::Latencies latencies(state, "call");
    for (auto _ : state) latencies.measure([&] { benchmark::DoNotOptimize(p.client->callAndWait("echo", {}, 30s)); });
  }
  state.counters["target_us"] = 50;
}
BENCHMARK(BM_EmptyCallRoundTrip)->UseManualTime();

void BM_TenMegabytesThereAndBack(benchmark::State& state) {
  Pair p;
  IpcValues args{IpcBytes{std::vector<uint8_t>(10'000'000, 7)}};
  {
    bench::Latencies latencies(state, "call");
    for (auto _ : state) latencies.measure([&] { benchmark::DoNotOptimize(p.client->callAndWait("echo", args, 30s)); });
  }
  state.counters["target_us"] = 20'000;
}
BENCHMARK(BM_TenMegabytesThereAndBack)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstCallStartsTheService(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "kavor-bench-XXXXXX").native();
  ::mkdtemp(folder.data());
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  ::setenv("KAVOR_BENCH_SERVE", "1", 1);
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  bench::Latencies latencies(state, "call");
  for (auto _ : state) {
    std::shared_ptr<IpcConnection> c;
    std::optional<IpcValues> pid;
    latencies.measure([&] {
      c = IpcClient::connect("zz.tesk.bench.echo", self);
      pid = c->callAndWait("pid", {}, 30s);
    });
    c->close();
    if (pid) {
      pid_t service = static_cast<pid_t>(*ipcInteger((*pid)[0]));
      ::kill(service, SIGKILL);
      while (::kill(service, 0) == 0) {
        // Not our child: wait until it is gone (reaped by whoever adopted it).
        std::ifstream stat("/proc/" + std::to_string(service) + "/stat");
        std::string line;
        std::getline(stat, line);
        if (line.find(") Z") != std::string::npos) break;
      }
    }
    std::filesystem::remove(std::filesystem::path(folder) / "kavor/zz.tesk.bench.echo.sock");
  }
  std::filesystem::remove_all(folder);
  state.counters["target_us"] = 100'000;
}
BENCHMARK(BM_FirstCallStartsTheService)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("KAVOR_BENCH_SERVE")) {
    IpcListener::Options options;
    options.serviceName = "zz.tesk.bench.echo";
    return IpcListener::serve(options, [](const std::shared_ptr<IpcConnection>&) { return echo(); });
  }
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  return 0;
}
