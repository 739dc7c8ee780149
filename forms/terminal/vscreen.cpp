// The terminal driver and the virtual screen.
#include "forms/terminal/vscreen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "forms/screen_files/config.h"
#include "forms/terminal/backend.h"
#include "forms/terminal/keyboard.h"

namespace {

// The attribute map: one video attribute per engine attribute, for the whole
// program. How the painter reads an entry depends on the colour set-up.
pa_vattr g_attrmap[256];

// Monochrome classes to video attributes.
constexpr pa_vattr kMono[8] = {PA_V_INVIS,   PA_V_REVERSE, 0, PA_V_REVERSE,
                               0,            PA_V_REVERSE, PA_V_BOLD, PA_V_REVERSE};

// Whether the backend cursor is visible. pa_cursor_move and pa_cursor_show_at send a shape change
// only when this state flips.
bool g_cursor_shown = true;

// Characters a field may take: 256 bits, most significant bit first.
std::uint8_t g_allowed[32];

// The box and scroll-bar character sets.
constexpr std::uint8_t kBoxSingle[9] = {0x00, 0x00, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0x00};
constexpr std::uint8_t kBoxDouble[9] = {0x00, 0x00, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0x00};
constexpr std::uint8_t kBoxShade[9] = {0x01, 0x00, 0x20, 0x20, 0x20, 0x07, 0x07, 0x07, 0x00};
// The scroll bar's thumb and track are line codes (12 block, 7 shade) drawn
// with line drawing on, not code page 437 bytes that only a FUNC 36
// translation of every cell would turn into symbols.
constexpr std::uint8_t kScrollBar[9] = {0x01, 0x18, 0x19, 0x11, 0x10, 0x0C, 0x07, 0x00, 0x00};

// Clean sentinels: a first value above any row or column and a last value below zero. The first
// mark_dirty after a reset therefore takes its own bounds through min and max.
constexpr std::int16_t kCleanFirst = 9999;
constexpr std::int16_t kCleanLast = -1;

// The map is global and shared by every RHPS. By default every attribute is plain except the few
// set here.
void default_attr_map() {
  std::fill(std::begin(g_attrmap), std::end(g_attrmap), 0);
  g_attrmap[1] = PA_V_REVERSE;
  g_attrmap[2] = PA_V_BOLD;
  g_attrmap[3] = PA_V_STANDOUT;
  g_attrmap[150] = PA_V_REVERSE;
  g_attrmap[230] = PA_V_REVERSE;
}

// Character c is bit 0x80 >> (c % 8) of byte c / 8. For 'A' (65) that is byte 8, mask 0x40. By
// default printable ASCII 32..126 is allowed.
void default_allowed() {
  std::memset(g_allowed, 0, sizeof g_allowed);
  for (int c = 32; c <= 126; ++c) g_allowed[c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
}

// Returns -1 for a non-hex character, which ends apply_paiatt's loop.
int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns a colour pair into a class 0..7 for kMono. Foreground 7 on background 0 gives class 2,
// normal. Foreground 0 on background 7 gives class 3, reverse. Foreground 15 on background 1 gives
// class 7, reverse. Foreground 0 on background 0 gives class 0, invisible.
int mono_class(std::uint8_t f, std::uint8_t b) {
  int cls = 0;
  if ((f & 2) || (f & 7) != (b & 7)) cls = f > 7 ? 6 : 2;
  if (b & 3) cls += 1;
  return cls;
}

// Follows parent links to the root. The attribute last sent and SF_SILENT are read there, so every
// child screen shares one record of what the terminal shows.
RHPS* primary_of(RHPS* rhp) {
  while (rhp->parent) rhp = rhp->parent;
  return rhp;
}

// The drawing routines need the cell array and both dirty arrays, and do nothing without them.
bool has_screen(const RHPS* rhp) { return rhp->vscreen && rhp->dirtyfrom && rhp->dirtyto; }

int row_width(const RHPS* rhp) { return rhp->scrcols + 1; }

// Widens the dirty row range and the row's column span, clipped to the screen. On an 80-column
// screen, row 3 with columns -2..300 marks columns 0..79.
void mark_dirty(RHPS* rhp, int row, int first, int last) {
  if (!has_screen(rhp) || row < 0 || row > rhp->scrrows) return;
  first = std::max(first, 0);
  last = std::min<int>(last, rhp->scrcols);
  if (first > last) return;
  rhp->dirtyfirst = static_cast<std::int16_t>(std::min<int>(rhp->dirtyfirst, row));
  rhp->dirtylast = static_cast<std::int16_t>(std::max<int>(rhp->dirtylast, row));
  rhp->dirtyfrom[row] = static_cast<std::int16_t>(std::min<int>(rhp->dirtyfrom[row], first));
  rhp->dirtyto[row] = static_cast<std::int16_t>(std::max<int>(rhp->dirtyto[row], last));
}

// dirtyfirst and dirtylast are reset even without a screen. The per-row spans need the arrays.
void forget_dirty(RHPS* rhp) {
  rhp->dirtyfirst = kCleanFirst;
  rhp->dirtylast = kCleanLast;
  if (!has_screen(rhp)) return;
  for (int r = 0; r <= rhp->scrrows; ++r) {
    rhp->dirtyfrom[r] = kCleanFirst;
    rhp->dirtyto[r] = kCleanLast;
  }
}

// After a clear, line drawing is off and sentatt -1 matches no attribute, so the next painted cell
// sends its attribute again.
void clear_terminal(RHPS* rhp) {
  pa_backend& be = pa_current_backend();
  be.clear();
  if (rhp->atttab) rhp->atttab->acsmode = 0;
  // The painter resends its attribute after a clear, whatever the clear
  // left current. The clear itself goes out with the next refresh.
  primary_of(rhp)->sentatt = -1;
}

// The offsets map virtual coordinates to terminal ones by subtraction. With viewx 10 and viewposx
// 0, virtual column 15 is drawn at terminal column 5.
void view_offsets(RHPS* rhp) {
  rhp->viewdx = static_cast<std::int16_t>(rhp->viewx - rhp->viewposx);
  rhp->viewdy = static_cast<std::int16_t>(rhp->viewy - rhp->viewposy);
}

// Scroll the viewport so that the output position is visible.
void scroll_to_output(RHPS* rhp) {
  // With viewx 0 and viewcols 79, an output column of 90 moves viewx to 11. Any move repaints
  // through UPD_SCROLLED.
  bool moved = false;
  int oc = rhp->outcol, orow = rhp->outrow;
  if (oc < rhp->viewx) { rhp->viewx = static_cast<std::int16_t>(oc); moved = true; }
  if (orow < rhp->viewy) { rhp->viewy = static_cast<std::int16_t>(orow); moved = true; }
  if (oc - rhp->viewx > rhp->viewcols) {
    rhp->viewx = static_cast<std::int16_t>(oc - rhp->viewcols);
    moved = true;
  }
  if (orow - rhp->viewy > rhp->viewrows) {
    rhp->viewy = static_cast<std::int16_t>(orow - rhp->viewrows);
    moved = true;
  }
  if (moved) pa_update(rhp, UPD_SCROLLED);
}

// With line drawing on, codes 1..13 name backend line glyphs. Codes 16, 17, 24 and 25 are arrows
// in either mode. Every other code is its own character.
int glyph_for(int ch, bool acs) {
  if (acs && ch >= 1 && ch <= 13) {
    static constexpr int kLines[14] = {0,           PA_G_ULCORNER, PA_G_URCORNER, PA_G_LLCORNER,
                                       PA_G_LRCORNER, PA_G_HLINE,  PA_G_VLINE,    PA_G_CKBOARD,
                                       PA_G_UARROW, PA_G_DARROW,   PA_G_LARROW,   PA_G_RARROW,
                                       PA_G_BLOCK,  PA_G_CKBOARD};
    return kLines[ch];
  }
  switch (ch) {
    case 16: return PA_G_RARROW;
    case 17: return PA_G_LARROW;
    case 24: return PA_G_UARROW;
    case 25: return PA_G_DARROW;
    default: return ch;
  }
}

// Colour pairs from the ATTR pairs, or monochrome classes.
void set_up_colours(RHPS* rhp) {
  // attcfg 0 means no ATTR table, so the default map stays in use.
  pa_termrec* t = rhp->atttab;
  pa_backend& be = pa_current_backend();
  if (t->attcfg == 0) return;
  bool mono = std::getenv("PNLMONO") != nullptr || !be.has_colors();
  // In monochrome each entry holds a class 0..7, which pa_attr_video looks up in kMono because
  // mono is set.
  if (mono) {
    t->mono = 1;
    for (int i = 0; i < rhp->attcount; ++i) {
      g_attrmap[i] = static_cast<pa_vattr>(mono_class(t->attpairs[2 * i], t->attpairs[2 * i + 1]));
    }
    return;
  }
  // Without colour, attcfg 0 makes pa_attr_video return the map entries as they stand.
  if (!be.start_color()) {
    t->attcfg = 0;
    return;
  }
  std::uint8_t fg[64], bg[64];
  // Pairs are shared by attributes with the same low three bits of foreground and background.
  // There are at most 64 such combinations, which is the size of fg and bg. Pair 0 takes the first
  // attribute's colours and becomes the default colours.
  int pairs = 1;
  fg[0] = t->attpairs[0] & 7;
  bg[0] = t->attpairs[1] & 7;
  be.assume_default_colors(fg[0], bg[0]);
  for (int i = 0; i < rhp->attcount; ++i) {
    std::uint8_t f = t->attpairs[2 * i], b = t->attpairs[2 * i + 1];
    int p = 0;
    while (p < pairs && !(fg[p] == (f & 7) && bg[p] == (b & 7))) ++p;
    if (p == pairs) {
      fg[p] = f & 7;
      bg[p] = b & 7;
      be.init_pair(p, fg[p], bg[p]);
      ++pairs;
    }
    // The entry is the pair number, plus 0x40 for a bright foreground and 0x80 for a bright
    // background. pa_attr_video keeps the low six bits and turns 0x40 into bold.
    g_attrmap[i] = static_cast<pa_vattr>(p + ((f & 8) ? 0x40 : 0) + ((b & 8) ? 0x80 : 0));
  }
}

// $PAIATT: hex digit pairs, background then foreground of attributes 230 on;
// the first pair also sets attribute 0.
void apply_paiatt(RHPS* rhp, int nh) {
  // Each pair of hex digits sets one attribute from 230 on, background first: "17" gives
  // background 1 and foreground 7. The loop stops at a non-hex digit, an odd last character or 16
  // pairs.
  const char* s = std::getenv("PAIATT");
  if (!s || nh != 256) return;   // the settings need the full table
  std::uint8_t* pairs = rhp->atttab->attpairs;
  for (int i = 0; i < 16 && s[0] && s[1]; ++i, s += 2) {
    int b = hexdigit(s[0]), f = hexdigit(s[1]);
    if (b < 0 || f < 0) break;
    pairs[2 * (230 + i)] = static_cast<std::uint8_t>(f);
    pairs[2 * (230 + i) + 1] = static_cast<std::uint8_t>(b);
    if (i == 0) {
      pairs[0] = static_cast<std::uint8_t>(f);
      pairs[1] = static_cast<std::uint8_t>(b);
    }
  }
}

// The virtual screen must fit the 16-bit cell count.
void cap_geometry(RHPS* rhp) {
  // Columns are capped at 256 (index 255), and rows at as many as fit in PA_MAX_CELLS at that
  // width. The viewport is then clamped to lie inside the screen.
  rhp->scrcols = static_cast<std::int16_t>(std::clamp<int>(rhp->scrcols, 0, 255));
  int cols = rhp->scrcols + 1;
  int maxrows = PA_MAX_CELLS / cols;
  rhp->scrrows = static_cast<std::int16_t>(std::clamp<int>(rhp->scrrows, 0, maxrows - 1));
  rhp->viewcols = static_cast<std::int16_t>(std::clamp<int>(rhp->viewcols, 0, rhp->scrcols));
  rhp->viewrows = static_cast<std::int16_t>(std::clamp<int>(rhp->viewrows, 0, rhp->scrrows));
  rhp->viewx = static_cast<std::int16_t>(std::clamp<int>(rhp->viewx, 0, rhp->scrcols - rhp->viewcols));
  rhp->viewy = static_cast<std::int16_t>(std::clamp<int>(rhp->viewy, 0, rhp->scrrows - rhp->viewrows));
}

}  // namespace

// ---------------------------------------------------------------------------

unsigned pa_attr_map_entry(int att) { return g_attrmap[att & 0xFF]; }

// There are three readings of an entry. With no ATTR table it is the video attribute itself. In
// monochrome it is a kMono class. In colour it is a pair number with 0x40 as bold.
unsigned pa_attr_video(RHPS* rhp, int att) {
  pa_vattr e = g_attrmap[att & 0xFF];
  const pa_termrec* t = rhp->atttab;
  if (!t || t->attcfg == 0) return e;
  if (t->mono) return kMono[e & 7];
  pa_vattr v = e & 0x3F;
  if (e & 0x40) v |= PA_V_BOLD;
  return v;
}

// Ten bytes are copied, padded with spaces, and no terminator is written.
void pa_default_termname(RHPS* rhp) { std::memcpy(rhp->termname, "ansi      ", 10); }

// A nonzero drvtype means the screen was already set up, and 0 is returned at once. A child shares
// its parent's attribute table and count, and starts no backend. Returns 1 on any failure.
int RHPainit(RHPS* rhp) {
  if (rhp->drvtype != 0) return 0;
  rhp->drvtype = 9;
  rhp->sflags |= SF_DRIVER_A | SF_DRIVER_B;
  if (rhp->parent) {
    rhp->atttab = rhp->parent->atttab;
    rhp->attcount = rhp->parent->attcount;
  } else {
    auto* t = static_cast<pa_termrec*>(std::calloc(1, sizeof(pa_termrec)));
    if (!t) return 1;
    rhp->atttab = t;
    std::uint8_t summary[6] = {};
    pa_cfg_copy(rhp, CFG_SUMMARY, 0, 6, summary);
    default_attr_map();
    default_allowed();
    t->attcfg = summary[CFG_ATTR - 1];
    // attcfg is the highest configured attribute, so attcfg + 1 entries are read. Without it, 256
    // are read. PAIATT applies only to the full table.
    int nh = t->attcfg ? t->attcfg + 1 : 256;
    t->attpairs = static_cast<std::uint8_t*>(std::calloc(nh, 2));
    if (!t->attpairs) return 1;
    for (int i = 0; i < nh; ++i) pa_cfg_copy(rhp, CFG_ATTR, i, 2, t->attpairs + 2 * i);
    apply_paiatt(rhp, nh);
    rhp->attcount = static_cast<PP16>(nh);
    // x[0] is the entry's length, and the copy takes it plus that many bytes. pa_paint_cells reads
    // them as character pairs.
    const std::uint8_t* x = pa_cfg_find(rhp, CFG_FUNC, 36);
    // Keep a copy: the configuration entries may go before the driver does.
    t->xlat = static_cast<std::uint8_t*>(std::malloc(x[0] + 1u));
    if (!t->xlat) return 1;
    std::memcpy(t->xlat, x, x[0] + 1u);
    const std::uint8_t* set = pa_cfg_find(rhp, CFG_FUNC, 28);
    // FUNC 28 replaces the first set[0] bytes of the allowed bitmap (up to 32), and the rest keep
    // the defaults.
    if (set[0] >= 1 && set[0] <= 32) std::memcpy(g_allowed, set + 1, set[0]);
  }
  rhp->boxsets[0] = kBoxSingle;
  rhp->boxsets[1] = kBoxDouble;
  rhp->boxsets[2] = kBoxShade;
  rhp->boxsets[3] = kScrollBar;

  if (!rhp->parent) {
    pa_backend& be = pa_current_backend();
    if (!be.is_terminal() || !be.start()) return 1;
    // A terminal smaller than 80 by 25 is asked to resize before its size is read.
    if (be.rows() < 25 || be.cols() < 80) be.resize(25, 80);
    set_up_colours(rhp);
    // Sizes are kept as the last index, capped at 255.
    rhp->termcols = static_cast<std::int16_t>(std::min(be.cols(), 256) - 1);
    rhp->termrows = static_cast<std::int16_t>(std::min(be.rows(), 256) - 1);
    clear_terminal(rhp);
    std::uint8_t geo[6] = {};
    // FUNC 12 sets the screen size and FUNC 13 the viewport, each only where the caller left zero
    // and only when the entry has all its bytes.
    if (pa_cfg_copy(rhp, CFG_FUNC, 12, 2, geo) == 2) {
      if (!rhp->scrcols) rhp->scrcols = geo[0];
      if (!rhp->scrrows) rhp->scrrows = geo[1];
    }
    std::memset(geo, 0, sizeof geo);
    if (pa_cfg_copy(rhp, CFG_FUNC, 13, 6, geo) == 6) {
      std::int16_t* members[6] = {&rhp->viewcols, &rhp->viewrows, &rhp->viewposx,
                                  &rhp->viewposy, &rhp->viewx,    &rhp->viewy};
      for (int i = 0; i < 6; ++i) {
        if (!*members[i]) *members[i] = geo[i];
      }
    }
    rhp->sentatt = -1;
  }
  // With no terminal size the fallback is 80 by 24, and the screen and viewport follow it when
  // unset.
  if (!rhp->termcols || !rhp->termrows) {
    rhp->termcols = 79;
    rhp->termrows = 23;
  }
  if (!rhp->scrcols || !rhp->scrrows) {
    rhp->scrcols = rhp->termcols;
    rhp->scrrows = rhp->termrows;
  }
  if (!rhp->viewcols || !rhp->viewrows) {
    rhp->viewcols = std::min(rhp->termcols, rhp->scrcols);
    rhp->viewrows = std::min(rhp->termrows, rhp->scrrows);
  }
  // The clamp comes before the offsets so that they are taken from the final viewport.
  cap_geometry(rhp);
  view_offsets(rhp);
  rhp->outcol = rhp->outrow = 0;
  rhp->curatt = 0;
  // The screen arrays come later, from pa_screen_alloc and pa_slots_alloc.
  rhp->vscreen = nullptr;
  rhp->vattr = nullptr;
  rhp->saveslots = nullptr;
  rhp->saveslotcount = rhp->savedcount = 0;
  rhp->insmode = 0;
  rhp->drvword = 0;
  return 0;
}

// Only the root frees the shared attribute table. A child just drops its pointer.
void pa_driver_free(RHPS* rhp) {
  if (!rhp->parent && rhp->atttab) {
    std::free(rhp->atttab->attpairs);
    std::free(rhp->atttab->xlat);
    std::free(rhp->atttab);
  }
  rhp->atttab = nullptr;
  std::free(rhp->vattr);
  std::free(rhp->vscreen);
  std::free(rhp->dirtyfrom);
  std::free(rhp->dirtyto);
  rhp->vattr = nullptr;
  rhp->vscreen = nullptr;
  rhp->dirtyfrom = rhp->dirtyto = nullptr;
  rhp->vsize = 0;
}

// The owner map exists only when busy is set at this call. Either all the arrays are kept or none
// are.
int pa_screen_alloc(RHPS* rhp) {
  if (rhp->vscreen) return 0;
  cap_geometry(rhp);
  int cells = (rhp->scrcols + 1) * (rhp->scrrows + 1);
  int rows = rhp->scrrows + 1;
  rhp->vscreen = static_cast<PP16*>(std::calloc(cells, sizeof(PP16)));
  rhp->dirtyfrom = static_cast<std::int16_t*>(std::calloc(rows, sizeof(std::int16_t)));
  rhp->dirtyto = static_cast<std::int16_t*>(std::calloc(rows, sizeof(std::int16_t)));
  if (rhp->busy) rhp->vattr = static_cast<PP16*>(std::calloc(cells, sizeof(PP16)));
  if (!rhp->vscreen || !rhp->dirtyfrom || !rhp->dirtyto || (rhp->busy && !rhp->vattr)) {
    std::free(rhp->vscreen);
    std::free(rhp->dirtyfrom);
    std::free(rhp->dirtyto);
    std::free(rhp->vattr);
    rhp->vscreen = rhp->vattr = nullptr;
    rhp->dirtyfrom = rhp->dirtyto = nullptr;
    return -1;
  }
  rhp->vsize = static_cast<PP16>(cells);
  // calloc's zeros would read as column 0 dirty on every row. forget_dirty then leaves every row
  // at the clean sentinels.
  for (int r = 0; r < rows; ++r) mark_dirty(rhp, r, 0, rhp->scrcols);
  forget_dirty(rhp);
  return 0;
}

// ---------------------------------------------------------------------------
// Output.

void pa_put_chars(RHPS* rhp, const void* text, int length, int count) {
  // A positive length gives characters in curatt: the whole text when length equals count,
  // otherwise the first character count times. A negative length gives char and attribute byte
  // pairs. Zero only marks the cells dirty. Writing clips at the row's end: at outcol 75 on an
  // 80-column screen, 10 cells write 5.
  if (count <= 0 || !has_screen(rhp)) return;
  if (rhp->outrow > rhp->scrrows || rhp->outcol > rhp->scrcols) return;
  int n = std::min(count, rhp->scrcols - rhp->outcol + 1);
  int at = rhp->outrow * row_width(rhp) + rhp->outcol;
  if (rhp->busy && length != 0 && rhp->vattr) {
    // Each written cell records curfield + busy - 1 as its owner, which pa_field_at returns.
    PP16 owner = static_cast<PP16>(rhp->curfield + rhp->busy - 1);
    std::fill_n(rhp->vattr + at, n, owner);
  }
  const auto* src = static_cast<const std::uint8_t*>(text);
  std::uint8_t att = static_cast<std::uint8_t>(rhp->curatt);
  if (length > 0) {
    bool whole = length == count;
    for (int i = 0; i < n; ++i) rhp->vscreen[at + i] = pa_cell(whole ? src[i] : src[0], att);
  } else if (length < 0) {
    bool whole = -length == 2 * count;
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* c = whole ? src + 2 * i : src;
      rhp->vscreen[at + i] = pa_cell(c[0], c[1]);
    }
  }
  mark_dirty(rhp, rhp->outrow, rhp->outcol, rhp->outcol + n - 1);
  if (length != 0) {
    // The output column stops at the last column instead of wrapping, and a zero length leaves it
    // in place.
    rhp->outcol = static_cast<PP16>(std::min<int>(rhp->outcol + n, rhp->scrcols));
  }
}

