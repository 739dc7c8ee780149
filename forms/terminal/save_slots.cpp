// Screen-save slots.
#include "forms/terminal/save_slots.h"

#include <cstdlib>
#include <cstring>

#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

namespace {

// A slot index counts only when the table exists and the index lies in 0..saveslotcount-1. Every
// entry point below checks this first, so a call made before pa_slots_alloc fails instead of
// reading a null table.
bool valid_slot(const RHPS* rhp, int slot) {
  return rhp->saveslots && slot >= 0 && slot < rhp->saveslotcount;
}

// Frees both copies and nulls them, so a later release or a resave never frees the same block
// twice. svused, svtag and savedcount are left to the caller.
void release_copies(pa_saveslot& s) {
  std::free(s.svcells);
  std::free(s.svowners);
  s.svcells = nullptr;
  s.svowners = nullptr;
}

}  // namespace

int pa_slots_alloc(RHPS* rhp, int n) {
  if (rhp->saveslots) return PA_SLOT_EXISTS;
  if (n < 1 || n > SAVE_SLOTS_MAX) return PA_SLOT_FAILED;
  // calloc zeroes every slot, so each one starts free (svused 0) with null copies that
  // release_copies may free.
  rhp->saveslots = static_cast<pa_saveslot*>(std::calloc(n, sizeof(pa_saveslot)));
  if (!rhp->saveslots) return PA_SLOT_FAILED;
  rhp->saveslotcount = static_cast<PP16>(n);
  return 0;
}

void pa_slots_free(RHPS* rhp) {
  std::free(rhp->saveslots);
  rhp->saveslots = nullptr;
  rhp->saveslotcount = 0;
}

int pa_save_alloc(RHPS* rhp) {
  // The default table is built on first use. Nothing is reserved here: the first slot with svused
  // 0 is only marked used once pasvlf fills it.
  if (!rhp->saveslots && pa_slots_alloc(rhp, SAVE_SLOTS_DEFAULT) != 0) return -1;
  for (int i = 0; i < rhp->saveslotcount; ++i) {
    if (!rhp->saveslots[i].svused) return i;
  }
  return -1;
}

int pasvlf(RHPS* rhp, int slot, int tag, int col, int row, int width, int height) {
  if (!valid_slot(rhp, slot) || !rhp->vscreen || width < 0 || height < 0) return PA_SLOT_FAILED;
  pa_saveslot& s = rhp->saveslots[slot];
  // Resaving a used slot replaces its copies. was_used keeps savedcount counting that slot once,
  // both on success and on the failure path below.
  bool was_used = s.svused != 0;
  release_copies(s);
  s.svtag = static_cast<std::int8_t>(tag);
  // Position and size are narrowed to 8 bits, so values above 255 wrap. The cell count follows the
  // narrowed size: width 10 and height 3 give 30 cells, allocated with one spare.
  s.svcol = static_cast<std::uint8_t>(col);
  s.svrow = static_cast<std::uint8_t>(row);
  s.svwidth = static_cast<std::uint8_t>(width);
  s.svheight = static_cast<std::uint8_t>(height);
  std::size_t cells = static_cast<std::size_t>(s.svwidth) * s.svheight;
  s.svcells = static_cast<PP16*>(std::calloc(cells + 1, sizeof(PP16)));
  if (rhp->vattr) s.svowners = static_cast<PP16*>(std::calloc(cells + 1, sizeof(PP16)));
  // A failed allocation leaves the slot free and tagless, and uncounts it if it had been counted.
  if (!s.svcells || (rhp->vattr && !s.svowners)) {
    release_copies(s);
    s.svtag = 0;
    s.svused = 0;
    if (was_used) --rhp->savedcount;
    return PA_SLOT_FAILED;
  }
  // Cells outside the virtual screen are kept as zeros and never restored.
  int w = rhp->scrcols + 1;
  for (int r = 0; r < s.svheight; ++r) {
    int y = s.svrow + r;
    // Rows below the screen end the copy, and columns past its right edge end each row.
    if (y > rhp->scrrows) break;
    for (int c = 0; c < s.svwidth; ++c) {
      int x = s.svcol + c;
      if (x > rhp->scrcols) break;
      s.svcells[r * s.svwidth + c] = rhp->vscreen[y * w + x];
      if (s.svowners) s.svowners[r * s.svwidth + c] = rhp->vattr[y * w + x];
    }
  }
  if (!was_used) ++rhp->savedcount;
  s.svused = 1;
  return 0;
}

