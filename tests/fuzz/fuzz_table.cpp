// veld-table on arbitrary bytes: as each kind of file, through show, check and show --json, and
// the file given back byte for byte by load --as-is, whatever its bytes; or as the JSON load reads. No
// crash, no undefined behaviour, only veld-table's own exit codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/scripted.hpp"
#include "table/veld_table.hpp"

namespace {

struct Result {
    int code;
    std::string out;
};

Result run(scripted::TestSystem& t, std::vector<std::string> args, const std::string& in = "") {
    std::istringstream input(in);
    std::ostringstream out, err;
    table::Io io{t.files(), input, out, err, false};
    const int code = table::run_veld_table(args, io);
    if (code != 0 && code != 1 && code != 2 && code != 3 && code != table::EXIT_UNTOLD) std::abort();
    return {code, out.str()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const char* const NAMES[] = {"VELDOR2.DAT", "VELDINFO.DAT", "MESSAGES.RA", "MSGCFG.DAT", "SYSVELD.DAT"};
    scripted::TestSystem t;
    if (data[0] % 6 == 5) {
        run(t, {"load"}, bytes);
        run(t, {"load", "--merge"}, bytes);
        return 0;
    }
    const std::string name = NAMES[data[0] % 6];
    t.write_file(name, bytes);
    run(t, {"show", "--all"});
    Result json = run(t, {"show", "--json"});
    // A MESSAGES.RA that does not tell its release goes round in one named.
    if (json.code == table::EXIT_UNTOLD) json = run(t, {"show", "--json", "--layout=1.x"});
    run(t, {"check", "--notes"});
    t.write_file(name, "");
    if (run(t, {"load", "--as-is"}, json.out).code != 0 || t.read_file(name) != bytes) std::abort();
    return 0;
}
