// What the terminal layer costs: bytes and time to present VELD-MSG's full page and its change to
// the next area, and the time to decode a long stream of keys.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

#include "bench/bench_support.hpp"
#include "msgedit/veld_msg.hpp"
#include "platform/terminal/keys.hpp"
#include "platform/terminal/renderer.hpp"

namespace {

using platform::Screen;
using platform::ScreenRenderer;

// VELD-MSG's pages of areas 1 and 2 on a full table, as the program draws them.
std::array<Screen, 2> area_pages() {
    bench::Board board;
    board.write("VELDOR2.DAT", bench::full_area_table());
    scripted::ScriptedDevice device;
    device.keys(" N\x1b");  // past the opening pause, area 1, then area 2
    if (bench::run_on<msgedit::VeldMsg>(board, device) != 0) std::abort();
    return {device.frame_at_key(1), device.frame_at_key(2)};
}

void BM_FullRepaint(benchmark::State& state) {
    const Screen page = area_pages()[0];
    ScreenRenderer renderer;
    std::string out;
    for (auto _ : state) {
        renderer.resize(80, 25);  // the terminal's content is unknown: everything is sent
        out.clear();
        renderer.render(page, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FullRepaint);

void BM_NextAreaPage(benchmark::State& state) {
    const std::array<Screen, 2> pages = area_pages();
    ScreenRenderer renderer;
    renderer.resize(80, 25);
    std::string out;
    renderer.render(pages[0], out);
    std::size_t which = 0;
    for (auto _ : state) {
        which ^= 1;
        out.clear();
        renderer.render(pages[which], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_NextAreaPage);

void BM_DecodeKeys(benchmark::State& state) {
    const std::string_view mix[] = {"N",  "p",    "\x1b[A", "\x1b[6~", "\x1bOP",  "\x1b[1;5C",    "\xc3\xa9",
                                    "\r", "\x7f", "\x1bn",  "42",      "\x1b[[B", "\xe2\x95\x90", "\x1b[24~"};
    std::string stream;
    while (stream.size() < 64 * 1024)
        for (auto bytes : mix) stream.append(bytes);
    std::size_t keys = 0;
    for (auto _ : state) {
        platform::KeyDecoder decoder;
        for (std::size_t pos = 0; pos < stream.size(); pos += 64) {
            decoder.feed(std::string_view(stream).substr(pos, 64));  // reads split sequences too
            while (decoder.next()) ++keys;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["keys"] = benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeKeys);

}  // namespace
