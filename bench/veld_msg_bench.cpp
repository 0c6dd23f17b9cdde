// What VELD-MSG costs per key, the redraw and the terminal rendering included, and how many bytes
// the terminal gets when N or P changes the page: whole runs in process on a full area table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/boardrecord.hpp"
#include "msgedit/veld_msg.hpp"
#include "platform/console.hpp"
#include "platform/dosfile.hpp"
#include "platform/out.hpp"
#include "platform/runtime.hpp"
#include "platform/system.hpp"
#include "platform/terminal.hpp"

namespace {

// Keys from a script; every frame is rendered as the terminal would get it, and the bytes of the
// frames that follow an N or a P are counted.
class BenchDevice final : public platform::Device {
public:
    explicit BenchDevice(std::string_view keys) {
        for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
        renderer_.resize(80, 25);
    }
    void present(const platform::Screen& screen) override {
        out_.clear();
        renderer_.render(screen, out_);
        benchmark::DoNotOptimize(out_.data());
        if (last_ == 'N' || last_ == 'P') {
            page_change_bytes += out_.size();
            ++page_changes;
        }
        last_ = 0;
    }
    platform::Input read_key() override {
        if (keys_.empty()) return platform::Input{platform::Input::Kind::End, {}};
        last_ = keys_.front();
        keys_.pop_front();
        return platform::Input{platform::Input::Kind::Key, platform::Key{last_, 0}};
    }
    bool break_pending() override { return false; }
    void flush_input() override { keys_.clear(); }
    void sleep_ms(unsigned) override {}

    std::size_t page_change_bytes = 0;
    std::size_t page_changes = 0;

private:
    std::deque<std::uint8_t> keys_;
    platform::ScreenRenderer renderer_;
    std::string out_;
    std::uint8_t last_ = 0;
};

// A full table whose areas differ in name and in all three limits.
struct Board {
    Board() {
        std::string templ = (std::filesystem::temp_directory_path() / "veld-msg-bench-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        std::string table;
        for (std::size_t area = 1; area <= common::MAXMSGAREAS; ++area) {
            common::BOARDRECORD rec;
            rec.set(common::BOARDRECORD::NAME, "AREA NUMBER " + std::to_string(area));
            rec.set(common::BOARDRECORD::KILLOLD, static_cast<std::uint16_t>(area * 3));
            rec.set(common::BOARDRECORD::KILLRCVD, static_cast<std::uint16_t>(area * 5));
            rec.set(common::BOARDRECORD::KEEPCNT, static_cast<std::uint16_t>(area * 17));
            table.append(rec.bytes.begin(), rec.bytes.end());
        }
        std::ofstream(dir / "VELDOR2.DAT", std::ios::binary) << table;
    }
    ~Board() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

struct RunResult {
    std::size_t page_change_bytes = 0;
    std::size_t page_changes = 0;
};

RunResult run_msg(const Board& board, std::string_view keys) {
    BenchDevice device(keys);
    platform::Console console(device);
    platform::ConsoleOut out(console);
    platform::FileSystem files(board.dir.string(), "/");
    platform::System sys(console, out, files, nullptr);
    if (platform::run_program(sys, [&] { msgedit::VeldMsg(sys).run(); }) != 0) std::abort();
    return {device.page_change_bytes, device.page_changes};
}

void per_key(benchmark::State& state, std::size_t keys) {
    state.counters["per_key"] =
        benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// 1000 page changes: up 100 areas with N and down again with P, five times.
void BM_VeldMsgPageChanges(benchmark::State& state) {
    Board board;
    std::string keys = " ";
    for (int i = 0; i < 5; ++i) keys += std::string(100, 'N') + std::string(100, 'P');
    keys += '\x1b';
    RunResult result;
    for (auto _ : state) result = run_msg(board, keys);
    per_key(state, keys.size());
    state.counters["bytes_per_page_change"] =
        static_cast<double>(result.page_change_bytes) / static_cast<double>(result.page_changes);
}
BENCHMARK(BM_VeldMsgPageChanges)->Unit(benchmark::kMillisecond);

// 100 edits of successive areas, each with its four answers and the record written back.
void BM_VeldMsgEdits(benchmark::State& state) {
    Board board;
    std::string keys = " ";
    for (int i = 0; i < 100; ++i) keys += "Ebenchmark area " + std::to_string(i) + "\r30\r14\r500\rN";
    keys += '\x1b';
    for (auto _ : state) run_msg(board, keys);
    per_key(state, keys.size());
}
BENCHMARK(BM_VeldMsgEdits)->Unit(benchmark::kMillisecond);

}  // namespace