void pa_put_char(RHPS* rhp, int c) {
  char ch = static_cast<char>(c);
  pa_put_chars(rhp, &ch, 1, 1);
}

void pa_put_text(RHPS* rhp, const char* text, int n) { pa_put_chars(rhp, text, n, n); }

// A length of 1 with count n repeats the one character n times.
void pa_put_repeat(RHPS* rhp, int c, int n) {
  char ch = static_cast<char>(c);
  pa_put_chars(rhp, &ch, 1, n);
}

void pa_put_string(RHPS* rhp, const char* text) {
  int n = static_cast<int>(std::strlen(text));
  pa_put_chars(rhp, text, n, n);
  // Unlike the other writers, this one asks for a paint at once when UPD_TEXT is in updmode.
  pa_update(rhp, UPD_TEXT);
}

void pa_set_attribute(RHPS* rhp, int a) {
  // With SF_DRIVER_B, which RHPainit sets, an attribute whose low seven bits pass the table keeps
  // only its 0x80 bit. With attcount 10, 0x8C becomes 0x80. Otherwise an out-of-range attribute
  // becomes 0.
  if (rhp->sflags & SF_DRIVER_B) {
    rhp->curatt = static_cast<PP16>((a & 0x7F) > rhp->attcount - 1 ? (a & 0x80) : a);
  } else {
    rhp->curatt = static_cast<PP16>(a >= 0 && a < rhp->attcount ? a : 0);
  }
}

