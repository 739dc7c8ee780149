/*
 * Wraps the forms engine's single screen state g_rhps: it starts and configures the engine, ends
 * it after wiping the card area, and keeps a circular key queue that the engine reads back through
 * its key feed. It also paints and blanks fields straight onto the screen, holds screen save
 * slots, takes a text snapshot of the screen, and provides helpers for typed text, postal-code
 * masks and value-list enums. Most functions work through g_rhps, so screen_setup or screen_open
 * must run before them, and screen_stop sets it back to null and forgets the full-screen slot.
 * Failed display, hide, save or restore calls go through screen_stop_fatal, which closes the
 * screen before printing its one line and exiting with 1.
 */
#include "forms/screen_layer/screen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "base/check.h"
#include "base/coded_fields.h"
#include "base/hooks.h"
#include "base/panel_convert.h"
#include "base/terminal.h"
#include "forms/fields/card_protect.h"
#include "forms/fields/display.h"
#include "forms/fields/field_text.h"
#include "forms/fields/numeric.h"
#include "forms/fields/std_validators.h"
#include "forms/screen_layer/fkey_exits.h"
#include "forms/screen_layer/prompts.h"
#include "forms/startup.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/save_slots.h"
#include "forms/terminal/vscreen.h"

// pa_init fills this through its address in screen_setup; screen_stop sets it back to null, and
// find_fkey_exit and screen_stop test it for that case.
RHPS* g_rhps = nullptr;

namespace {

constexpr int start_owner_map = 16;
// Slot taken by save_full_screen; -1 while none is held, and restore_full_screen and screen_stop
// both set it back to -1.
int full_screen_slot = -1;
// Shared by screen_restore and move_area, whose failing calls both report with this line.
constexpr char restore_failed[] = "Failure in pasvrd() call";

// Ends the program after a broken screen operation: the screen is closed
// first, so that the one-line report lands on a usable terminal.
[[noreturn]] void screen_stop_fatal(const std::string& line) {
  screen_stop();
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  program_exit(1);
}

// Puts n characters of a data row: up to its terminator, blanks after it.
void put_row(const char* row, int width, int n) {
  // The length is bounded by width so that a row without its NUL stops at the row's end, and a
  // negative width counts as 0; e.g. row "AB" with width 10 and n 5 puts "AB" and then 3 blanks.
  int len = static_cast<int>(strnlen(row, static_cast<std::size_t>(std::max(width, 0))));
  len = std::min(len, n);
  pa_put_text(g_rhps, row, len);
  if (n > len) pa_put_repeat(g_rhps, ' ', n - len);
}

// What a zip field's data area was built with: the masks change datawidth,
// so the capacity seen first is remembered for the field.
std::map<const panfcb*, int>& zip_capacity() {
  // A function-local static, so the map exists on first use; entries are keyed by field address
  // and are never removed.
  static std::map<const panfcb*, int> capacity;
  return capacity;
}

int field_capacity(const panfcb* f) {
  // try_emplace inserts only on a field's first call, so later calls return the first value even
  // after a mask changed datawidth; e.g. a field built 12 wide and 1 high records 12, and still
  // reads 12 after the USA mask sets datawidth to 11, while a dataheight of 0 counts as 1.
  auto [it, fresh] = zip_capacity().try_emplace(f, f->datawidth * std::max<int>(f->dataheight, 1));
  return it->second;
}

// The edit masks: the engine reads them in place.
char usa_zip_mask[] = "^^^^^ ^^^^";
char canada_postcd_mask[] = "^^^ ^^^";

}  // namespace

// --- start and stop ----------------------------------------------------------------

void screen_setup() {
  // pa_init sets g_rhps through its address; screen_configure then reads it, so the order matters.
  pa_init(&g_rhps, nullptr, start_owner_map);
  screen_configure();
}

void screen_configure() {
  pa_install_default_handlers(g_rhps);
  g_rhps->grouplo = 0;
  g_rhps->grouphi = 1;
  g_rhps->showlimit = 1;
  // screen_open later replaces this selection attribute with 1.
  g_rhps->selatt = 231;
  g_rhps->helprow = 24;
  // Keys pushed with key_queue_push reach the engine through this feed.
  g_rhps->keysrc->keyfeed = key_queue_pop;
  g_rhps->fkeylookup = find_fkey_exit;
}

