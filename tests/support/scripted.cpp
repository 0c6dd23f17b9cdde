#include "scripted.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/dos/cp437.hpp"
#include "platform/dos/runtime.hpp"

namespace scripted {

using platform::Input;

ScriptedDevice& ScriptedDevice::key(std::uint8_t ch) {
    script_.push_back(Input{Input::Kind::Key, platform::Key{ch, 0}});
    return *this;
}

ScriptedDevice& ScriptedDevice::keys(std::string_view cp437) {
    for (char c : cp437) key(static_cast<std::uint8_t>(c));
    return *this;
}

ScriptedDevice& ScriptedDevice::ext(std::uint8_t scan) {
    script_.push_back(Input{Input::Kind::Key, platform::Key{0, scan}});
    return *this;
}

ScriptedDevice& ScriptedDevice::line(std::string_view cp437) {
    keys(cp437);
    return key(platform::KEY_ENTER);
}

ScriptedDevice& ScriptedDevice::ctrl_c() {
    script_.push_back(Input{Input::Kind::Break, {}});
    return *this;
}

ScriptedDevice& ScriptedDevice::while_waiting(std::string_view cp437) {
    waiting_from_ = taken_ + script_.size();
    keys(cp437);
    waiting_to_ = taken_ + script_.size();
    return *this;
}

void ScriptedDevice::present(const platform::Screen& screen) {
    bells_ += screen.pending_bells;
    if (show_)
        show_(screen);
    else
        frames_.push_back(screen);
}

Input ScriptedDevice::read_key() {
    key_frames_.push_back(frames_.empty() ? 0 : frames_.size() - 1);
    if (script_.empty()) return Input{Input::Kind::End, {}};
    Input next = script_.front();
    script_.pop_front();
    ++taken_;
    return next;
}

bool ScriptedDevice::take_key(platform::Key key) {
    for (std::size_t at = std::max(taken_, waiting_from_); at < waiting_to_ && at - taken_ < script_.size(); ++at) {
        const auto entry = script_.begin() + static_cast<std::ptrdiff_t>(at - taken_);
        if (entry->kind != Input::Kind::Key || entry->key != key) continue;
        script_.erase(entry);
        --waiting_to_;
        return true;
    }
    return false;
}

bool ScriptedDevice::break_pending() { return !script_.empty() && script_.front().kind == Input::Kind::Break; }

void ScriptedDevice::sleep_ms(unsigned ms) { waits_.push_back(Wait{ms, frames_.empty() ? 0 : frames_.size() - 1}); }

TestSystem::TestSystem()
    : files_((std::filesystem::create_directory(dir_.dir / "board"), (dir_.dir / "board").string()), dir_.dir.string(),
             &faults),
      out_(std::make_unique<platform::ConsoleOut>(console)) {}

TestSystem::~TestSystem() {
    if (out_fd_ >= 0) ::close(out_fd_);
}

void TestSystem::redirect_out() {
    if (out_fd_ >= 0) ::close(out_fd_);
#ifndef O_BINARY
    constexpr int O_BINARY = 0;  // Windows alone tells text files from binary ones
#endif
    out_fd_ = ::open((root() / "stdout.txt").string().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
    if (out_fd_ < 0) throw std::runtime_error("cannot open stdout.txt");
    out_ = std::make_unique<platform::FdOut>(console, out_fd_);
}

std::string TestSystem::out_text() const { return read_file(root() / "stdout.txt").value_or(""); }

int TestSystem::run(const Program& program) {
    platform::System sys(console, *out_, files_, [this](std::string_view name) -> std::optional<std::string> {
        env_reads.emplace_back(name);
        if (auto it = env.find(std::string(name)); it != env.end()) return it->second;
        return std::nullopt;
    });
    return platform::run_program(sys, [&] { program(sys); });
}

std::filesystem::path TestSystem::resolve(const std::filesystem::path& name) const {
    return name.is_absolute() ? name : board() / name;
}

void TestSystem::write_file(const std::filesystem::path& name, std::string_view bytes) const {
    std::ofstream f(resolve(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + resolve(name).string());
}

std::optional<std::string> TestSystem::read_file(const std::filesystem::path& name) const {
    std::ifstream f(resolve(name), std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TestSystem::exists(const std::filesystem::path& name) const { return std::filesystem::exists(resolve(name)); }

std::string TestSystem::row_text(const platform::Screen& screen, int row0) {
    std::string text;
    for (int col = 0; col < platform::SCREEN_COLS; ++col)
        platform::append_utf8(text, platform::cp437_glyph(screen.at(col, row0).ch));
    return text;
}

std::string TestSystem::row(const platform::Screen& screen, int r) { return rtrim(row_text(screen, r - 1)); }

platform::Attr TestSystem::attr(const platform::Screen& screen, int col, int r) {
    return screen.at(col - 1, r - 1).attr;
}

std::string rtrim(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::vector<std::string> rows(const platform::Screen& screen, int first, int last) {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) out.push_back(TestSystem::row(screen, r));
    return out;
}

std::string cells(const platform::Screen& screen, int col, int row, int len) {
    std::string text;
    for (int c = col; c < col + len; ++c) text.push_back(static_cast<char>(screen.at(c - 1, row - 1).ch));
    return text;
}

}  // namespace scripted
