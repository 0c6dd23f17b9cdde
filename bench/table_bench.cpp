// What veld-table costs in process, outside the process start: show, show --json and check of a
// whole 29600-byte area table in use in all its 200 areas, and of a 60 MB one (only the 200 areas
// the format holds are read).
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "table/veld_table.hpp"

namespace {

// The full area table, padded with zeros to `size`.
std::string full_table(std::size_t size) {
    std::string table = bench::full_area_table();
    table.resize(size, '\0');
    return table;
}

void run_table(benchmark::State& state, const std::vector<std::string>& args) {
    scripted::BoardDir board;
    board.write("VELDOR2.DAT", full_table(static_cast<std::size_t>(state.range(0))));
    platform::FileSystem files(board.dir.string());
    std::istringstream in;
    for (auto _ : state) {
        std::ostringstream out, err;
        table::Io io{files, in, out, err, false};
        benchmark::DoNotOptimize(table::run_veld_table(args, io));
        benchmark::DoNotOptimize(out.str().size());
    }
}

void BM_TableShow(benchmark::State& state) { run_table(state, {"show", "VELDOR2.DAT"}); }
void BM_TableShowJson(benchmark::State& state) { run_table(state, {"show", "--json", "VELDOR2.DAT"}); }
void BM_TableCheck(benchmark::State& state) { run_table(state, {"check", "VELDOR2.DAT"}); }

BENCHMARK(BM_TableShow)->Arg(29600)->Arg(60'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableShowJson)->Arg(29600)->Arg(60'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableCheck)->Arg(29600)->Arg(60'000'000)->Unit(benchmark::kMicrosecond);

}  // namespace
