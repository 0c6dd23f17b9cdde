// The window kit: framed windows over a saved screen, placed text, colour blocks, cursor shapes.
#include <gtest/gtest.h>

#include <functional>

#include "common/converter_window.hpp"
#include "common/window.hpp"
#include "support/scripted.hpp"

namespace {

using platform::Attr;
using enum platform::Colour;
using common::CONVERTER_WINDOW;
using scripted::ScriptedDevice;
using scripted::TestSystem;

// GoogleTest builds a new fixture for each test, so no window, colour or cursor shape carries over
// from one test to the next.
struct Window : ::testing::Test {
    // Order matters: members are constructed as declared, and the console takes the device and the
    // kit takes the console.
    ScriptedDevice device;
    platform::Console console{device};
    common::WindowKit kit{console};
    const platform::Screen& screen() const { return console.screen(); }
    // Takes the kit's coordinates, counted from 1, while Screen::at counts from 0: cell(2, 2)
    // reads at(1, 1).
    platform::Cell cell(int col, int row) const { return screen().at(col - 1, row - 1); }
};

// The span from first to last is the title plus four cells, an end piece and a blank on each side:
// 9 characters give 34 to 46. Both odd and even lengths are tried, since halving rounds: the
// starts fit 38 - size / 2, so 8 and 9 both give 34 and 10 gives 33.
TEST_F(Window, TitleColumnsFollowTheFormula) {
    struct Case {
        const char* title;
        int first, last;
    } cases[] = {{" VELD-RA ", 34, 46}, {" VELD-QBB ", 33, 46}, {"Vconvert", 34, 45}};
    for (const auto& c : cases) {
        common::open_converter_window(kit, c.title);
        EXPECT_EQ(common::title_start(CONVERTER_WINDOW.frame, static_cast<int>(std::string_view(c.title).size())),
                  c.first);
        EXPECT_EQ(cell(c.first, 2).ch, 0xB5) << c.title;
        EXPECT_EQ(cell(c.first + 1, 2).ch, ' ') << c.title;
        EXPECT_EQ(cell(c.last, 2).ch, 0xC6) << c.title;
        EXPECT_EQ(cell(c.last - 1, 2).ch, ' ') << c.title;
        EXPECT_EQ(cell(c.first - 1, 2).ch, 0xCD) << c.title;
        EXPECT_EQ(cell(c.last + 1, 2).ch, 0xCD) << c.title;
        // Each pass removes its window, so the next title is drawn over the original screen and
        // not over the previous frame.
        kit.REMOVEWINDOW();
    }
}

// The converters' window as the kit draws it, cell by cell: the one place that holds its
// positions and colours as numbers.
TEST_F(Window, FrameInteriorShadowAndConsoleState) {
    console.write("underneath text that the shadow keeps");
    // Text has to lie under the right-hand shadow, or the check that its characters are kept would
    // prove nothing.
    for (int r = 0; r < 24; ++r)
        console.write("\r\nrow row row row row row row row row row row row row row row row row row row row");
    common::open_converter_window(kit, " VELD-RA ");
    const Attr frame = Attr::of(Red, LightGrey);  // given as red on white: a background of 15 shows as 7
    EXPECT_EQ(CONVERTER_WINDOW.frame_colours.shown(), frame);
    EXPECT_EQ(cell(2, 2), (platform::Cell{0xC9, frame}));
    EXPECT_EQ(cell(76, 2), (platform::Cell{0xBB, frame}));
    EXPECT_EQ(cell(2, 22), (platform::Cell{0xC8, frame}));
    EXPECT_EQ(cell(76, 22), (platform::Cell{0xBC, frame}));
    EXPECT_EQ(cell(2, 10), (platform::Cell{0xBA, frame}));
    EXPECT_EQ(cell(40, 22), (platform::Cell{0xCD, frame}));
    EXPECT_EQ(cell(3, 3), (platform::Cell{' ', frame}));
    // Shadow: row 23 from column 4 to 78, columns 77 and 78 from row 3 to 23, characters kept.
    const Attr shade = Attr::of(DarkGrey, Black);
    EXPECT_EQ(common::SHADOW.shown(), shade);
    for (int col = 1; col <= 80; ++col) {
        // The frame covers columns 2 to 76 and rows 2 to 22; its shadow is that area moved two
        // columns right and one row down, hence 4 to 78 here.
        bool shaded = col >= 4 && col <= 78;
        // Comparing two bools checks both directions: shaded cells have the colour and the others
        // lack it. The in_shadow line holds the predicate to the same cells as the drawing.
        EXPECT_EQ(cell(col, 23).attr == shade, shaded) << col;
        EXPECT_EQ(common::in_shadow(CONVERTER_WINDOW.frame, col, 23), shaded) << col;
    }
    for (int row = 1; row <= 25; ++row) {
        bool shaded = row >= 3 && row <= 23;
        for (int col : {77, 78}) {
            EXPECT_EQ(cell(col, row).attr == shade, shaded) << col << "," << row;
            EXPECT_EQ(common::in_shadow(CONVERTER_WINDOW.frame, col, row), shaded) << col << "," << row;
        }
        EXPECT_NE(cell(79, row).attr, shade) << row;
    }
    // Words start every four columns, so column 77 = 4 * 19 + 1 holds the first letter of the
    // twentieth.
    EXPECT_EQ(cell(77, 10).ch, 'r');
    const platform::Screen& s = screen();
    // Screen state counts from 0 and the rectangle holds inclusive corners, not sizes: columns 3
    // to 75 and rows 3 to 21 inside the frame. The cursor at 2, 2 is thus cell(3, 3).
    EXPECT_EQ(s.window, (platform::Rect{2, 2, 74, 20}));
    EXPECT_EQ(s.attr, frame);
    EXPECT_EQ(s.cursor_col, 2);
    EXPECT_EQ(s.cursor_row, 2);
    EXPECT_EQ(s.cursor_shape, 1);
}

TEST_F(Window, RemoveRestoresEverythingAndTheRecordedShape) {
    console.write("before");
    // Colour, window and cursor are moved off their starting values, so a removal that merely
    // reset them would fail the comparison.
    console.set_attr(Attr::of(Green, Cyan));
    console.set_window(platform::Rect{1, 1, 60, 20});
    console.write("xy");
    const platform::Screen before = screen();
    common::draw_converter_window(kit, "T", 22);
    common::write_at(kit, 20, 5, "inside");
    // This text lies outside the frame, so the final comparison passes only if the whole screen is
    // put back, not just the window's area.
    common::write_at(kit, 1, 25, "outside");
    console.write("typed");
    kit.REMOVEWINDOW();
    platform::Screen after = screen();
    // The cursor shape recorded before any CURSOR call is 0: hidden after the only window goes.
    EXPECT_EQ(after.cursor_shape, 0);
    // The shape is the one field expected to differ, so it is evened out before everything else is
    // compared at once.
    after.cursor_shape = before.cursor_shape;
    EXPECT_EQ(after, before);

    // With a shape recorded, the window still shows 1 while open, and removing it brings back 3.
    kit.CURSOR(3);
    kit.DRAWWINDOW(5, 5, 20, 10, Blue, Green, 1, 0, 0, "");
    EXPECT_EQ(screen().cursor_shape, 1);
    kit.REMOVEWINDOW();
    EXPECT_EQ(screen().cursor_shape, 3);
}

TEST_F(Window, WriteXYAndColorBlockLeaveTheConsoleAlone) {
    common::open_converter_window(kit, "T");
    const platform::Screen before = screen();
    // Coordinates are those of the whole screen: row 22 is the frame's bottom line, below the
    // console's current window. The title's leading blank lands on column 22, so 's' is on 23.
    kit.WRITEXY(22, 22, White, Red, " strip ");
    // Both corners are included: column 75 is recoloured and the frame at 76 is not.
    kit.COLORBLOCK(3, 3, 75, 21, Black, Blue);
    EXPECT_EQ(cell(22, 22), (platform::Cell{' ', Attr::of(White, Red)}));
    EXPECT_EQ(cell(23, 22), (platform::Cell{'s', Attr::of(White, Red)}));
    EXPECT_EQ(cell(3, 3).attr, Attr::of(Black, Blue));
    EXPECT_EQ(cell(75, 21).attr, Attr::of(Black, Blue));
    EXPECT_EQ(cell(76, 21).attr, CONVERTER_WINDOW.frame_colours.shown());
    EXPECT_EQ(screen().attr, before.attr);
    EXPECT_EQ(screen().window, before.window);
    EXPECT_EQ(screen().cursor_col, before.cursor_col);
    EXPECT_EQ(screen().cursor_row, before.cursor_row);
    kit.WRITEXY(78, 1, LightGrey, Black, "clipped");  // text beyond column 80 is not shown
    // Columns 78, 79 and 80 take 'c', 'l' and 'i'.
    EXPECT_EQ(cell(80, 1).ch, 'i');
    // Unlike the two calls above, COLOR does change the console's colour; a bright background
    // shows as its dark counterpart.
    kit.COLOR(LightGrey, LightBlue);
    EXPECT_EQ(screen().attr, Attr::of(LightGrey, Blue));
}

TEST(WindowBreak, EveryOperationOnTheScreenLooksForABreakFirst) {
    const std::function<void(common::WindowKit&)> operations[] = {
        [](common::WindowKit& kit) { common::open_converter_window(kit, "T"); },
        [](common::WindowKit& kit) { kit.WRITEXY(5, 5, LightGrey, Black, "text"); },
        [](common::WindowKit& kit) { kit.COLORBLOCK(3, 3, 75, 21, Black, Blue); },
        [](common::WindowKit& kit) { kit.REMOVEWINDOW(); },
    };
    for (std::size_t n = 0; n < std::size(operations); ++n) {
        ScriptedDevice device;
        platform::Console console{device};
        common::WindowKit kit{console};
        // Drawn before the break is queued, so that the setup itself is not interrupted and
        // REMOVEWINDOW has a window to remove.
        kit.DRAWWINDOW(10, 10, 30, 15, Blue, Green, 1, 0, 0, "");
        device.ctrl_c();
        try {
            operations[n](kit);
            // Reached only if the operation returned without throwing.
            ADD_FAILURE() << "no break in operation " << n;
        } catch (const platform::ProgramExit& e) {
            EXPECT_EQ(e.code, 255) << n;
        }
        // The frame's left edge is column 10, so ^C at column 11 shows that the first window was
        // still in place, with the console writing inside it, when the break was handled.
        EXPECT_EQ(TestSystem::row(device.last_frame(), 11), "         ║^C                 ║") << n;  // in the window
    }
}

}  // namespace
