#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "common/messages_layout.hpp"
#include "platform/dos/write_all.hpp"
#include "platform/terminal/ending_signals.hpp"
#include "table/veld_table.hpp"

namespace {

// Standard output in blocks, written by the one write loop, keeping the reason of the first write
// that failed: a full disk is reported for what it is, however much was written before it.
class StandardOutput : public std::streambuf {
public:
    StandardOutput() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!written()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return written() ? 0 : -1; }

private:
    bool written() {
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        if (error_ == 0 && !pending.empty()) error_ = platform::write_all(STDOUT_FILENO, pending, true);
        return error_ == 0;
    }

    std::array<char, 1 << 16> buffer_;
    int error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // No terminal device here: a load ended by a signal still leaves no temporary file behind.
    platform::install_signal_handlers(platform::SignalPolicy::Command);
    platform::FileSystem files(".");
    StandardOutput standard_output;
    std::ostream out(&standard_output);
    table::Io io{files, std::cin, out, std::cerr, ::isatty(1) == 1};
    if (const char* layout = std::getenv(std::string(common::LAYOUT_VARIABLE).c_str())) io.ra_layout_variable = layout;
    if (const char* drives = std::getenv("VELDOR_DRIVES")) io.drives_variable = drives;
    const int code = table::run_veld_table(std::vector<std::string>(argv + 1, argv + argc), io);
    if (out.flush()) return code;
    // What was to be shown is lost (a full disk, a closed descriptor): not a success.
    std::cerr << common::cannot_write_line("veld-table", standard_output.error());
    return common::EXIT_IO_ERROR;
}