void screen_open() {
  screen_setup();
  // Runs after screen_setup, so it overrides the 231 that screen_configure set.
  g_rhps->selatt = 1;
  register_std_validators(g_rhps->validtab);
}

void screen_close() {
  if (!g_rhps) return;
  // The key handler is popped only here; screen_stop alone ends the engine without popping it.
  pa_pop_key_handler(g_rhps);
  screen_stop();
}

void screen_stop() {
  if (!g_rhps) return;
  // The card area may hold a swiped card's number and name.
  pa_card_wipe(g_rhps);
  pa_term(&g_rhps);
  g_rhps = nullptr;
  // The held slot belonged to the ended state, so it is forgotten here.
  full_screen_slot = -1;
}

void screen_tty_sane() { tty_sane(STDIN_FILENO); }

// --- keys ---------------------------------------------------------------------------

void key_queue_push(PP16 key) {
  // The key is written at ringin, which then wraps modulo PA_KEY_RING; ringin equal to ringout
  // means the ring is empty.
  g_rhps->keyring[g_rhps->ringin] = key;
  g_rhps->ringin = (g_rhps->ringin + 1) % PA_KEY_RING;
}

PP16 key_queue_pop(RHPS* rhp) {
  // An empty ring gives 0, which tells the engine that no key is queued.
  if (rhp->ringin == rhp->ringout) return 0;
  PP16 key = rhp->keyring[rhp->ringout];
  rhp->ringout = (rhp->ringout + 1) % PA_KEY_RING;
  return key;
}

PP16 read_key_closing_box(panfcb* box) {
  const PP16 key = pa_read_key(g_rhps);
  unshow_field(box);
  // The box is hidden first, then the key is queued, so the next read of the screen below gets the
  // same key again, except escape.
  if (!is_escape_key(key)) key_queue_push(key);
  return key;
}

// Without an open screen, no exit is found.
CWMfkey_control* find_fkey_exit(PP16 key) { return g_rhps ? CWMfkey_find(g_rhps, key) : nullptr; }

// --- painting --------------------------------------------------------------------------

namespace {

// Paints a plain field's data rows at (col, row); attribute 0 means the
// field has none of its own and shows in the plain one.
void paint_rows(int col, int row, int width, int rows, const char* data, int datawidth,
                int dataheight, int att) {
  // A field without data paints nothing and leaves its area as it was.
  if (!data) return;
  // An attribute is set only for a field with its own, and it is reset to plain_att after each row
  // so that the text that follows shows in plain.
  const bool own_att = att != 0 && att != plain_att;
  // Painting stops at the field's screen rows or its data rows, whichever comes first, with a
  // dataheight of 0 counting as 1; e.g. rows 3 and dataheight 2 paint two rows and leave the third
  // untouched.
  for (int i = 0; i < rows && i < std::max(dataheight, 1); ++i) {
    pa_cursor_move(g_rhps, col, row + i);
    if (own_att) pa_set_attribute(g_rhps, att);
    // Each data row starts datawidth bytes after the one before it; put_row pads it with blanks to
    // the field width sl.
    put_row(data + i * datawidth, datawidth, width);
    if (own_att) pa_set_attribute(g_rhps, plain_att);
  }
}

}  // namespace

void paint_field(panfcb* f) {
  if ((f->flags & (FLD_XA_FOLLOWS | FLD_BORDER)) || f->datawidth == 1 || f->valid == CARD_VALIDATOR) {
    // The engine's display: frames, pop-ups, and card numbers never in clear.
    pa_field_show(g_rhps, f, SHOW_NOSAVE);
    return;
  }
  // Every other field is painted directly from its data rows, without the engine's show.
  paint_rows(f->col, f->row, f->sl, f->rows, f->data, f->datawidth, f->dataheight, f->att);
}

void repaint_field(panfcb* f) { paint_field(f); }

void show_fields(panfcb* f, ...) {
  va_list ap;
  va_start(ap, f);
  // The list ends at the first null pointer, so callers must pass a trailing nullptr.
  for (; f; f = va_arg(ap, panfcb*)) paint_field(f);
  va_end(ap);
}

