// Linked into each tool on Windows: standard input, output and error carry bytes there as on
// POSIX, with no CR added before each LF or taken away and no Ctrl-Z taken for the end. So the
// answers to --help, veld-table's JSON and redirected output are the POSIX build's bytes. Set
// before main() runs, ahead of the first write.
#include <fcntl.h>
#include <io.h>

namespace {

const bool standard_streams_binary = [] {
    for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);
    return true;
}();

}  // namespace
