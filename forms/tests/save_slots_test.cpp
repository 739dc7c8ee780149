// Screen-save slots.
#include "forms/terminal/save_slots.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"
#include "forms/testing/fake_engine.h"

namespace {

void fill(RHPS* r, int att, char c) {
  pa_set_attribute(r, att);
  // The loops treat scrrows as the last row index and scrcols + 1 as the row width, so the whole
  // screen is painted.
  for (int row = 0; row <= r->scrrows; ++row) {
    pa_cursor_move(r, 0, row);
    pa_put_repeat(r, c, r->scrcols + 1);
  }
}

TEST(SaveSlots, SaveChangeRestore) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  r->busy = 1;
  // Cells written from here on belong to field 3.
  r->curfield = 3;   // owner 3
  fill(r, 230, '.');
  pa_cursor_move(r, 5, 2);
  pa_put_text(r, "abcdefghij", 10);
  int slot = pa_save_alloc(r);
  ASSERT_EQ(slot, 0);
  // Slot, group 1, then a rectangle 10 wide and 3 high from column 5, row 2. It covers rows 2 to
  // 4, so (14, 4) is its last cell.
  ASSERT_EQ(pasvlf(r, slot, 1, 5, 2, 10, 3), 0);
  EXPECT_EQ(r->savedcount, 1);
  std::string row2 = eng.row(2), row3 = eng.row(3);

  r->curfield = 8;
  fill(r, 2, '#');
  // The restore brings back the characters, attribute 230 and owner 3 only inside the rectangle.
  // Columns 4 and 15, just outside it, keep '#', attribute 2 and owner 8.
  ASSERT_EQ(pasvrd(r, slot), 0);
  EXPECT_EQ(eng.row(2).substr(5, 10), "abcdefghij");
  EXPECT_EQ(eng.row(3).substr(5, 10), "..........");
  EXPECT_EQ(eng.row(2)[4], '#');
  EXPECT_EQ(eng.row(2)[15], '#');
  EXPECT_EQ(pa_cell_att(r->vscreen[2 * 80 + 5]), 230);
  EXPECT_EQ(pa_cell_att(r->vscreen[2 * 80 + 4]), 2);
  EXPECT_EQ(pa_field_at(r, 5, 2), 3);
  EXPECT_EQ(pa_field_at(r, 4, 2), 8);
  EXPECT_EQ(pa_field_at(r, 14, 4), 3);
  // The restored area reached the terminal.
  EXPECT_EQ(eng.fake.row_text(2).substr(5, 10), "abcdefghij");
  EXPECT_EQ(r->savedcount, 1);   // the slot stays in use
  // Freeing returns the slot's group (1). A second free returns 0, and restoring a freed slot
  // fails.
  EXPECT_EQ(pa_save_free(r, slot), 1);
  EXPECT_EQ(r->savedcount, 0);
  EXPECT_EQ(pa_save_free(r, slot), 0);
  EXPECT_EQ(pasvrd(r, slot), PA_SLOT_FAILED);
}

// A rectangle put back where it was taken is a box closing: the keys typed
// ahead while it was up go with it. One moved closes nothing.
TEST(SaveSlots, PutBackDropsTheKeysTypedAhead) {
  struct Row {
    const char* name;
    bool moved;
    PP16 next;
  } rows[] = {
      {"put back", false, pa_char_key('z')},
      {"moved", true, pa_char_key('a')},
  };
  for (const auto& row : rows) {
    fake_engine eng;
    RHPS* r = eng.rhp;
    // The gap splits type-ahead: "ab" lies before it and "z" after it.
    eng.fake.push_text("ab");
    eng.fake.push_key(pa_fake_backend::gap);
    eng.fake.push_text("z");
    const int slot = pa_save_alloc(r);
    ASSERT_EQ(pasvlf(r, slot, 1, 0, 0, 2, 1), 0) << row.name;
    // Putting the slot back in place drops "ab", so 'z' is read next. Moving it drops nothing, so
    // 'a' is read next.
    ASSERT_EQ(row.moved ? pa_save_move(r, slot, 40, 10) : pasvrd(r, slot), 0) << row.name;
    EXPECT_EQ(pa_read_key(r), row.next) << row.name;
    pa_save_free(r, slot);
  }
}

