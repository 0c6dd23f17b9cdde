// What the terminal device costs: bytes and time to present a full page and a page change, and
// the time to decode a long stream of keys.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/cp437.hpp"
#include "platform/keys.hpp"
#include "platform/renderer.hpp"

namespace {

using platform::Attr;
using platform::Screen;
using platform::ScreenRenderer;

void put(Screen& screen, int col, int row, std::string_view text, Attr attr) {
    for (char c : text) screen.at(col++, row) = platform::Cell{static_cast<std::uint8_t>(c), attr};
}

void box(Screen& screen, int left, int top, int right, int bottom, Attr attr) {
    using namespace platform;
    auto line = [&](char first, char last) {
        std::string text(1, first);
        text.append(static_cast<std::size_t>(right - left - 1), BOX_DOUBLE_H);
        text.push_back(last);
        return text;
    };
    put(screen, left, top, line(BOX_DOUBLE_TL, BOX_DOUBLE_TR), attr);
    put(screen, left, bottom, line(BOX_DOUBLE_BL, BOX_DOUBLE_BR), attr);
    for (int row = top + 1; row < bottom; ++row) {
        put(screen, left, row, std::string(1, BOX_DOUBLE_V), attr);
        put(screen, right, row, std::string(1, BOX_DOUBLE_V), attr);
    }
}

// An area editor's page: a framed banner, labels, values; frame, labels and values in three colours.
Screen area_page(int area, int days, int received, int messages, int flags) {
    const Attr frame = Attr::of(15, 1);
    const Attr label = Attr::of(14, 1);
    const Attr value = Attr::of(11, 0);
    Screen screen;
    screen.cells.fill(platform::Cell{' ', frame});
    box(screen, 0, 0, 79, 24, frame);
    box(screen, 2, 1, 77, 5, frame);
    put(screen, 20, 3, "VELDOR message area configuration  3.40", label);
    const char* labels[] = {"Area number", "Area name", "Days to keep old", "Days to keep received",
                            "Maximum messages", "Flags"};
    const std::string values[] = {std::to_string(area), "Local sysop chat and announcements   ",
                                  std::to_string(days), std::to_string(received), std::to_string(messages),
                                  std::to_string(flags)};
    for (int i = 0; i < 6; ++i) {
        put(screen, 6, 8 + 2 * i, labels[i], label);
        put(screen, 30, 8 + 2 * i, ": ", label);
        put(screen, 32, 8 + 2 * i, values[i], value);
    }
    put(screen, 6, 22, "N next  P previous  J jump  E edit  Esc quit", label);
    screen.cursor_col = 10;
    screen.cursor_row = 22;
    return screen;
}

void BM_FullRepaint(benchmark::State& state) {
    const Screen page = area_page(1, 30, 14, 500, 3);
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
    const Screen pages[2] = {area_page(41, 30, 14, 500, 3), area_page(42, 60, 21, 750, 5)};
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
    const std::string_view mix[] = {"N", "p", "\x1b[A", "\x1b[6~", "\x1bOP", "\x1b[1;5C", "\xc3\xa9",
                                    "\r", "\x7f", "\x1bn", "42", "\x1b[[B", "\xe2\x95\x90", "\x1b[24~"};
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
