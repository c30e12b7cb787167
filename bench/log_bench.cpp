// Cost of one LogLevel3 line against the bare open-append-close of the same
// bytes in the same directory. The goal: at most 1.3 times the bare append.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/NamedMutex.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/support/Fixture.h"

namespace {

const char kMessage[] = "(1234) switch camera >>> camera: CAM0042, monitor: MON03, decoder: 12, level: 20";

// A log root with level 3 on and files too large to be set aside while measuring.
struct LogRoot {
    zevra_test::TempQxRoot root;
    LogRoot() {
        root.EnableLog(3, "MaxFileSize=2000000000\n");
        root.WriteFile("log/ZEVRA/bare.log", "");
    }
};

void BM_LogLevel3Line(benchmark::State& state) {
    LogRoot setup;
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    LogLevel3(log, "%s", "first line, with the banner");
    for (auto _ : state) LogLevel3(log, "%s", kMessage);
}
BENCHMARK(BM_LogLevel3Line);

void BM_BareOpenAppendClose(benchmark::State& state) {
    LogRoot setup;
    // the same bytes as one log line: "[hh:mm:ss:mmmm] : " + message + "\n"
    const std::string line = "[08:15:02:0047] : " + std::string(kMessage) + "\n";
    const std::string path = setup.root.Path("log/ZEVRA/bare.log");
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        ::close(fd);
    }
}
BENCHMARK(BM_BareOpenAppendClose);

// The same line without the named mutex: shows the lock's share of the cost.
void BM_LogLevel3LineNoMutex(benchmark::State& state) {
    LogRoot setup;
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    log.mutex.reset();
    LogLevel3(log, "%s", "first line, with the banner");
    for (auto _ : state) LogLevel3(log, "%s", kMessage);
}
BENCHMARK(BM_LogLevel3LineNoMutex);

}  // namespace

BENCHMARK_MAIN();
