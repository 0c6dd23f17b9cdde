#pragma once
// A scratch directory for a test or a benchmark, removed again afterwards (read-only files and
// folders that a test left behind included). Header-only, so the terminal tests and the
// benchmarks use it without the rest of the scripted System.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace scripted {

struct BoardDir {
    BoardDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "veld-test-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        dir = templ;
    }
    ~BoardDir() {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    BoardDir(const BoardDir&) = delete;
    BoardDir& operator=(const BoardDir&) = delete;

    void write(const std::string& name, const std::string& bytes) const { write_path(dir / name, bytes); }
    std::string read(const std::string& name) const { return read_path(dir / name); }
    // The same for a file anywhere (a board below this directory, a file a link points to).
    static void write_path(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read_path(const std::filesystem::path& path) {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
};

}  // namespace scripted
