#include "forms/fields/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/hooks.h"
#include "forms/fields/card_protect.h"
#include "forms/fields/field_text.h"
#include "forms/terminal/save_slots.h"
#include "forms/terminal/vscreen.h"

namespace {

// Box text of a field without one: six empty values.
constexpr const char NO_BOX_TEXT[] = ".......";
// Box texts up to this length are split without allocating.
constexpr int BOX_BUF = 40;
constexpr int BOX_VALUES = 6;

enum box_value { BOX_ATT, BOX_ATT2, BOX_STYLE, BOX_TITLE, BOX_TITLE_ATT };

// Line-drawing codes of the terminal driver: upper-left, upper-right,
// lower-left, lower-right, horizontal, vertical.
constexpr char LINE_CODES[6] = {1, 2, 3, 4, 5, 6};

// The frame characters of a style and whether they are line-drawing codes.
struct frame_chars {
  char ch[6];
  bool linedraw;
  bool shadow;  // style "S": right and bottom sides only
};

// The single- and double-line box sets hold code page 437 corner and line
// bytes. Those same bytes are Latin-1 letters (0xC9 is E acute), so a frame
// drawn with them could only be told from text by translating every cell.
// The frame is drawn with the driver's line-drawing codes instead; a data
// byte of 128 or more then stays an ordinary character.
frame_chars box_set(const std::uint8_t* set) {
  frame_chars f{};
  f.shadow = false;
  if (set != nullptr && set[0] != 0) {
    std::memcpy(f.ch, set + 2, 6);
    f.linedraw = true;
    return f;
  }
  std::memcpy(f.ch, LINE_CODES, 6);
  f.linedraw = true;
  return f;
}

frame_chars frame_style(RHPS* rhp, std::string style) {
  frame_chars f{};
  if (style.empty()) return box_set(rhp->boxsets[0]);
  if (style == "A" || style == "a") return box_set(rhp->boxsets[1]);
  if (style == "B") {
    std::memset(f.ch, ' ', 6);
    return f;
  }
  if (style == "S") {
    static constexpr std::uint8_t shadow_set[9] = {0x01, 0x00, 0x20, 0x20, 0x20, 0x07, 0x07, 0x07, 0x00};
    f = box_set(rhp->boxsets[2] ? rhp->boxsets[2] : shadow_set);
    f.shadow = true;
    return f;
  }
  for (int i = 0; i < 6; ++i) f.ch[i] = style[std::min<std::size_t>(i, style.size() - 1)];
  return f;
}

// An attribute value of the box text; fallback when empty or out of range.
int box_att(RHPS* rhp, const char* v, int fallback, bool check_range) {
  if (v == nullptr || *v == '\0') return fallback;
  const int a = std::atoi(v);
  if (check_range && (a < 0 || a >= rhp->attcount)) return fallback;
  return a;
}

int field_att(const ifcb* ifp) { return ifp->lcatt ? ifp->lcatt : ifp->latt; }

// card_display_mask's buffer.
constexpr int CARD_MASK_BUF = 100;

// Writes the cells of one data row: fill characters when the row is not
// shown, else the row's characters from data column lhoff (a card field's
// masked form when card is set). A NUL byte (the end of a shorter text)
// shows as a blank.
void put_row(RHPS* rhp, const ifcb* ifp, int r, bool as_fill, bool card = false) {
  const int n = ifp->lsl;
  if (as_fill || ifp->ldata == nullptr || ifp->ldh < ifp->lrows || ifp->ldw < ifp->lsl) {
    pa_put_repeat(rhp, ifp->lfill ? ifp->lfill : ' ', n);
    return;
  }
  std::string text(n, ' ');
  const int row = r + ifp->lvoff;
  if (row < ifp->ldh) {
    const PP8* src = ifp->ldata + static_cast<PP16>(row * ifp->ldw);
    const int avail = std::max(0, std::min<int>(n, ifp->ldw - ifp->lhoff));
    for (int i = 0; i < avail; ++i) {
      const char c = src[ifp->lhoff + i];
      text[i] = c == '\0' ? ' ' : c;
    }
    for (int i = avail; i < n; ++i) text[i] = ifp->lfill ? static_cast<char>(ifp->lfill) : ' ';
  }
  if (ifp->ltype == 2) {
    pa_put_masked(rhp, ifp, text.data(), n);
    return;
  }
  if (card && row < ifp->ldh) {
    const PP8* src = ifp->ldata + static_cast<PP16>(row * ifp->ldw);
    const std::string raw(src, strnlen(src, ifp->ldw));
    char masked[CARD_MASK_BUF];
    card_display_mask(masked, sizeof masked, raw.c_str());
    std::memcpy(text.data(), masked, std::min<std::size_t>(n, std::strlen(masked)));
  }
  pa_put_text(rhp, text.data(), n);
}

bool shows_as_fill(const ifcb* ifp, PP16 mode) {
  return (mode & SHOW_FILL) || ((ifp->lflags & FLD_INPUT) && !(ifp->lflags & FLD_DIRECT_ECHO));
}

}  // namespace