namespace {
// The output position is clamped to the virtual screen.
void set_output(RHPS* rhp, int col, int row) {
  rhp->outcol = static_cast<PP16>(std::min<int>(static_cast<PP16>(col), std::max<int>(rhp->scrcols, 0)));
  rhp->outrow = static_cast<PP16>(std::min<int>(static_cast<PP16>(row), std::max<int>(rhp->scrrows, 0)));
}
}  // namespace

// Hides the cursor and only moves the output position. The terminal cursor moves at the next sync.
void pa_cursor_move(RHPS* rhp, int col, int row) {
  if (g_cursor_shown) {
    pa_current_backend().cursor_shape(0);
    g_cursor_shown = false;
  }
  set_output(rhp, col, row);
}

// The shape is chosen only when the cursor becomes visible: 2 in insert mode, 1 otherwise.
void pa_cursor_show_at(RHPS* rhp, int col, int row) {
  if (!g_cursor_shown) {
    pa_current_backend().cursor_shape(rhp->insmode ? 2 : 1);
    g_cursor_shown = true;
  }
  set_output(rhp, col, row);
  pa_sync(rhp);
}

// echonext lets a single painted cell go out with the backend's echo flag. Any paint clears it, so
// it is still set only when pa_update painted nothing. The terminal cursor is then placed at the
// output position in viewport coordinates unless the column is nonzero.
void pa_sync(RHPS* rhp) {
  if (!rhp->atttab) return;
  scroll_to_output(rhp);
  pa_termrec* t = rhp->atttab;
  t->echonext = 1;
  pa_update(rhp, UPD_SYNC);
  if (!(t->echonext && rhp->outcol != 0)) {
    pa_current_backend().move(rhp->outcol - rhp->viewdx, rhp->outrow - rhp->viewdy);
  }
  t->echonext = 0;
}

