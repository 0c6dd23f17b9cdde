#pragma once
// OUT: the text stream on standard output. On the terminal its text goes through the console (so
// it composes with the console's own output); redirected, the CP437 bytes go to the file as UTF-8,
// with every control byte other than CR, LF, BS, BEL and TAB shown as its glyph.
#include <string>
#include <string_view>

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

// To a file descriptor that is not the terminal. Lines end in LF, as Unix files do; the text goes
// as UTF-8, controls other than CR, LF, BS, BEL and TAB as their glyphs.
class FdOut final : public OutStream {
public:
    FdOut(Console& console, int fd) : console_(console), fd_(fd) {}
    void write(std::string_view cp437, platform::CallSite loc = {}) override;

protected:
    std::string_view line_end() const override { return "\n"; }

private:
    Console& console_;
    int fd_;
};

}  // namespace platform
