// The virtual screen and the painter on the fake backend.
#include "forms/terminal/vscreen.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "forms/terminal/backend.h"
#include "forms/testing/fake_engine.h"

namespace {

// Only a KEYS section is given, so colours, functions and the character set fall back to the
// engine's defaults rather than the shipped file's.
std::string keys_only() { return "[ansi-KEYS]\n1 '^M'\n2 E\n"; }

// dirtyfrom and dirtyto hold each row's dirty column span.
int dirty_from(RHPS* r, int row) { return r->dirtyfrom[row]; }
int dirty_to(RHPS* r, int row) { return r->dirtyto[row]; }

TEST(VirtualScreen, OutputClipsAndAdvances) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  // Rows are 80 cells wide (columns 0 to 79). Starting at column 78, only "he" fits; the rest is
  // dropped, and the output column stops at 79 instead of wrapping.
  pa_cursor_move(r, 78, 3);
  pa_put_text(r, "hello", 5);
  EXPECT_EQ(eng.row(3).substr(76), "  he");
  EXPECT_EQ(r->outcol, 79);
  EXPECT_EQ(r->dirtyfirst, 3);
  EXPECT_EQ(r->dirtylast, 3);
  EXPECT_EQ(dirty_from(r, 3), 78);
  EXPECT_EQ(dirty_to(r, 3), 79);

  pa_cursor_move(r, 0, 4);
  pa_put_repeat(r, 'x', 5);
  EXPECT_EQ(eng.row(4).substr(0, 6), "xxxxx ");
  EXPECT_EQ(r->outcol, 5);

  pa_put_chars(r, "ab", 2, 0);   // nothing
  pa_put_chars(r, "ab", 0, 3);   // marks only
  EXPECT_EQ(eng.row(4).substr(5, 3), "   ");
  EXPECT_EQ(r->outcol, 5);
  // The call with length 0 and repeat 3 widens the row's dirty span over columns 5 to 7, which
  // gives 7, while the text and the output column stay as they were.
  EXPECT_EQ(dirty_to(r, 4), 7);

  pa_put_chars(r, "zq", 1, 3);   // another length repeats the first character
  EXPECT_EQ(eng.row(4).substr(5, 3), "zzz");
}

TEST(VirtualScreen, CellsCarryTheirAttributes) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  // With a negative length the bytes are read as character and attribute pairs, so each cell keeps
  // its own attribute rather than the current one. Virtual row 1 begins at index 80.
  const unsigned char cells[] = {'A', 7, 'B', 9};
  pa_cursor_move(r, 2, 1);
  pa_put_chars(r, cells, -4, 2);
  EXPECT_EQ(r->vscreen[80 + 2], pa_cell('A', 7));
  EXPECT_EQ(r->vscreen[80 + 3], pa_cell('B', 9));
  pa_put_chars(r, cells, -2, 3);
  EXPECT_EQ(r->vscreen[80 + 6], pa_cell('A', 7));
}

TEST(VirtualScreen, AttributeRange) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  // The current attribute keeps 300, but the stored cell shows 44, which is 300 - 256.
  pa_set_attribute(r, 300);
  EXPECT_EQ(r->curatt, 300);
  pa_cursor_move(r, 0, 0);
  pa_put_char(r, 'k');
  EXPECT_EQ(pa_cell_att(r->vscreen[0]), 44);
  pa_set_attribute(r, 231);
  EXPECT_EQ(r->curatt, 231);
}

TEST(VirtualScreen, ControlClearToEndOfLine) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  pa_cursor_move(r, 0, 2);
  pa_set_attribute(r, 5);
  pa_put_text(r, std::string(80, '#').c_str(), 80);
  pa_cursor_move(r, 10, 2);
  // Clearing from column 10 blanks the remaining 70 cells with attribute 0, even though the
  // current attribute is 5. The output column returns to 0 on the same row, and the backend row
  // already matches with no update call.
  pa_control(r, CTL_CLEAR_EOL);
  EXPECT_EQ(eng.row(2), std::string(10, '#') + std::string(70, ' '));
  EXPECT_EQ(pa_cell_att(r->vscreen[2 * 80 + 10]), 0);
  EXPECT_EQ(r->outcol, 0);
  EXPECT_EQ(r->outrow, 2);
  EXPECT_EQ(eng.fake.row_text(2), eng.row(2));
}

