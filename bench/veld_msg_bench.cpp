// What VELD-MSG costs per key, the redraw and the terminal rendering included, and how many bytes
// the terminal gets when N or P changes the page: whole runs in process on a full area table.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_support.hpp"
#include "common/areatable.hpp"
#include "msgedit/veld_msg.hpp"

namespace {

bench::RunResult run_msg(const bench::Board& board, std::string_view keys) {
    bench::RunResult result = bench::run_in<msgedit::VeldMsg>(board, keys, "NP");
    if (result.exit_code != 0) std::abort();
    return result;
}

// 1000 page changes: up 100 areas with N and down again with P, five times.
void BM_VeldMsgPageChanges(benchmark::State& state) {
    bench::Board board;
    board.write("VELDOR2.DAT", bench::full_area_table());
    std::string keys = " ";
    for (int i = 0; i < 5; ++i) keys += std::string(100, 'N') + std::string(100, 'P');
    keys += '\x1b';
    bench::RunResult result;
    for (auto _ : state) result = run_msg(board, keys);
    bench::per_key(state, keys.size());
    state.counters["bytes_per_page_change"] =
        static_cast<double>(result.counted_bytes) / static_cast<double>(result.counted_frames);
}
BENCHMARK(BM_VeldMsgPageChanges)->Unit(benchmark::kMillisecond);

// 100 edits of successive areas, each with its four answers and the record written back.
void BM_VeldMsgEdits(benchmark::State& state) {
    bench::Board board;
    board.write("VELDOR2.DAT", bench::full_area_table());
    std::string keys = " ";
    for (int i = 0; i < 100; ++i) keys += "Ebenchmark area " + std::to_string(i) + "\r30\r14\r500\rN";
    keys += '\x1b';
    for (auto _ : state) run_msg(board, keys);
    bench::per_key(state, keys.size());
}
BENCHMARK(BM_VeldMsgEdits)->Unit(benchmark::kMillisecond);

// One record saved, on the disk the board directory is on (TMPDIR): as the area editor saves it
// (AreaTable::update: the journal of the old bytes written and synced with its directory, the record
// written and synced, the journal removed and the directory synced), against the same record only
// written in place and synced, the save without the journal. Their ratio is the journal's cost.
void BM_AreaSave(benchmark::State& state) {
    const bool journaled = state.range(0) != 0;
    bench::Board board;
    board.write("VELDOR2.DAT", bench::full_area_table());
    platform::FileSystem files(board.dir.string(), "/");
    files.set_file_mode(platform::EDITOR_FILE_MODE);
    common::AreaTable table(files);
    table.open();
    platform::OpenResult plain = files.open(common::AREA_TABLE_OPEN_NAME);
    if (!plain.ok()) std::abort();
    std::uint16_t keep = 0;
    const auto change = [&](common::BOARDRECORD& rec) { rec.set(common::BOARDRECORD::KEEPCNT, ++keep); };
    for (auto _ : state) {
        if (journaled) {
            table.update(27, change);
        } else {
            common::BOARDRECORD rec;
            change(rec);
            plain.file.seek(27 * common::BOARDRECORD::SIZE);
            plain.file.write(rec.bytes);
            plain.file.sync();
        }
    }
    table.close();
}
BENCHMARK(BM_AreaSave)->ArgName("journaled")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Key to redraw by the size of the board's directory: the table among 0 to 100 000 other files
// (file areas, logs, packets). Each page change looks the table up again to follow a replaced one.
const bench::Board& board_with_other_files(int others) {
    static std::map<int, std::unique_ptr<bench::Board>> boards;
    auto& board = boards[others];
    if (!board) {
        board = std::make_unique<bench::Board>();
        board->write("VELDOR2.DAT", bench::full_area_table());
        char name[32];
        for (int i = 0; i < others; ++i) {
            std::snprintf(name, sizeof name, i % 2 ? "file%06d.msg" : "LOG%06d.TXT", i);
            const int fd = ::open((board->dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) std::abort();
            ::close(fd);
        }
    }
    return *board;
}

void BM_VeldMsgKeyByDirectorySize(benchmark::State& state) {
    const bench::Board& board = board_with_other_files(static_cast<int>(state.range(0)));
    const std::string keys = " " + std::string(50, 'N') + std::string(50, 'P') + "\x1b";
    for (auto _ : state) run_msg(board, keys);
    bench::per_key(state, keys.size());
}
BENCHMARK(BM_VeldMsgKeyByDirectorySize)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