TEST(SaveSlots, RestoreElsewhere) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  pa_cursor_move(r, 0, 0);
  pa_put_text(r, "XY", 2);
  int slot = pa_save_alloc(r);
  ASSERT_EQ(pasvlf(r, slot, 1, 0, 0, 2, 1), 0);
  // Changing the stored position makes the restore land at (40, 10). The source cells at (0, 0)
  // keep their text.
  r->saveslots[slot].svcol = 40;
  r->saveslots[slot].svrow = 10;
  ASSERT_EQ(pasvrd(r, slot), 0);
  EXPECT_EQ(eng.row(10).substr(40, 2), "XY");
  EXPECT_EQ(eng.row(0).substr(0, 2), "XY");
  pa_save_free(r, slot);
}

TEST(SaveSlots, AllocationOrderAndGroups) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  for (int i = 0; i < 3; ++i) {
    int s = pa_save_alloc(r);
    ASSERT_EQ(s, i);
    // Slot i is loaded with group 5 + i.
    ASSERT_EQ(pasvlf(r, s, 5 + i, 0, 0, 1, 1), 0);
  }
  // With 0x80 set, the value names a slot and its group is returned (slot 1 gives 6). Without the
  // bit, 3 comes back unchanged. Slot 100 is outside the table, so the result is -1.
  EXPECT_EQ(pa_slot_group(r, 0x80 | 1), 6);
  EXPECT_EQ(pa_slot_group(r, 3), 3);
  EXPECT_EQ(pa_slot_group(r, 0x80 | 100), -1);
  EXPECT_EQ(pa_save_free(r, 1), 6);
  EXPECT_EQ(pa_save_alloc(r), 1);
  // Allocation returns the lowest free slot. Slot 1 stays free until it is loaded, so each call in
  // this loop returns 1.
  for (int i = 3; i < SAVE_SLOTS_DEFAULT; ++i) {
    EXPECT_EQ(pa_save_alloc(r), 1);  // a slot handed out stays free until it is loaded
    ASSERT_EQ(pasvlf(r, i, 1, 0, 0, 1, 1), 0);
  }
  ASSERT_EQ(pasvlf(r, 1, 1, 0, 0, 1, 1), 0);
  EXPECT_EQ(pa_save_alloc(r), -1);
  EXPECT_EQ(r->savedcount, SAVE_SLOTS_DEFAULT);
}

TEST(SaveSlots, TableAllocation) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  // Table sizes of 0 and 128 are refused. A size of 2 builds a two-slot table, and asking again
  // reports that it exists. Once slots 0 and 1 are loaded none is free, and slot 2 is out of
  // range.
  EXPECT_EQ(pa_slots_alloc(r, 0), PA_SLOT_FAILED);
  EXPECT_EQ(pa_slots_alloc(r, 128), PA_SLOT_FAILED);
  EXPECT_EQ(pa_slots_alloc(r, 2), 0);
  EXPECT_EQ(pa_slots_alloc(r, 2), PA_SLOT_EXISTS);
  EXPECT_EQ(pa_save_alloc(r), 0);
  ASSERT_EQ(pasvlf(r, 0, 1, 0, 0, 1, 1), 0);
  ASSERT_EQ(pasvlf(r, 1, 1, 0, 0, 1, 1), 0);
  EXPECT_EQ(pa_save_alloc(r), -1);
  EXPECT_EQ(pasvlf(r, 2, 1, 0, 0, 1, 1), PA_SLOT_FAILED);
}

TEST(SaveSlots, RectanglePastTheEdge) {
  fake_engine eng;
  RHPS* r = eng.rhp;
  pa_cursor_move(r, 78, 24);
  pa_put_text(r, "ok", 2);
  int s = pa_save_alloc(r);
  // A 10 by 5 rectangle from (78, 24) runs past the right and bottom edges. It still saves and
  // restores the part on screen.
  ASSERT_EQ(pasvlf(r, s, 1, 78, 24, 10, 5), 0);
  pa_control(r, CTL_CLEAR);
  ASSERT_EQ(pasvrd(r, s), 0);
  EXPECT_EQ(eng.row(24).substr(78), "ok");
}

}  // namespace