int pa_ifield_show(RHPS* rhp, ifcb* ifp) {
  ifcb w = *ifp;

  // 1. The box text.
  const char* boxtext = (w.lxa && (w.lxa->xbits & (1 << XA_BOX)) && w.lxa->xattr[XA_BOX])
                            ? w.lxa->xattr[XA_BOX]
                            : NO_BOX_TEXT;
  char boxbuf[BOX_BUF];
  PANXASS xas{};
  xas.text = boxtext;
  if (std::strlen(boxtext) < BOX_BUF) {
    xas.buf = boxbuf;
    xas.bufsize = BOX_BUF;
  }
  const int nvalues = pa_parse_xa(xas);
  if (nvalues < 0) return PA_SAVE_FAILED;
  struct copy_free {
    char* p;
    ~copy_free() { std::free(p); }
  } owner{xas.buf == boxbuf ? nullptr : xas.buf};
  const char* value[BOX_VALUES];
  for (int i = 0; i < BOX_VALUES; ++i) value[i] = i < nvalues && xas.values[i] ? xas.values[i] : "";

  // 2. Cursor, fill mode and the field's attribute.
  if (!(w.lmode & SHOW_FROM_CURSOR)) w.lcurx = w.lcury = 0;
  if (shows_as_fill(&w, 0)) w.lmode |= SHOW_FILL;
  const int a0 = field_att(&w);
  pa_set_attribute(rhp, a0);

  // 3. Whether a frame is wanted and fits.
  std::string style = value[BOX_STYLE];
  if (const auto x = style.find('X'); x != std::string::npos) style.resize(x);
  const bool wanted = (w.lflags & FLD_BORDER) || (w.lmode & (SHOW_FRAME_ONLY | SHOW_FRAME | SHOW_FRAME_A));
  bool frame = wanted && w.lcury == 0 && w.lcol >= 1 && w.lrow >= 1 && w.lcol + w.lsl <= rhp->scrcols &&
               w.lrow + w.lrows <= rhp->scrrows;

  // 4. Hidden data rows.
  const char* att0 = value[BOX_ATT];
  const bool dash = *att0 == '-';
  if (dash) ++att0;
  bool hidden = (w.lmode & SHOW_FRAME_ONLY) || (frame && dash);

  // 5.-6. Save the screen under a pop-up.
  if (((w.lmode & SHOW_POPUP) || w.lgroup > rhp->showlimit) && !(w.lgroup & 0x80) &&
      !(w.lmode & SHOW_NOSAVE)) {
    const int slot = pa_save_alloc(rhp);
    if (slot < 0) return PA_NO_SLOT;
    const int c = frame ? w.lcol - 1 : w.lcol;
    const int r = frame ? w.lrow - 1 : w.lrow;
    const int width = frame ? w.lsl + 2 : w.lsl;
    const int height = frame ? w.lrows + 2 : w.lrows;
    if (pasvlf(rhp, slot, w.lgroup, c, r, width, height) != 0) return PA_SAVE_FAILED;
    w.lgroup = ifp->lgroup = static_cast<PP16>(slot | 0x80);
  }

  // 7. Frame attributes and characters.
  int ab = box_att(rhp, att0, a0, false);
  int ac = box_att(rhp, value[BOX_ATT2], ab, true);
  int at = box_att(rhp, value[BOX_TITLE_ATT], ab, true);
  std::string title = value[BOX_TITLE];
  frame_chars fc = frame_style(rhp, (w.lmode & SHOW_FRAME_A) ? std::string("A") : style);
  if (fc.linedraw) ab |= 0x80, ac |= 0x80;
  if (w.lmode & SHOW_FRAME_BLANK) {
    ab = ac = at = 0;
    title.assign(1, ' ');
    fc = frame_style(rhp, " ");
  }
  bool switching = ab != a0 || ac != ab || (w.lmode & (SHOW_FRAME_ONLY | SHOW_FRAME | SHOW_FRAME_A));
  if (frame && pa_border_start(rhp, &w) == 0) frame = switching = false;
  if (!frame) hidden = w.lmode & SHOW_FRAME_ONLY;
  auto att = [&](int a) {
    if (switching) pa_set_attribute(rhp, a);
  };
  const int lsl = w.lsl;

  // 8. Top side with the title.
  if (frame && !fc.shadow) {
    pa_cursor_move(rhp, w.lcol - 1, w.lrow - 1);
    att(ab);
    pa_put_char(rhp, fc.ch[0]);
    if (title.empty()) {
      pa_put_repeat(rhp, fc.ch[4], lsl);
    } else {
      int lead = 1;
      if (title[0] == '+') {
        title.erase(0, 1);
        lead = std::max(1, (lsl - static_cast<int>(title.size()) + 1) / 2);
      }
      int trail = lsl - static_cast<int>(title.size()) - lead;
      if (trail < 0) {
        trail = 0;
        title.resize(std::max(0, lsl - lead));
      }
      pa_put_repeat(rhp, fc.ch[4], lead);
      if (at != ab) pa_set_attribute(rhp, at);
      pa_put_text(rhp, title.data(), static_cast<int>(title.size()));
      if (at != ab) pa_set_attribute(rhp, switching ? ab : a0);
      pa_put_repeat(rhp, fc.ch[4], trail);
    }
    if (ac != ab) att(ac);
    pa_put_char(rhp, fc.ch[1]);
    att(a0);
  }

  // 9. The rows with the sides.
  for (int r = w.lcury; r < w.lrows; ++r) {
    if (frame && !fc.shadow) {
      pa_cursor_move(rhp, w.lcol - 1, w.lrow + r);
      att(ab);
      pa_put_char(rhp, fc.ch[5]);
      att(a0);
    } else {
      pa_cursor_move(rhp, w.lcol, w.lrow + r);
    }
    if (!hidden) put_row(rhp, &w, r, w.lmode & SHOW_FILL, w.lvalid == CARD_VALIDATOR);
    if (frame) {
      att(ac);
      if (hidden) pa_cursor_move(rhp, w.lcol + lsl, w.lrow + r);
      if (!(fc.shadow && r == 0)) pa_put_char(rhp, fc.ch[5]);
      att(a0);
    }
  }

  // 10. Bottom side.
  if (frame) {
    pa_cursor_move(rhp, fc.shadow ? w.lcol + 1 : w.lcol - 1, w.lrow + w.lrows);
    att(ab);
    if (!fc.shadow) pa_put_char(rhp, fc.ch[2]);
    if (ac != ab) att(ac);
    pa_put_repeat(rhp, fc.ch[4], fc.shadow ? lsl - 1 : lsl);
    pa_put_char(rhp, fc.ch[3]);
    att(a0);
    pa_border_end(rhp, &w);
  }

  // 11.
  pa_set_attribute(rhp, 0);
  ifp->lmode &= ~SHOW_FROM_CURSOR;
  pa_update(rhp, UPD_FIELD);
  return 0;
}