// Restores the slot in place and, only when that worked, drops the typeahead.
int pasvrd(RHPS* rhp, int slot) {
  const int result = pa_save_uncover(rhp, slot);
  // Every box, list and question closes here, the engine's own and the
  // program's: no key typed ahead while it was up reaches the screen below.
  if (result == 0) pa_discard_typeahead(rhp);
  return result;
}

int pa_save_uncover(RHPS* rhp, int slot) {
  if (!valid_slot(rhp, slot) || !rhp->saveslots[slot].svused) return PA_SLOT_FAILED;
  const pa_saveslot& s = rhp->saveslots[slot];
  return pa_save_move(rhp, slot, s.svcol, s.svrow);
}

int pa_save_move(RHPS* rhp, int slot, int col, int row) {
  if (!valid_slot(rhp, slot) || !rhp->saveslots[slot].svused || !rhp->vscreen) {
    return PA_SLOT_FAILED;
  }
  pa_saveslot& s = rhp->saveslots[slot];
  // The slot's stored position moves too, so a later pa_save_uncover writes at the new place.
  s.svcol = static_cast<std::uint8_t>(col);
  s.svrow = static_cast<std::uint8_t>(row);
  int w = rhp->scrcols + 1;
  // The owner map goes back before the cells. This is done only when the slot holds owners and the
  // screen keeps a map.
  if (rhp->vattr && s.svowners) {
    for (int r = 0; r < s.svheight && s.svrow + r <= rhp->scrrows; ++r) {
      for (int c = 0; c < s.svwidth && s.svcol + c <= rhp->scrcols; ++c) {
        rhp->vattr[(s.svrow + r) * w + s.svcol + c] = s.svowners[r * s.svwidth + c];
      }
    }
  }
  // With busy set, pa_put_chars would stamp the current field over the owners just restored.
  // Clearing it around the writes keeps them, and busy is put back afterwards.
  PP16 busy = rhp->busy;
  rhp->busy = 0;
  for (int r = 0; r < s.svheight && s.svrow + r <= rhp->scrrows; ++r) {
    if (s.svcol > rhp->scrcols) break;
    rhp->outcol = s.svcol;
    rhp->outrow = static_cast<PP16>(s.svrow + r);
    // A negative length of twice the count tells pa_put_chars that the text holds two bytes per
    // cell, as the saved cells do. pa_put_chars also clips each row at the right edge.
    pa_put_chars(rhp, s.svcells + r * s.svwidth, -2 * s.svwidth, s.svwidth);
  }
  rhp->busy = busy;
  pa_update(rhp, UPD_RESTORE);
  return 0;
}

int pa_save_free(RHPS* rhp, int slot) {
  if (!valid_slot(rhp, slot)) return 0;
  pa_saveslot& s = rhp->saveslots[slot];
  if (!s.svused) return 0;
  // The tag is read before the slot is cleared. Bit 0x80 is masked off, so a tag of 0x85 returns
  // 5.
  int tag = static_cast<std::uint8_t>(s.svtag) & 0x7F;
  release_copies(s);
  s.svtag = 0;
  s.svused = 0;
  --rhp->savedcount;
  return tag;
}

int pa_slot_group(RHPS* rhp, int group) {
  // A group byte without bit 0x80 is already the real group. 0x85 names slot 5, and that slot's
  // tag is returned. A tag that itself has bit 0x80 set is not followed and gives -1.
  if (!(group & 0x80)) return group;
  int slot = group & 0x7F;
  if (!valid_slot(rhp, slot) || !rhp->saveslots[slot].svused || (rhp->saveslots[slot].svtag & 0x80))
    return -1;
  return rhp->saveslots[slot].svtag;
}
