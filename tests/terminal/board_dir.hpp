#pragma once
// A scratch board directory for a program run in the terminal, removed again after the test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pty_test {

struct BoardDir {
    BoardDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "veld-term-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
    }
    ~BoardDir() { std::filesystem::remove_all(dir); }
    BoardDir(const BoardDir&) = delete;
    BoardDir& operator=(const BoardDir&) = delete;

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream f(dir / name, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
};

}  // namespace pty_test