// The FUNC 36 copy is a length byte followed by from/to pairs. A matched character is replaced,
// gains bit 0x80 (line drawing), and is written back into the cell so that the translation sticks.
// The attribute goes out only when it differs from the root's sentatt, and a zero character is
// painted as a space.
void pa_paint_cells(RHPS* rhp, PP16* cells, int count, int col, int row) {
  pa_termrec* t = rhp->atttab;
  RHPS* prim = primary_of(rhp);
  pa_backend& be = pa_current_backend();
  if (count > 1) t->echonext = 0;
  be.move(col, row);
  const std::uint8_t* x = t->xlat;
  int pairs = x ? x[0] / 2 : 0;
  for (int i = 0; i < count; ++i) {
    std::uint8_t ch = pa_cell_char(cells[i]), att = pa_cell_att(cells[i]);
    for (int p = 0; p < pairs; ++p) {
      if (ch == x[1 + 2 * p]) {
        ch = x[2 + 2 * p];
        att |= 0x80;
        cells[i] = pa_cell(ch, att);
        break;
      }
    }
    if (att != prim->sentatt) {
      prim->sentatt = att;
      t->acsmode = (att & 0x80) != 0;
      be.set_attr(pa_attr_video(rhp, att));
    }
    int glyph = glyph_for(ch, t->acsmode != 0);
    if (glyph == 0) glyph = ' ';
    if (t->echonext) {
      be.put_cell(glyph, true);
      t->echonext = 0;
    } else {
      be.put_cell(glyph, false);
    }
  }
}

