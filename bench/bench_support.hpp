#pragma once
// What the in-process benchmarks share: whole runs of a program on the scripted device (keys from
// a script, pauses free) with every frame rendered as the terminal would get it; a scratch board
// directory; a full area table.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/boardrecord.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/out.hpp"
#include "platform/terminal/renderer.hpp"
#include "platform/dos/runtime.hpp"
#include "platform/dos/system.hpp"
#include "tests/support/board_dir.hpp"
#include "tests/support/scripted.hpp"

namespace bench {

using Board = scripted::BoardDir;

struct RunResult {
    int exit_code = 0;
    std::size_t counted_bytes = 0;  // the bytes of the frames that followed a counted key
    std::size_t counted_frames = 0;
};

// One whole run of `Program` in `board` on `device`; returns its exit code.
template <typename Program>
int run_on(const Board& board, scripted::ScriptedDevice& device) {
    platform::Console console(device);
    platform::ConsoleOut out(console);
    platform::FileSystem files(board.dir.string(), "/");
    platform::System sys(console, out, files, nullptr);
    return platform::run_program(sys, [&] { Program(sys).run(); });
}

// One whole run of `Program` in `board` on the keys `keys` (CP437). `counted`: the keys whose
// following frame's bytes are added up (e.g. "NP" for page changes).
template <typename Program>
RunResult run_in(const Board& board, std::string_view keys, std::string_view counted = {}) {
    scripted::ScriptedDevice device;
    device.keys(keys);
    platform::ScreenRenderer renderer;
    renderer.resize(80, 25);
    std::string bytes;
    RunResult result;
    std::size_t keys_seen = 0;
    device.show_frames_on([&](const platform::Screen& screen) {
        bytes.clear();
        renderer.render(screen, bytes);
        benchmark::DoNotOptimize(bytes.data());
        const std::size_t read = device.keys_read();
        if (read != keys_seen && read <= keys.size() && counted.find(keys[read - 1]) != std::string_view::npos) {
            result.counted_bytes += bytes.size();
            ++result.counted_frames;
        }
        keys_seen = read;
    });
    result.exit_code = run_on<Program>(board, device);
    return result;
}

// A full table whose areas differ in name and in all three limits.
inline std::string full_area_table() {
    std::string table;
    for (std::size_t area = 1; area <= common::MAXMSGAREAS; ++area) {
        common::BOARDRECORD rec;
        rec.set(common::BOARDRECORD::NAME, "AREA NUMBER " + std::to_string(area));
        rec.set(common::BOARDRECORD::KILLOLD, static_cast<std::uint16_t>(area * 3));
        rec.set(common::BOARDRECORD::KILLRCVD, static_cast<std::uint16_t>(area * 5));
        rec.set(common::BOARDRECORD::KEEPCNT, static_cast<std::uint16_t>(area * 17));
        table.append(rec.bytes.begin(), rec.bytes.end());
    }
    return table;
}

// Reports the time of one iteration divided by `keys`, as "per_key".
inline void per_key(benchmark::State& state, std::size_t keys) {
    state.counters["per_key"] = benchmark::Counter(
        static_cast<double>(keys), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace bench