TEST(VirtualScreen, ReadRowOutsideGivesDashes) {
  fake_engine eng;
  // Rows outside the 25-row screen read back as dashes, so -1 and 25 both give 80 dashes.
  EXPECT_EQ(eng.row(-1), std::string(80, '-'));
  EXPECT_EQ(eng.row(25), std::string(80, '-'));
}

TEST(VirtualScreen, OwnerMap) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  // Cells are tagged with curfield only while busy is set. Columns 10 to 12 belong to field 4;
  // column 13 and an off-screen column give 0.
  r->busy = 1;
  r->curfield = 4;
  pa_cursor_move(r, 10, 5);
  pa_put_text(r, "abc", 3);
  r->busy = 0;
  EXPECT_EQ(pa_field_at(r, 10, 5), 4);
  EXPECT_EQ(pa_field_at(r, 12, 5), 4);
  EXPECT_EQ(pa_field_at(r, 13, 5), 0);
  EXPECT_EQ(pa_field_at(r, 500, 5), 0);
  pa_cursor_move(r, 10, 5);
  pa_put_text(r, "x", 1);   // not busy: the owner stays
  EXPECT_EQ(pa_field_at(r, 10, 5), 4);
}

TEST(VirtualScreen, UpdatePaintsOnlyDirtySpans) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  pa_cursor_move(r, 5, 3);
  pa_put_text(r, "abc", 3);
  // Change the virtual screen behind the driver's back: not dirty, not sent.
  r->vscreen[3 * 80 + 20] = pa_cell('Z', 0);
  pa_update(r, UPD_TEXT);
  EXPECT_EQ(eng.fake.row_text(3).substr(0, 21), "     abc             ");
  EXPECT_EQ(r->dirtyfirst, 9999);
  EXPECT_EQ(r->dirtylast, -1);
  pa_update(r, UPD_ALL);   // marks everything, but 0x1000 is no update mode bit
  EXPECT_EQ(eng.fake.row_text(3)[20], ' ');
  pa_update(r, UPD_SCROLLED);
  EXPECT_EQ(eng.fake.row_text(3)[20], 'Z');
}

TEST(VirtualScreen, UpdateModeHoldsOutput) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  // With updmode set to 1, output only marks dirty spans (dirtyfirst becomes 0); the backend row
  // stays blank until the full mode is back and an update runs.
  r->updmode = 1;   // as while a pick list runs
  pa_cursor_move(r, 0, 0);
  pa_put_string(r, "held");
  EXPECT_EQ(eng.fake.row_text(0).substr(0, 4), "    ");
  EXPECT_EQ(r->dirtyfirst, 0);
  r->updmode = 0x0FFF;
  pa_update(r, UPD_TEXT);
  EXPECT_EQ(eng.fake.row_text(0).substr(0, 4), "held");
}

TEST(VirtualScreen, SingleCharacterIsEchoed) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  pa_cursor_show_at(r, 3, 3);
  int before = eng.fake.echoes;
  // A single character typed at the shown cursor goes out as one echo, and the cursor moves one
  // column right, from 3 to 4.
  pa_put_char(r, 'q');
  pa_sync(r);
  EXPECT_EQ(eng.fake.echoes, before + 1);
  EXPECT_EQ(eng.fake.at(3, 3).glyph, 'q');
  EXPECT_EQ(eng.fake.cursor_col, 4);
  EXPECT_EQ(eng.fake.cursor_row, 3);
}

TEST(Painter, LineDrawingAndTranslation) {
  // FUNC 36 turns 0C4h into 5 with bit 80h (the shipped file has none).
  std::string config = fake_engine::shipped_config();
  // The 12-character section header is replaced by itself plus one FUNC 36 line, so the rest of
  // the shipped configuration stays.
  config.replace(config.find("[ansi-FUNC]\n"), 12, "[ansi-FUNC]\n36 0C4h 5 0DAh 1\n");
  fake_engine eng(config);
  RHPS* r = eng.rhp;
  struct Row {
    const char* name;
    unsigned char ch;
    int att;
    int glyph;
    int stored_att;
  } rows[] = {
      {"5 with attribute 230 draws a line", 5, 230, PA_G_HLINE, 230},
      {"5 with attribute 2 stays", 5, 2, 5, 2},
      {"0C4h becomes a line", 0xC4, 2, PA_G_HLINE, 130},
      {"0DAh becomes a corner", 0xDA, 237, PA_G_ULCORNER, 237},
      {"arrows always", 24, 2, PA_G_UARROW, 2},
      {"plain text", 'k', 230, 'k', 230},
  };
  // Each row writes to the next column of row 6, so no row overwrites another.
  int col = 0;
  for (const auto& row : rows) {
    pa_set_attribute(r, row.att);
    pa_cursor_move(r, col, 6);
    pa_put_char(r, row.ch);
    pa_update(r, UPD_TEXT);
    EXPECT_EQ(eng.fake.at(col, 6).glyph, row.glyph) << row.name;
    // The stored attribute shows the translation: 0C4h written with attribute 2 is kept with bit
    // 80h added, which is 2 + 128 = 130.
    EXPECT_EQ(pa_cell_att(r->vscreen[6 * 80 + col]), row.stored_att) << row.name;
    ++col;
  }
}