// UPD_CLEAR_ALL clears and marks everything, and paints whatever updmode says. Any other flag not
// in updmode returns with the marks kept for a later call.
void pa_update(RHPS* rhp, int flags) {
  if (!has_screen(rhp) || !rhp->atttab) return;
  if (flags & UPD_CLEAR_ALL) clear_terminal(rhp);
  if (flags & (UPD_ALL | UPD_CLEAR_ALL)) {
    for (int r = 0; r <= rhp->scrrows; ++r) mark_dirty(rhp, r, 0, rhp->scrcols);
  }
  if (!(rhp->updmode & flags) && !(flags & UPD_CLEAR_ALL)) return;
  view_offsets(rhp);
  // On the root, UPD_CLEAR clears the terminal and drops the marks, so nothing dirty is painted in
  // that call.
  if ((flags & UPD_CLEAR) && (flags & 0xFFF) != 0xFFF && !rhp->parent) {
    clear_terminal(rhp);
    forget_dirty(rhp);
  }
  pa_termrec* t = rhp->atttab;
  if (rhp->dirtyfirst != rhp->dirtylast) t->echonext = 0;
  int lastrow = std::min<int>(rhp->dirtylast, rhp->scrrows);
  // Only the dirty part of rows inside the viewport is painted, placed at terminal coordinates
  // through viewdx and viewdy.
  for (int r = std::max<int>(rhp->dirtyfirst, 0); r <= lastrow; ++r) {
    if (r < rhp->viewy) continue;
    if (r > rhp->viewy + rhp->viewrows) break;
    int first = std::max<int>(rhp->dirtyfrom[r], rhp->viewx);
    int last = std::min<int>({rhp->dirtyto[r], rhp->viewx + rhp->viewcols, rhp->scrcols});
    if (first > last) continue;
    pa_paint_cells(rhp, rhp->vscreen + r * row_width(rhp) + first, last - first + 1,
                   first - rhp->viewdx, r - rhp->viewdy);
  }
  // The terminal is brought up to date when the program next waits for a
  // key (pa_wait_key), once for everything drawn since the last one.
  forget_dirty(rhp);
}

