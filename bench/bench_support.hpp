#pragma once
// What the in-process benchmarks share: a device that takes keys from a script, makes pauses free
// and renders every frame as the terminal would get it; a scratch board directory; one whole run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/console.hpp"
#include "platform/dosfile.hpp"
#include "platform/out.hpp"
#include "platform/runtime.hpp"
#include "platform/system.hpp"
#include "platform/terminal.hpp"
#include "tests/support/board_dir.hpp"

namespace bench {

class BenchDevice final : public platform::Device {
public:
    // `counted`: the keys whose following frame's bytes are added up (e.g. "NP" for page changes).
    explicit BenchDevice(std::string_view keys, std::string_view counted = {}) : counted_(counted) {
        for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
        renderer_.resize(80, 25);
    }
    void present(const platform::Screen& screen) override {
        out_.clear();
        renderer_.render(screen, out_);
        benchmark::DoNotOptimize(out_.data());
        if (last_ != 0 && counted_.find(static_cast<char>(last_)) != std::string_view::npos) {
            counted_bytes += out_.size();
            ++counted_frames;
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

    std::size_t counted_bytes = 0;
    std::size_t counted_frames = 0;

private:
    std::deque<std::uint8_t> keys_;
    std::string_view counted_;
    platform::ScreenRenderer renderer_;
    std::string out_;
    std::uint8_t last_ = 0;
};

using Board = scripted::BoardDir;

// One whole run of `Program` in `board` on `device`; returns its exit code.
template <typename Program>
int run_in(const Board& board, BenchDevice& device) {
    platform::Console console(device);
    platform::ConsoleOut out(console);
    platform::FileSystem files(board.dir.string(), "/");
    platform::System sys(console, out, files, nullptr);
    return platform::run_program(sys, [&] { Program(sys).run(); });
}

// Reports the time of one iteration divided by `keys`, as "per_key".
inline void per_key(benchmark::State& state, std::size_t keys) {
    state.counters["per_key"] = benchmark::Counter(
        static_cast<double>(keys), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace bench
