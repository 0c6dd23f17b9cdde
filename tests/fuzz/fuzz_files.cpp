// Every program on arbitrary bytes in the file it reads, with a fixed script of keys: no crash, no
// undefined behaviour, and the programs end with one of their exit codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msgedit/veld_msg.hpp"
#include "qbb_convert/veld_qbb.hpp"
#include "ra_convert/veld_ra.hpp"
#include "support/scripted.hpp"
#include "sys_convert/vconvert.hpp"
#include "sysedit/veld_sys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    scripted::TestSystem t;
    int rc = 0;
    switch (data[0] % 5) {
    case 0:
        t.write_file("VELDOR2.DAT", bytes);
        t.device.key(' ').keys("NNPG").line("3").keys("E").line("name").line("1").line("2").line("3").esc();
        rc = t.run_program<msgedit::VeldMsg>();
        break;
    case 1:
        t.write_file("MESSAGES.RA", bytes);
        rc = t.run_program<ra_convert::VeldRa>();
        if (rc == ra_convert::EXIT_LAYOUT_UNTOLD) rc = 0;  // a file that does not tell its release is refused
        break;
    case 2:
        t.write_file("MSGCFG.DAT", bytes);
        rc = t.run_program<qbb_convert::VeldQbb>();
        break;
    case 3:
        t.write_file("VELDINFO.DAT", bytes);
        t.device.key(' ').keys("1x").esc().keys("4E").line("c:\\msgs").line("2").esc().esc();
        rc = t.run_program<sysedit::VeldSys>();
        break;
    default: t.write_file("SYSVELD.DAT", bytes); rc = t.run_program<sys_convert::VConvert>();
    }
    if (rc != 0) std::abort();  // every one of these runs ends normally
    return 0;
}