TEST(Attributes, DefaultsWithoutColourConfiguration) {
  fake_engine eng(keys_only(), PA_START_RETURN, 80, 25, false);
  eng.fake.colors = false;
  ASSERT_EQ(eng.start(), 0);
  EXPECT_EQ(pa_attr_video(eng.rhp, 230), PA_V_REVERSE);
  EXPECT_EQ(pa_attr_video(eng.rhp, 2), PA_V_BOLD);
  EXPECT_EQ(pa_attr_video(eng.rhp, 0), 0u);
  EXPECT_EQ(pa_attr_video(eng.rhp, 1), PA_V_REVERSE);
}

TEST(Attributes, MonochromeClasses) {
  std::string cfg = keys_only() + "[ansi-ATTR]\n0 7 0\n1 0 7\n2 15 0\n3 0 0\n4 2 0\n5 1 1\n";
  struct Row {
    int att;
    unsigned cls;
    pa_vattr video;
  } rows[] = {{0, 2, 0}, {1, 3, PA_V_REVERSE}, {2, 6, PA_V_BOLD},
              {3, 0, PA_V_INVIS}, {4, 2, 0}, {5, 1, PA_V_REVERSE}};
  // The first pass uses a backend without colours and no variable. The second reports colours but
  // sets PNLMONO before the engine is made, and both passes must give the same classes and video.
  // The variable is removed after each pass.
  for (bool by_env : {false, true}) {
    if (by_env) setenv("PNLMONO", "1", 1);
    fake_engine eng(cfg, PA_START_RETURN, 80, 25, false);
    eng.fake.colors = by_env;
    ASSERT_EQ(eng.start(), 0);
    for (const auto& r : rows) {
      EXPECT_EQ(pa_attr_map_entry(r.att), r.cls) << r.att << " env " << by_env;
      EXPECT_EQ(pa_attr_video(eng.rhp, r.att), r.video) << r.att << " env " << by_env;
    }
    unsetenv("PNLMONO");
  }
}

TEST(Attributes, ColourPairs) {
  std::string cfg = keys_only() + "[ansi-ATTR]\n0 7 4\n1 0 7\n2 15 4\n3 7 12\n";
  fake_engine eng(cfg);
  ASSERT_EQ(eng.init_result, 0);
  EXPECT_EQ(eng.fake.default_fg, 7);
  EXPECT_EQ(eng.fake.default_bg, 4);
  // Entry 0's pair (7, 4) becomes the backend's default colours, so only entry 1's (0, 7) adds a
  // pair.
  ASSERT_EQ(eng.fake.pairs.size(), 1u);   // (7,4) is pair 0, (0,7) new
  EXPECT_EQ(eng.fake.pairs[0].first, 1);
  EXPECT_EQ(pa_attr_video(eng.rhp, 0), 0u);
  EXPECT_EQ(pa_attr_video(eng.rhp, 1), 1u);
  EXPECT_EQ(pa_attr_video(eng.rhp, 2), PA_V_BOLD);   // bright foreground
  EXPECT_EQ(pa_attr_map_entry(3), 0x80u);            // bright background not shown
  EXPECT_EQ(pa_attr_video(eng.rhp, 3), 0u);
}

TEST(Attributes, PaiattSetsTheTopAttributes) {
  std::string cfg = keys_only() + "[ansi-ATTR]\n255 7 0\n";
  // PAIATT is set only while the engine starts and is removed at once. With the table reaching
  // entry 255, both entry 230 and entry 0 get the pair (7, 1).
  setenv("PAIATT", "17", 1);
  fake_engine eng(cfg);
  unsetenv("PAIATT");
  ASSERT_EQ(eng.init_result, 0);
  const std::uint8_t* p = eng.rhp->atttab->attpairs;
  EXPECT_EQ(p[2 * 230], 7);
  EXPECT_EQ(p[2 * 230 + 1], 1);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[1], 1);
}

