// What VELD-SYS costs per key, its redraw and the terminal rendering included, and what VCONVERT
// costs outside its pauses: in process, and as the built binary with its peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/bench_support.hpp"
#include "sys_convert/vconvert.hpp"
#include "sysedit/veld_sys.hpp"

namespace {

using bench::Board;

template <typename Program>
int run_in(const Board& board, std::string_view keys) {
    return bench::run_in<Program>(board, keys).exit_code;
}

std::string system_record() {
    std::string record(239, '\0');
    const char name[] = "Jane Sysop";
    record[0] = static_cast<char>(sizeof name - 1);
    record.replace(1, sizeof name - 1, name);
    return record;
}

// One key on a VELD-SYS screen that only redraws it: banner, page, and the rendered difference.
void BM_VeldSysKey(benchmark::State& state) {
    constexpr int KEYS = 2000;
    const char screen = static_cast<char>(state.range(0));
    Board board;
    board.write("VELDINFO.DAT", system_record());
    const std::string keys = std::string(" ") + screen + std::string(KEYS, 'x') + "\x1b\x1b";
    for (auto _ : state) benchmark::DoNotOptimize(run_in<sysedit::VeldSys>(board, keys));
    bench::per_key(state, KEYS);
}
BENCHMARK(BM_VeldSysKey)->Arg('1')->Arg('4')->Unit(benchmark::kMillisecond);

std::string old_record() {
    std::string record(229, 'Z');
    for (std::size_t at : {0u, 36u, 77u, 103u, 124u, 138u, 179u}) record[at] = 10;
    return record;
}

// A whole VCONVERT run with its pauses free: window, both records written, farewell.
void BM_VconvertInProcess(benchmark::State& state) {
    Board board;
    board.write("SYSVELD.DAT", old_record());
    for (auto _ : state) benchmark::DoNotOptimize(run_in<sys_convert::VConvert>(board, ""));
}
BENCHMARK(BM_VconvertInProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The built binary without a terminal: wall time less its 5.5 seconds of pauses, and peak memory.
void BM_VconvertBinary(benchmark::State& state) {
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vconvert";
    Board board;
    board.write("SYSVELD.DAT", old_record());
    double outside_ms = 0;
    double cpu_ms = 0;
    long max_rss_kb = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::setsid();  // no controlling terminal
            if (::chdir(board.dir.c_str()) != 0) ::_exit(127);
            ::execl(binary.c_str(), "vconvert", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("vconvert did not end with 0");
        outside_ms = wall.count() - 5500.0;
        max_rss_kb = usage.ru_maxrss;
        cpu_ms = 1e3 * static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 1e-3 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
    state.counters["ms_outside_pauses"] = outside_ms;
    state.counters["cpu_ms"] = cpu_ms;
    state.counters["max_rss_kB"] = static_cast<double>(max_rss_kb);
}
BENCHMARK(BM_VconvertBinary)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
