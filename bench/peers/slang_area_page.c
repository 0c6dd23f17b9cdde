/* A peer of the area editor written with S-Lang's screen management (SLsmg), for side-by-side
 * measurements beside the curses one: the same opening screen, pause prompt, area page (banner and
 * rows, same colours), the same keys N P G Esc and the same farewell. Reads the current record from
 * VELDOR2.DAT afresh on every page, as the editor does. Idiomatic SLsmg: erase, draw every row,
 * refresh (SLsmg then sends only what changed).
 * Build: cc -O2 -o slang_peer bench/peers/slang_area_page.c -lslang   (Debian: libslang2-dev) */
#include <fcntl.h>
#include <locale.h>
#include <slang.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { P_DEF0 = 1, P_7, P_13, P_14, P_15 };

static void rep(char* buf, const char* s, int n) {
    while (n--) strcat(buf, s);
}

/* The screen erased in an object's colours, the cursor then at the top left. */
static void erase_in(int obj) {
    SLsmg_set_color(obj);
    SLsmg_gotorc(0, 0);
    SLsmg_erase_eos();
}

static void put(int row, const char* text, int obj) { /* row is 1-based, as the editor counts rows */
    SLsmg_set_color(obj);
    SLsmg_gotorc(row - 1, 0);
    SLsmg_write_string((char*)text);
}

static void opening(void) {
    char b[512];
    erase_in(P_DEF0);
    strcpy(b, "                 ╔");
    rep(b, "═", 39);
    strcat(b, "╗");
    put(2, b, P_15);
    put(3, "                 ║         -= V E L D - M S G =-         ║▒▒", P_15);
    strcpy(b, "                 ╚");
    rep(b, "═", 39);
    strcat(b, "╝▒▒");
    put(4, b, P_15);
    strcpy(b, "                   ");
    rep(b, "▒", 41);
    put(5, b, P_15);
    strcpy(b, "                 ┌");
    rep(b, "─", 39);
    strcat(b, "┐");
    put(8, b, P_14);
    put(9, "                 │    VELDOR MESSAGE BASE CONVERTER      │ ", P_14);
    strcpy(b, "                 │    ");
    rep(b, "─", 30);
    strcat(b, "     │▒▒");
    put(10, b, P_14);
    put(11, "                 │          Hudson Message Bases         │▒▒", P_14);
    put(12, "                 │    Converter to \"VELDOR\" standards    │▒▒", P_14);
    put(13, "                 │                                       │▒▒", P_14);
    put(14, "                 │    VELDOR is a KNR-Software product   │▒▒", P_14);
    put(15, "                 │  Support: the VELDOR echo on your net │▒▒", P_14);
    strcpy(b, "                 └");
    rep(b, "─", 39);
    strcat(b, "┘▒▒");
    put(16, b, P_14);
    strcpy(b, "                   ");
    rep(b, "▒", 41);
    put(17, b, P_14);
    put(20, "                     PAUSE :  Press any KEY to Continue", P_15);
    SLsmg_refresh();
}

static void header(void) {
    char b[512];
    erase_in(P_7);
    strcpy(b, "              ");
    rep(b, "█", 48);
    put(1, b, P_14);
    put(2, "              █                                              █░░", P_14);
    put(3, "              █                V E L D C O N V               █░░", P_14);
    put(4, "              █     -=- Veldor Message Base Converter -=-    █░░", P_14);
    put(5, "              █     VELDOR is a program of KNR-Software      █░░", P_14);
    put(6, "              █                                              █░░", P_14);
    strcpy(b, "              ");
    rep(b, "█", 48);
    strcat(b, "░░");
    put(7, b, P_14);
    strcpy(b, "                ");
    rep(b, "░", 48);
    put(8, b, P_14);
    put(10, "                            VERSION : 3.40 ", P_7);
}

static unsigned char rec[148];
static int fd = -1;
static int area; /* 0-based */
static int row;  /* where the page's stream of rows has come to */

/* The page rows go out as a stream, as the editor writes them: a row that runs past column 80
 * goes on at the start of the next, pushing the rows below it down one. Columns are characters
 * (UTF-8: continuation bytes take none). */
static void line(const char* text, int obj) {
    const char* start = text;
    int cols = 0;
    SLsmg_set_color(obj);
    SLsmg_gotorc(row, 0);
    for (const char* p = text; *p; ++p) {
        if (((unsigned char)*p & 0xC0) == 0x80) continue;
        if (cols > 0 && cols % 80 == 0) {
            SLsmg_write_nchars((char*)start, (unsigned int)(p - start));
            start = p;
            SLsmg_gotorc(row + cols / 80, 0);
        }
        ++cols;
    }
    SLsmg_write_nchars((char*)start, (unsigned int)strlen(start));
    row += cols / 80 + 1; /* a row of exactly 80 wraps the cursor, and the newline takes it one further */
}