void blank_fields(panfcb* f, ...) {
  va_list ap;
  va_start(ap, f);
  for (; f; f = va_arg(ap, panfcb*)) blank_field(f);
  va_end(ap);
}

void blank_area(int col, int row, int width, int height) {
  for (int i = 0; i < height; ++i) {
    pa_cursor_move(g_rhps, col, row + i);
    pa_put_repeat(g_rhps, ' ', width);
  }
}

void blank_field(panfcb* f) {
  if (!(f->flags & FLD_BORDER)) {
    blank_area(f->col, f->row, f->sl, f->rows);
    return;
  }
  // A bordered field also clears its frame, one cell on each side, clamped at 0 on the left and
  // top and at the view size on the right and bottom; e.g. col 0 and sl 10 start at column 0 with
  // width min(12, viewcols + 1).
  int col = std::max(f->col - 1, 0);
  int row = std::max(f->row - 1, 0);
  int width = std::min(f->sl + 2, g_rhps->viewcols + 1 - col);
  int height = std::min(f->rows + 2, g_rhps->viewrows + 1 - row);
  blank_area(col, row, width, height);
}

int put_padded(const char* text, int width) {
  int len = static_cast<int>(std::strlen(text));
  int n = std::min(len, width);
  pa_put_text(g_rhps, text, n);
  if (width > n) pa_put_repeat(g_rhps, ' ', width - n);
  // The return is the full length plus one even when the text is cut; e.g. "ABCDEF" in width 4
  // puts "ABCD" and returns 7.
  return len + 1;
}

void paint_ifield(ifcb* ifp) {
  // The same split as paint_field, except that a data width of 1 does not send an ifield to the
  // engine.
  if ((ifp->lflags & (FLD_XA_FOLLOWS | FLD_BORDER)) || ifp->lvalid == CARD_VALIDATOR) {
    pa_ifield_show(g_rhps, ifp);
    return;
  }
  paint_rows(ifp->lcol, ifp->lrow, ifp->lsl, ifp->lrows, ifp->ldata, ifp->ldw, ifp->ldh, ifp->latt);
}

void screen_puts(const char* text) { pa_put_string(g_rhps, text); }
void screen_putn(const char* text, int n) { pa_put_text(g_rhps, text, n); }

// --- field visibility ------------------------------------------------------------------

void show_field(panfcb* f) {
  // A field whose group has bit 0x80 set is refused as already shown, and the program ends.
  if (f->group & 0x80) screen_fatal("already", 0, f);
  int result = pa_field_show(g_rhps, f, SHOW_POPUP);
  if (result != 0) screen_fatal("display", result, f);
}

void unshow_field(panfcb* f) {
  int result = pa_field_hide(g_rhps, f, 0);
  if (result != 0) screen_fatal("unshow", result, f);
}

void screen_fatal(const char* name, int result, const panfcb* f) {
  // The text is taken before the screen closes; a row may lack its NUL.
  char text[31] = {};
  // At most 30 bytes are copied into the zero-filled 31-byte buffer, so the text always ends with
  // a NUL; e.g. an 8 by 1 field copies 8 bytes.
  if (f->data) std::memcpy(text, f->data, std::min<std::size_t>(30, std::size_t{f->datawidth} * f->dataheight));
  char line[160];
  // %-30.30s pads or cuts the field text to exactly 30 columns, so the report has a fixed shape.
  std::snprintf(line, sizeof line, "\r\nERROR: %s overlaid: ret=%d so=%d x=%d y=%d l=%d h=%d str=[%-30.30s]", name,
                result, f->group, f->col, f->row, f->sl, f->rows, text);
  screen_stop_fatal(line);
}

// --- save areas ----------------------------------------------------------------------------

int screen_save(int mode, int col, int row, int width, int height) {
  // A negative slot means no save area is free.
  int slot = pa_save_alloc(g_rhps);
  if (slot < 0) screen_stop_fatal("No PANEL memory save area available");
  if (pasvlf(g_rhps, slot, mode, col, row, width, height) != 0) screen_stop_fatal("Out of memory in pasvlf call");
  return slot;
}

