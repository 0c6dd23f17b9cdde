#pragma once
// OUT: the text stream on standard output. On the terminal its text goes through the console (so
// it composes with the console's own output); redirected, the CP437 bytes go to the file in the
// form the caller gives (UTF-8 unless told, every control byte other than CR, LF, BS, BEL and TAB
// shown as its glyph).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/cp437.hpp"
#include "platform/dos/errors.hpp"

namespace platform {

class Console;

class OutStream {
public:
    virtual ~OutStream() = default;
    // A failing write is a runtime error at the caller's place.
    virtual void write(std::string_view cp437, platform::CallSite loc = {}) = 0;
    void write_line(std::string_view cp437 = {}, platform::CallSite loc = {}) {
        write(cp437, loc);
        write(line_end(), loc);
    }

protected:
    virtual std::string_view line_end() const = 0;
};

class ConsoleOut final : public OutStream {
public:
    explicit ConsoleOut(Console& console) : console_(console) {}
    void write(std::string_view cp437, platform::CallSite loc = {}) override;

protected:
    std::string_view line_end() const override { return "\r\n"; }

private:
    Console& console_;
};

// How OUT's CP437 text goes to a file: the bytes for the text, and the line end.
struct TextForm {
    std::function<std::string(std::string_view cp437)> encode = [](std::string_view cp437) {
        return cp437_to_utf8(cp437, Controls::LayoutKept);
    };
    std::string line_end = "\n";  // as Unix files end their lines
};

// To a file descriptor that is not the terminal.
class FdOut final : public OutStream {
public:
    FdOut(Console& console, int fd, TextForm form = {}) : console_(console), fd_(fd), form_(std::move(form)) {}
    void write(std::string_view cp437, platform::CallSite loc = {}) override;

protected:
    std::string_view line_end() const override { return form_.line_end; }

private:
    Console& console_;
    int fd_;
    TextForm form_;
};

}  // namespace platform
