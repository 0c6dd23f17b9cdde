#pragma once
// The scripted System for whole-program tests: a keyboard script, a virtual clock that records every
// pause, snapshots of the screen at every sync point, a temporary board directory as the current
// directory, an environment of the test's choosing and a fault injector on the file operations.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/console.hpp"
#include "platform/dos/device.hpp"
#include "platform/dos/dosfile.hpp"
#include "platform/dos/out.hpp"
#include "platform/dos/system.hpp"
#include "tests/support/board_dir.hpp"

namespace scripted {

class ScriptedDevice final : public platform::Device {
public:
    // The script: keys are consumed in order; when it runs out, input ends.
    ScriptedDevice& key(std::uint8_t ch);
    ScriptedDevice& keys(std::string_view cp437);
    ScriptedDevice& ext(std::uint8_t scan);        // an extended key: 0 and its scan code
    ScriptedDevice& line(std::string_view cp437);  // the characters, then Enter
    ScriptedDevice& esc() { return key(platform::KEY_ESC); }
    ScriptedDevice& ctrl_c();  // Ctrl-C typed (a break)
    // Keys typed while the program waits without reading one: a look at the keys typed ahead
    // (Device::take_key) sees them, as a read does. The keys scripted before and after them are
    // seen by reads alone.
    ScriptedDevice& while_waiting(std::string_view cp437);
    // Frames go to `show` rather than being kept (the benchmarks render them as a terminal gets them).
    void show_frames_on(std::function<void(const platform::Screen&)> show) { show_ = std::move(show); }

    struct Wait {
        unsigned ms;
        std::size_t frame;  // index of the frame shown during the pause
    };
    const std::vector<platform::Screen>& frames() const { return frames_; }
    const platform::Screen& last_frame() const { return frames_.back(); }
    // The frame shown when the n-th key (0-based) was read.
    const platform::Screen& frame_at_key(std::size_t n) const { return frames_.at(key_frames_.at(n)); }
    std::size_t keys_read() const { return key_frames_.size(); }
    const std::vector<Wait>& waits() const { return waits_; }
    int bells() const { return bells_; }
    bool script_done() const { return script_.empty(); }

    void present(const platform::Screen& screen) override;
    platform::Input read_key() override;
    bool break_pending() override;
    bool take_key(platform::Key key) override;
    void flush_input() override { script_.clear(); }
    void sleep_ms(unsigned ms) override;

private:
    std::deque<platform::Input> script_;
    std::size_t taken_ = 0;                          // entries of the script taken so far
    std::size_t waiting_from_ = 0, waiting_to_ = 0;  // the entries typed while waiting, by their place in it
    std::function<void(const platform::Screen&)> show_;
    std::vector<platform::Screen> frames_;
    std::vector<std::size_t> key_frames_;
    std::vector<Wait> waits_;
    int bells_ = 0;
};

using Program = std::function<void(platform::System&)>;

// One machine for one or more program runs: the board directory is `board()`, inside the drive
// root `root()` (what "\" and "C:\" mean).
class TestSystem {
public:
    TestSystem();
    ~TestSystem();
    TestSystem(const TestSystem&) = delete;
    TestSystem& operator=(const TestSystem&) = delete;

    ScriptedDevice device;
    platform::Console console{device};
    platform::FaultInjector faults;
    std::map<std::string, std::string> env;
    std::vector<std::string> env_reads;  // every variable the programs asked for, in order

    // Standard output redirected to a file instead of the console.
    void redirect_out();
    std::string out_text() const;  // what reached the redirected standard output

    int run(const Program& program);
    // One whole run of a program class: constructed on the System, then run().
    template <class ProgramClass>
    int run_program() {
        return run([](platform::System& sys) { ProgramClass(sys).run(); });
    }

    const std::filesystem::path& root() const { return dir_.dir; }
    std::filesystem::path board() const { return dir_.dir / "board"; }
    platform::FileSystem& files() { return files_; }

    // Files of the board directory (or any path), byte for byte.
    void write_file(const std::filesystem::path& name, std::string_view bytes) const;
    std::optional<std::string> read_file(const std::filesystem::path& name) const;
    bool exists(const std::filesystem::path& name) const;

    // Text of a row (1-based) of a screen, as UTF-8, with trailing blanks removed.
    // Row `row0` (0-based) of the screen as UTF-8 glyphs, trailing blanks kept.
    static std::string row_text(const platform::Screen& screen, int row0);
    static std::string row(const platform::Screen& screen, int row);
    std::string row(int r) const { return row(device.last_frame(), r); }
    // The attribute of a cell (1-based column and row).
    static platform::Attr attr(const platform::Screen& screen, int col, int row);

private:
    std::filesystem::path resolve(const std::filesystem::path& name) const;

    BoardDir dir_;
    platform::FileSystem files_;
    std::unique_ptr<platform::OutStream> out_;
    int out_fd_ = -1;
};

// Reading a screen in tests; columns and rows 1-based.
std::string rtrim(std::string text);  // trailing blanks removed
// Rows `first` to `last`, each as TestSystem::row gives it.
std::vector<std::string> rows(const platform::Screen& screen, int first, int last);
// The CP437 bytes of `len` cells from (col, row).
std::string cells(const platform::Screen& screen, int col, int row, int len);

}  // namespace scripted