// A bell is dropped when pa_bell_due says a paste has already rung.
void pa_control(RHPS* rhp, int n) {
  pa_backend& be = pa_current_backend();
  // A paste rings once, however much of it was not taken.
  if (n == CTL_BELL && !pa_bell_due(rhp)) return;
  // A refresh, the end of the screen and the bell reach the terminal at
  // once, after everything drawn before them. The others change the
  // virtual screen, which goes out with the refresh before the next key.
  if (n == CTL_REFRESH || n == CTL_END || n == CTL_BELL) be.refresh();
  switch (n) {
    case CTL_END:
      be.set_attr(0);
      clear_terminal(rhp);
      be.stop();
      break;
    case CTL_CLEAR: {
      if (!has_screen(rhp)) break;
      // busy 1 with curfield 0 gives every blanked cell owner 0. Spaces are written in attribute
      // 0, and curatt is put back afterwards.
      rhp->busy = 1;
      rhp->curfield = 0;
      PP16 save = rhp->curatt;
      rhp->curatt = 0;
      for (int r = 0; r <= rhp->scrrows; ++r) {
        rhp->outcol = 0;
        rhp->outrow = static_cast<PP16>(r);
        pa_put_repeat(rhp, ' ', rhp->scrcols + 1);
      }
      rhp->curatt = save;
      pa_update(rhp, UPD_CLEAR);
      // updmode bit 4 leaves the cursor shown at the top left. Without it the cursor is hidden
      // there.
      if (rhp->updmode & 4) {
        pa_cursor_show_at(rhp, 0, 0);
      } else {
        pa_cursor_move(rhp, 0, 0);
      }
      break;
    }
    case CTL_CLEAR_EOL: {
      if (!has_screen(rhp)) break;
      rhp->curatt = 0;
      int row = rhp->outrow;
      // Blanks from the output column to the row's end in attribute 0, then puts the output at
      // column 0 of that row.
      pa_put_repeat(rhp, ' ', rhp->scrcols - rhp->outcol + 1);
      pa_update(rhp, UPD_TEXT);
      if (rhp->updmode & 2) {
        pa_cursor_show_at(rhp, 0, row);
      } else {
        pa_cursor_move(rhp, 0, row);
      }
      break;
    }
    case CTL_BACK:
      if (rhp->outcol > 0) {
        --rhp->outcol;
        pa_sync(rhp);
      }
      break;
    case CTL_BELL:
      // The root's SF_SILENT silences every screen.
      if (!(primary_of(rhp)->sflags & SF_SILENT)) be.beep();
      break;
    default:
      break;
  }
}