TEST(Attributes, PaiattNeedsTheFullTable) {
  // When the table stops at entry 10, the attribute count is 11 and entry 0's second byte stays 0,
  // so PAIATT changes nothing.
  std::string cfg = keys_only() + "[ansi-ATTR]\n10 7 0\n";
  setenv("PAIATT", "17", 1);
  fake_engine eng(cfg);
  unsetenv("PAIATT");
  ASSERT_EQ(eng.init_result, 0);
  EXPECT_EQ(eng.rhp->attcount, 11);
  EXPECT_EQ(eng.rhp->atttab->attpairs[1], 0);
}

TEST(Geometry, SmallTerminalIsResized) {
  fake_engine eng(keys_only(), PA_START_RETURN, 80, 24);
  ASSERT_EQ(eng.init_result, 0);
  // termcols and termrows hold last indexes: an 80 by 24 terminal gives 79 and 24, and the backend
  // is grown to 25 rows.
  EXPECT_EQ(eng.rhp->termrows, 24);
  EXPECT_EQ(eng.rhp->termcols, 79);
  EXPECT_EQ(eng.fake.rows(), 25);
}

// The cell count is 16 bits: a large screen is capped, never overrun.
TEST(Geometry, CellCountFitsSixteenBits) {
  struct Row {
    const char* name;
    std::string cfg;
    int cols, rows;
  } rows[] = {
      {"FUNC 12 of 256 x 256", keys_only() + "[ansi-FUNC]\n12 255 255\n", 80, 25},
      {"a large terminal", keys_only(), 300, 300},
  };
  for (const auto& r : rows) {
    fake_engine eng(r.cfg, PA_START_RETURN | PA_START_OWNERS, r.cols, r.rows);
    ASSERT_EQ(eng.init_result, 0) << r.name;
    RHPS* s = eng.rhp;
    // The size fields are last indexes, so one is added to each; 80 by 25 gives 79 and 24, which
    // is 2000 cells.
    long cells = static_cast<long>(s->scrcols + 1) * (s->scrrows + 1);
    EXPECT_LE(cells, 65535) << r.name;
    EXPECT_EQ(s->vsize, cells) << r.name;
    EXPECT_LE(s->viewcols, s->scrcols) << r.name;
    EXPECT_LE(s->viewrows, s->scrrows) << r.name;
    // Writing at the last cell and past it stays inside the arrays.
    s->busy = 1;
    // The far position is clamped to the last cell. Only "x" lands there, and the rest is dropped
    // rather than written past the arrays.
    pa_cursor_move(s, 9999, 9999);
    pa_put_text(s, "xyz", 3);
    pa_update(s, UPD_ALL);
    std::string last = eng.row(s->scrrows);
    EXPECT_EQ(last.back(), 'x') << r.name;
  }
}

TEST(Geometry, ViewportFromConfiguration) {
  // A 40 x 10 viewport at terminal (2, 1) showing virtual (0, 0).
  std::string cfg = keys_only() + "[ansi-FUNC]\n12 79 24\n13 39 9 2 1 0 0\n";
  fake_engine eng(cfg);
  ASSERT_EQ(eng.init_result, 0);
  RHPS* r = eng.rhp;
  EXPECT_EQ(r->viewdx, -2);
  EXPECT_EQ(r->viewdy, -1);
  pa_cursor_move(r, 0, 0);
  pa_put_string(r, "top");
  EXPECT_EQ(eng.fake.row_text(1).substr(2, 3), "top");
  pa_cursor_move(r, 50, 20);
  pa_put_string(r, "far");
  EXPECT_EQ(eng.fake.row_text(20 - r->viewdy).find("far"), std::string::npos);
  pa_cursor_show_at(r, 50, 20);   // the viewport follows the output position
  // The viewport is 40 by 10, so showing column 50 needs a left edge of 50 - 39 = 11, and showing
  // row 20 needs a top of 20 - 9 = 11.
  EXPECT_EQ(r->viewx, 11);
  EXPECT_EQ(r->viewy, 11);
}