int pa_field_show(RHPS* rhp, panfcb* f, int mode) { return pa_field_run(rhp, f, mode, &pa_ifield_show); }

int pa_ifield_paint(RHPS* rhp, ifcb* ifp) {
  const PP16 outcol = rhp->outcol, outrow = rhp->outrow;
  pa_set_attribute(rhp, field_att(ifp));
  const bool as_fill = shows_as_fill(ifp, ifp->lmode);
  for (int r = ifp->lcury; r < ifp->lrows; ++r) {
    pa_cursor_move(rhp, ifp->lcol, ifp->lrow + r);
    put_row(rhp, ifp, r, as_fill);
  }
  if (!(ifp->lmode & SHOW_KEEP_ATT)) pa_set_attribute(rhp, 0);
  ifp->lmode &= ~SHOW_KEEP_ATT;
  ifp->lpatt = 0;
  ifp->lwrap = 0;
  rhp->outcol = outcol;
  rhp->outrow = outrow;
  pa_update(rhp, UPD_FIELD);
  return 0;
}

int pa_ifield_unshow(RHPS* rhp, ifcb* ifp, int restore) {
  if (!(ifp->lgroup & 0x80)) return PA_NO_SLOT;
  const int slot = ifp->lgroup & 0x7F;
  if (restore && pasvrd(rhp, slot) != 0) return PA_SAVE_FAILED;
  const int tag = pa_save_free(rhp, slot);
  ifp->lgroup = static_cast<PP16>(tag & 0x7F);
  return 0;
}