static void page(void) {
    char b[512];
    memset(rec, 0, sizeof rec);
    if (pread(fd, rec, sizeof rec, (off_t)area * 148) != 148) memset(rec, 0, sizeof rec);
    header();
    row = 11;
    snprintf(b, sizeof b, "                             Message area %d", area + 1);
    line(b, P_7);
    line("", P_7);
    int len = rec[0] > 40 ? 40 : rec[0];
    snprintf(b, sizeof b, "                Message area name              : %.*s", len, (char*)rec + 1);
    line(b, P_7);
    snprintf(b, sizeof b, "                Days to keep old messages      : %u", rec[110] | rec[111] << 8);
    line(b, P_7);
    snprintf(b, sizeof b, "                Days to keep received messages : %u", rec[108] | rec[109] << 8);
    line(b, P_7);
    snprintf(b, sizeof b, "                Maximum number of messages     : %u", rec[106] | rec[107] << 8);
    line(b, P_7);
    line("", P_7);
    strcpy(b, " ");
    rep(b, "─", 78);
    line(b, P_13);
    line("       <E>dit Current Area,  <N>ext Message Area,  <P>revious Message Area ", P_15);
    line("            <G>oto Another Message Area   or   <Esc> to Save and Exit.", P_15);
    line("", P_15);
    SLsmg_set_color(P_15);
    SLsmg_gotorc(row, 0);
    SLsmg_write_string("      Press the Key of your choice NOW : ");
    SLsmg_set_color(P_7);
    SLsmg_refresh();
}

static void thankyou(void) {
    char b[512];
    erase_in(P_7);
    strcpy(b, "                 ╔");
    rep(b, "═", 39);
    strcat(b, "╗");
    put(4, b, P_7);
    put(5, "                 ║            V  E  L  D  O  R           ║", P_7);
    strcpy(b, "                 ║          ");
    rep(b, "─", 20);
    strcat(b, "         ║");
    put(6, b, P_7);
    put(7, "                 ║      Thank you for using VELDOR       ║", P_7);
    put(8, "                 ║                                       ║", P_7);
    put(9, "                 ║       a program of KNR-Software       ║", P_7);
    put(10, "                 ║                                       ║", P_7);
    put(11, "                 ║     Keep your message base tidy !     ║", P_7);
    strcpy(b, "                 ╚");
    rep(b, "═", 39);
    strcat(b, "╝");
    put(12, b, P_7);
    SLsmg_gotorc(13, 0);
    SLsmg_refresh();
}

/* The go-to prompt on the row below the choice's, its digits echoed, up to Enter. */
static void go_to(void) {
    char num[32];
    size_t n = 0;
    SLsmg_gotorc(row, 0);
    SLsmg_erase_eol();
    SLsmg_set_color(P_7);
    SLsmg_gotorc(row + 1, 0);
    SLsmg_write_string("    Chose a Message Area from (1 to 200) : ");
    SLsmg_refresh();
    for (;;) {
        const unsigned int k = SLang_getkey();
        if (k == '\r' || k == '\n' || k == SLANG_GETKEY_ERROR) break;
        if (n + 1 < sizeof num && k >= ' ' && k < 127) {
            num[n++] = (char)k;
            SLsmg_write_char((SLwchar_Type)k);
            SLsmg_refresh();
        }
    }
    num[n] = '\0';
    const int to = atoi(num);
    if (to >= 1 && to <= 200) area = to - 1;
}

static void colours(void) {
    const int bright = SLtt_tgetnum("Co") >= 16;
    SLtt_set_color(P_DEF0, NULL, "default", "black");
    SLtt_set_color(P_7, NULL, "lightgray", "black");
    SLtt_set_color(P_13, NULL, bright ? "brightmagenta" : "magenta", "black");
    SLtt_set_color(P_14, NULL, bright ? "yellow" : "brown", "black");
    SLtt_set_color(P_15, NULL, bright ? "white" : "lightgray", "black");
    for (int obj = P_DEF0; obj <= P_15; obj++) SLtt_set_mono(obj, NULL, 0); /* no colours: plain text */
}

int main(void) {
    setlocale(LC_ALL, "");
    fd = open("VELDOR2.DAT", O_RDWR);
    if (fd < 0) fd = open("veldor2.dat", O_RDWR | O_CREAT, 0666);
    SLutf8_enable(-1);
    SLtt_get_terminfo();
    if (SLang_init_tty(-1, 0, 0) == -1 || SLsmg_init_smg() == -1) return 1;
    colours();
    opening();
    SLang_getkey();
    for (;;) {
        page();
        const unsigned int k = SLang_getkey();
        if (k == 27 || k == SLANG_GETKEY_ERROR) break;
        if (k == 'N' || k == 'n') {
            if (area < 199) area++;
        } else if (k == 'P' || k == 'p') {
            if (area > 0) area--;
        } else if (k == 'G' || k == 'g')
            go_to();
    }
    thankyou();
    SLsmg_reset_smg();
    SLang_reset_tty();
    close(fd);
    return 0;
}