TEST(ScrollBar, VerticalAndHorizontal) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  pa_scroll_bar(r, 0, 70, 2, 1, 2, 1);
  std::string col;
  for (int row = 2; row <= 7; ++row) col.push_back(eng.row(row)[70]);
  // The shade and block are line codes drawn with line drawing on.
  EXPECT_EQ(col, "\x18\x07\x0c\x0c\x07\x19");
  EXPECT_EQ(eng.fake.at(70, 2).glyph, PA_G_UARROW);
  EXPECT_EQ(eng.fake.at(70, 4).glyph, PA_G_BLOCK);
  EXPECT_EQ(eng.fake.at(70, 3).glyph, PA_G_CKBOARD);
  pa_scroll_bar(r, 2, 0, 10, 0, 1, 0);
  EXPECT_EQ(eng.row(10).substr(0, 4), "\x11\x0c\x10 ");
  EXPECT_EQ(eng.fake.at(1, 10).glyph, PA_G_BLOCK);
  EXPECT_EQ(eng.fake.at(2, 10).glyph, PA_G_RARROW);
}

TEST(CharacterSet, DefaultAndConfigured) {
  {
    fake_engine eng(keys_only());
    // Without FUNC 28, controls, 127 and bytes above 127 such as 0E9h are refused.
    EXPECT_EQ(pa_char_allowed(eng.rhp, 'a'), 1);
    EXPECT_EQ(pa_char_allowed(eng.rhp, 31), 0);
    EXPECT_EQ(pa_char_allowed(eng.rhp, 127), 0);
    EXPECT_EQ(pa_char_allowed(eng.rhp, 0xE9), 0);
  }
  {
    // The first byte of FUNC 28 covers 0..7: allow 1 only.
    fake_engine eng(keys_only() + "[ansi-FUNC]\n28 40h\n");
    EXPECT_EQ(pa_char_allowed(eng.rhp, 1), 1);
    EXPECT_EQ(pa_char_allowed(eng.rhp, 'a'), 1);
  }
  {
    // The shipped settings: printable ASCII and Latin-1's letters and signs,
    // never a control character nor the byte drawn as a line.
    fake_engine eng;
    struct Row {
      int c, allowed;
    } rows[] = {{' ', 1}, {'~', 1}, {0xE9, 1}, {0xC9, 1}, {0xFF, 1}, {0xA0, 1}, {0xB2, 1},
                {0xB4, 1}, {0xB3, 0}, {31, 0},  {127, 0},  {0x80, 0}, {0x9F, 0}};
    for (const Row& r : rows) EXPECT_EQ(pa_char_allowed(eng.rhp, r.c), r.allowed) << r.c;
  }
}

TEST(Controls, BellAndSilence) {
  fake_engine eng;
  pa_control(eng.rhp, CTL_BELL);
  EXPECT_EQ(eng.fake.beeps, 1);
  // With SF_SILENT set, the bell is dropped and the count stays at 1.
  eng.rhp->sflags |= SF_SILENT;
  pa_control(eng.rhp, CTL_BELL);
  EXPECT_EQ(eng.fake.beeps, 1);
}

// A Latin-1 byte reaches the backend as itself; the terminal shows its
// character where the locale's character set has it, one cell wide.
TEST(CharacterSet, Latin1BytesAsTheLocaleShowsThem) {
  fake_engine eng;
  pa_cursor_move(eng.rhp, 0, 1);
  pa_put_text(eng.rhp, "Caf\xe9", 4);
  pa_update(eng.rhp, UPD_TEXT);
  // The byte 0E9h is sent unchanged, so the backend glyph is 0E9h itself.
  EXPECT_EQ(eng.fake.at(3, 1).glyph, 0xE9);

  struct row {
    const char* locale;
    int byte;
    wchar_t shown;
  } rows[] = {
      {"C.UTF-8", 0xE9, L'\u00e9'}, {"C.UTF-8", 0xC9, L'\u00c9'}, {"C.UTF-8", 0xA0, L'\u00a0'},
      {"C.UTF-8", 0xFF, L'\u00ff'}, {"C.UTF-8", 0x85, 0},         {"C.UTF-8", 0x9F, 0},
      {"C.UTF-8", 'A', 0},           {"C", 0xE9, 0},                {"C", 0xA0, 0},
  };
  // The locale name is copied because the pointer setlocale returns can be overwritten by the next
  // call. It is restored at the end so later tests keep it.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.locale) + " " + std::to_string(r.byte));
    // A missing locale fails the row instead of quietly testing the previous one. A shown value of
    // 0 stands for no Latin-1 character here, as with the C locale, the C1 controls and plain
    // ASCII 'A'.
    ASSERT_NE(std::setlocale(LC_CTYPE, r.locale), nullptr);
    EXPECT_EQ(pa_latin1_shown(r.byte), r.shown);
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