int pa_ifield_hide(RHPS* rhp, ifcb* ifp) { return pa_ifield_unshow(rhp, ifp, 1); }

int pa_field_hide(RHPS* rhp, panfcb* f, int mode) { return pa_field_run(rhp, f, mode, &pa_ifield_hide); }

int pa_group_inactive(RHPS* rhp, int group) {
  const int g = (group & 0x80) ? pa_slot_group(rhp, group) : group;
  return g < 0 || g < rhp->grouplo || g > rhp->grouphi;
}

int pa_panel_apply(RHPS* rhp, panfcb** fields, pa_apply_fn routine, int mode, int select, int options) {
  int s = select;
  if (options & (APPLY_INPUT | APPLY_DISPLAY)) s &= ~(APPLY_INPUT | APPLY_DISPLAY);
  s |= options;
  int result = 0;
  int k = 0;
  for (; fields[k] != nullptr; ++k) {
    panfcb* f = fields[k];
    const bool input = f->flags & FLD_INPUT;
    if (!(s & (input ? APPLY_INPUT : APPLY_DISPLAY))) continue;
    if (pa_group_inactive(rhp, f->group)) continue;
    ifcb b{};
    pa_ifcb_from_panfcb(rhp, &b, f);
    b.lmode = static_cast<PP16>(mode);
    b.lfldno = rhp->curfield = static_cast<PP16>(k + 1);
    b.llist = fields;
    result = routine(rhp, &b);
    if ((s & APPLY_COPYBACK) ||
        ((s & APPLY_COPYBACK_NUMERIC) && (f->flags & (FLD_NUMERIC | FLD_NUMERIC_PUNCT))))
      pa_panfcb_from_ifcb(f, &b);
  }
  rhp->lastfield = static_cast<PP16>(k + 1);
  rhp->busy = 0;
  rhp->curfield = 0;
  return result;
}

int pald(RHPS* rhp, panfcb** fields, int mode, int options) {
  const int r = pa_panel_apply(rhp, fields + 1, &pa_ifield_show, mode, APPLY_COPYBACK, options);
  pa_update(rhp, 32);
  return r;
}

void pa_put_masked(RHPS* rh, const ifcb* f, const char* text, int n) {
  for (int i = 0; i < n; ++i) {
    char c = text[i];
    pa_put_char(rh, static_cast<unsigned char>(c) == f->lfill ? c : '*');
  }
}

int pa_field_release(RHPS* rhp, ifcb* ifp) { return pa_ifield_unshow(rhp, ifp, 0); }
