/* The least a program can do to show a session on the terminal: the bytes another program wrote,
 * replayed. Each file named is written after a key is read, the first at once; a piece that
 * starts with the cursor position query waits for the terminal's answer before the rest, as the
 * program it was taken from does. The terminal is in raw mode meanwhile and given back at the end.
 *   bare_writer PIECE...
 * Built and run by bench/startup_measure.sh beside the area editor: what start-up costs beyond
 * writing the frame. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static char piece[1 << 16];

static void read_key(void) {
    char key[16];
    if (read(0, key, sizeof key) < 0) return;
}

static void read_until(char end) {
    char c = 0;
    while (c != end && read(0, &c, 1) == 1) {}
}

static void write_all(const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(1, bytes, size);
        if (n <= 0) return;
        bytes += n;
        size -= (size_t)n;
    }
}

int main(int argc, char** argv) {
    static const char query[] = "\x1b[6n";
    struct termios saved, raw;
    if (tcgetattr(0, &saved) != 0) return 1;
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    for (int i = 1; i < argc; ++i) {
        if (i > 1) read_key();
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) return 1;
        ssize_t size = read(fd, piece, sizeof piece);
        close(fd);
        if (size < 0) return 1;
        size_t at = 0;
        if ((size_t)size >= sizeof query - 1 && memcmp(piece, query, sizeof query - 1) == 0) {
            write_all(query, sizeof query - 1);
            read_until('R');
            at = sizeof query - 1;
        }
        write_all(piece + at, (size_t)size - at);
    }
    tcsetattr(0, TCSANOW, &saved);
    return 0;
}
