#pragma once
// Everything a program sees of the machine: console, standard output, files, environment.
// Production binds it to the terminal and the real file system (platform/terminal/posix_system); tests bind
// it to a scripted keyboard, a virtual clock and a temporary directory (tests/support).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Console;
class OutStream;
class FileSystem;

using Environment = std::function<std::optional<std::string>(std::string_view name)>;
// Where a program's plain lines go (one line each, without its end): for a log, when no
// terminal shows the screen.
using Notes = std::function<void(std::string_view line)>;

class System {
public:
    // `tool`: the program's name, as its plain lines begin.
    System(Console& console, OutStream& out, FileSystem& files, Environment env, Notes notes = {},
           std::string tool = {})
        : console_(console),
          out_(out),
          files_(files),
          env_(std::move(env)),
          notes_(std::move(notes)),
          tool_(std::move(tool)) {}

    Console& console() { return console_; }
    OutStream& out() { return out_; }
    FileSystem& files() { return files_; }
    std::optional<std::string> getenv(std::string_view name) const { return env_ ? env_(name) : std::nullopt; }
    // A plain line of what the program did, "veld-ra: WHAT", for whoever reads the log; dropped
    // when the screen shows it.
    void note(std::string_view what) const {
        if (notes_) notes_(tool_ + ": " + std::string(what));
    }

private:
    Console& console_;
    OutStream& out_;
    FileSystem& files_;
    Environment env_;
    Notes notes_;
    std::string tool_;
};

}  // namespace platform