// The buffer needs scrcols + 2 bytes: characters only, then a terminator. Without a screen, or for
// a row outside it, the row reads as dashes.
void pa_read_row(RHPS* rhp, char* buffer, int row) {
  int w = row_width(rhp);
  if (!has_screen(rhp) || row < 0 || row > rhp->scrrows) {
    std::memset(buffer, '-', w);
  } else {
    const PP16* cells = rhp->vscreen + row * w;
    for (int i = 0; i < w; ++i) buffer[i] = static_cast<char>(pa_cell_char(cells[i]));
  }
  buffer[w] = '\0';
}

// Returns the owner recorded by pa_put_chars, or 0 without an owner map or outside the screen.
int pa_field_at(RHPS* rhp, int col, int row) {
  if (!rhp->vattr || col < 0 || row < 0 || col > rhp->scrcols || row > rhp->scrrows) return 0;
  return rhp->vattr[row * row_width(rhp) + col];
}

// Reads the bit set by default_allowed or FUNC 28: 'A' (65) is bit 0x40 of byte 8.
int pa_char_allowed(RHPS*, int c) {
  c &= 0xFF;
  return (g_allowed[c / 8] >> (7 - c % 8)) & 1;
}

// Orientation 0 runs down the rows and any other runs along the columns. The bar is an end cap,
// the track before, the thumb, the track after and the other end cap, so before + thumb + after +
// 2 cells. Orientation 2 or more adds a space. A nonzero set[0] turns on line drawing (bit 0x80),
// and the caller's attribute is put back.
void pa_scroll_bar(RHPS* rhp, int orientation, int col, int row, int before, int thumb,
                   int after) {
  const std::uint8_t* set = kScrollBar;
  int step = 0;
  auto put = [&](std::uint8_t ch) {
    if (orientation == 0) {
      pa_cursor_move(rhp, col, row + step);
    } else {
      pa_cursor_move(rhp, col + step, row);
    }
    pa_put_char(rhp, ch);
    ++step;
  };
  const PP16 att = rhp->curatt;
  if (set[0]) pa_set_attribute(rhp, att | 0x80);
  put(orientation == 0 ? set[1] : set[3]);
  for (int i = 0; i < before; ++i) put(set[6]);
  for (int i = 0; i < thumb; ++i) put(set[5]);
  for (int i = 0; i < after; ++i) put(set[6]);
  put(orientation == 0 ? set[2] : set[4]);
  if (orientation >= 2) put(' ');
  pa_set_attribute(rhp, att);
  pa_update(rhp, UPD_TEXT);
}

// Neither hook draws: start returns 1 and end 0.
int pa_border_start(RHPS*, ifcb*) { return 1; }
int pa_border_end(RHPS*, ifcb*) { return 0; }

void pa_tty_raw(RHPS*) { pa_current_backend().line_raw(); }
void pa_tty_restore(RHPS*) { pa_current_backend().line_restore(); }

// The screen is ended only when the driver was set up. The line settings are restored once,
// because the saved flag is cleared after use.
void pa_terminal_restore(RHPS* rhp) {
  if (rhp->drvtype) pa_control(rhp, CTL_END);
  if (rhp->sflags & SF_TTY_SAVED) {
    pa_tty_restore(rhp);
    rhp->sflags &= ~SF_TTY_SAVED;
  }
}