void screen_restore(int slot) {
  if (pasvrd(g_rhps, slot) != 0) screen_stop_fatal(restore_failed);
  // The slot is freed only after a successful restore, because a failed one ends the program
  // first.
  pa_save_free(g_rhps, slot);
}

// Mode 1 over the whole 80 by 25 area; restore_full_screen expects this call to have come first.
void save_full_screen() { full_screen_slot = screen_save(1, 0, 0, 80, 25); }

void restore_full_screen() {
  screen_restore(full_screen_slot);
  full_screen_slot = -1;
}

void move_area(int col, int row, int width, int height, int newcol, int newrow) {
  // A move is a save of the source rectangle, a move of that save to the new corner, and then a
  // free of the slot.
  int slot = screen_save(1, col, row, width, height);
  if (pa_save_move(g_rhps, slot, newcol, newrow) != 0) screen_stop_fatal(restore_failed);
  pa_save_free(g_rhps, slot);
}

// --- screen text -----------------------------------------------------------------------------

char* read_screen_text(int* width, int* rows) {
  // The snapshot is at least 80 by 25 and grows to the terminal or screen size plus one.
  int w = std::max({80, g_rhps->termcols + 1, g_rhps->scrcols + 1});
  int h = std::max({25, g_rhps->termrows + 1, g_rhps->scrrows + 1});
  // The extra byte stays zero from calloc, so the whole snapshot ends with one NUL.
  auto* text = static_cast<char*>(std::calloc(static_cast<std::size_t>(w) * h + 1, 1));
  // The row buffer is at least as wide as the screen row plus room, and it is zero-filled before
  // each read so that strlen stops where pa_read_row stopped writing.
  std::string row(static_cast<std::size_t>(std::max(w, g_rhps->scrcols + 2)) + 1, '\0');
  for (int r = 0; r < h; ++r) {
    std::fill(row.begin(), row.end(), '\0');
    pa_read_row(g_rhps, row.data(), r);
    std::size_t len = std::min(std::strlen(row.c_str()), static_cast<std::size_t>(w));
    char* out = text + static_cast<std::size_t>(r) * w;
    // Each row is blank-filled to w before the copy, so rows sit back to back with no NUL between
    // them.
    std::memset(out, ' ', static_cast<std::size_t>(w));
    std::memcpy(out, row.data(), len);
  }
  *width = w;
  *rows = h;
  return text;
}

// --- field utilities ---------------------------------------------------------------------------

std::string as_typed(panfcb* f, std::string_view text) {
  // A temporary ifcb built from the field lets the typing be simulated without changing the field
  // itself.
  ifcb b{};
  pa_ifcb_from_panfcb(g_rhps, &b, f);
  std::string typed = pa_typed_text(text);
  for (std::size_t x = 0; x < typed.size(); ++x) {
    const PP16 key = pa_char_key(static_cast<unsigned char>(typed[x]));
    // Each character goes through the field's editor as a key at its own column and is turned back
    // into a character.
    typed[x] = static_cast<char>(pa_key_char(pa_ifield_typed_key(g_rhps, &b, static_cast<int>(x), key)));
  }
  return typed;
}

// fld_puttrunc cuts the typed text to fit the field.
void put_as_typed(panfcb* f, std::string_view text) { fld_puttrunc(f, as_typed(f, text)); }

void copy_help(panfcb* source, panfcb* f, ...) {
  // Source and every listed field must already have help entries 0 and 6; only those two pointers
  // are copied, and the list ends at a null pointer.
  TNZ_ASSERT_MSG(source->xa && source->xa->xattr[6] && source->xa->xattr[0],
                 "original->xa && original->xa->xattr[6] && original->xa->xattr[0]");
  va_list ap;
  va_start(ap, f);
  for (; f; f = va_arg(ap, panfcb*)) {
    TNZ_ASSERT_MSG(f->xa && f->xa->xattr[6] && f->xa->xattr[0], "arg->xa && arg->xa->xattr[6] && arg->xa->xattr[0]");
    f->xa->xattr[0] = source->xa->xattr[0];
    f->xa->xattr[6] = source->xa->xattr[6];
  }
  va_end(ap);
}

void setMaskUSAZipcd(panfcb* f) {
  TNZ_ASSERT(f->xa);
  // The mask goes in xattr[7], and bit 7 of xbits must be set for it beforehand.
  TNZ_ASSERT(f->xa->xbits & (1 << 7));
  TNZ_ASSERT(f->sl >= 7 && f->datawidth >= 8);
  // The USA form needs 11 bytes: a field built smaller keeps the form it
  // has rather than have the mask run into the next field's data.
  if (field_capacity(f) < 11) return;
  // E.g. a field built 10 by 1 records capacity 10, which is below 11, so it keeps its form; one
  // built 12 by 1 takes the 10-wide mask.
  f->xa->xattr[7] = usa_zip_mask;
  f->sl = 10;
  f->datawidth = 11;
}

void setMaskCanadaPostcd(panfcb* f) {
  TNZ_ASSERT(f->xa);
  TNZ_ASSERT(f->xa->xbits & (1 << 7));
  TNZ_ASSERT(f->sl >= 7 && f->datawidth >= 8);
  // The capacity is recorded before datawidth drops to 8, so a later USA mask on the same field
  // still sees the size it was built with; e.g. built 11 wide, then Canada, then USA still
  // applies.
  field_capacity(f);
  f->xa->xattr[7] = canada_postcd_mask;
  f->sl = 7;
  f->datawidth = 8;
}

// The value list's own parsing and matching are Cpanel_enum's (base).
void enum_to_buf_via_vl_common(char* buf, int width, panxa* xa, int type, int value) {
  TNZ_ASSERT_MSG(xa && (xa->xbits & (1 << 2)), "(f_xa) && (f_xa->xbits & (1 << 2))");
  char work[Cpanel_enum::xa_buffer_size];
  PANXASS pss;
  Cpanel_enum::parse_xa(xa, pss, work);
  // With FLD_TYPE_SKIP_FIRST the value is shifted by one, so value 0 shows the list's second
  // entry.
  int index = value + (type == FLD_TYPE_SKIP_FIRST ? 1 : 0);
  // A value outside the list shows as blanks.
  const char* text = index >= 0 && index < pss.xasn ? pss.values[index] : "";
  if (width <= 0) return;
  // width - 1 padded characters plus the NUL fill the buffer exactly; e.g. width 6 and "NO" give
  // "NO" and three blanks, then NUL.
  std::snprintf(buf, static_cast<std::size_t>(width), "%-*.*s", width - 1, width - 1, text);
}

int enum_from_buf_via_vl_common(const char* text, int width, panxa* xa, int type) {
  // The text is measured within width - 1 bytes and trailing blanks are dropped; the assertion
  // then requires text that is not all blank.
  std::size_t input_reallen = strnlen(text, static_cast<std::size_t>(std::max(width - 1, 0)));
  while (input_reallen > 0 && text[input_reallen - 1] == ' ') --input_reallen;
  TNZ_ASSERT_MSG(input_reallen > 0 && (xa) && (xa->xbits & (1 << 2)),
                 "input_reallen > 0 && (f_xa) && (f_xa->xbits & (1 << 2))");
  Cpanel_enum value;
  // common_from takes a non-const pointer, hence the cast; the parse result is read back with get.
  value.common_from(const_cast<char*>(text), width, xa, type);
  return value.get();
}

// The field and ifield forms hand over the same four parts (data, width, value list, type) to the
// shared routines.
void enum_to_field(panfcb* f, int value) { enum_to_buf_via_vl_common(f->data, f->datawidth, f->xa, f->type, value); }
int enum_from_field(const panfcb* f) { return enum_from_buf_via_vl_common(f->data, f->datawidth, f->xa, f->type); }
void enum_to_ifield(ifcb* ifp, int value) {
  enum_to_buf_via_vl_common(ifp->ldata, ifp->ldw, ifp->lxa, ifp->ltype, value);
}
int enum_from_ifield(const ifcb* ifp) {
  return enum_from_buf_via_vl_common(ifp->ldata, ifp->ldw, ifp->lxa, ifp->ltype);
}
