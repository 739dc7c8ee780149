#include "forms/fields/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/hooks.h"
#include "forms/fields/card_protect.h"
#include "forms/fields/field_text.h"
#include "forms/fields/field_types.h"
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
  if (ifp->ltype == PA_TYPE_PASSWORD) {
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

// The box text split into its six values (empty where missing); owns the
// split copy when the text was too long for the buffer.
class box_text {
 public:
  box_text() = default;
  box_text(const box_text&) = delete;
  box_text& operator=(const box_text&) = delete;
  ~box_text() { std::free(owned_); }

  // False when the text could not be split.
  bool parse(const ifcb& w) {
    const char* text = (w.lxa && (w.lxa->xbits & (1 << XA_BOX)) && w.lxa->xattr[XA_BOX])
                           ? w.lxa->xattr[XA_BOX]
                           : NO_BOX_TEXT;
    PANXASS xas{};
    xas.text = text;
    if (std::strlen(text) < BOX_BUF) {
      xas.buf = buf_;
      xas.bufsize = BOX_BUF;
    }
    const int n = pa_parse_xa(xas);
    if (n < 0) return false;
    owned_ = xas.buf == buf_ ? nullptr : xas.buf;
    for (int i = 0; i < BOX_VALUES; ++i) value[i] = i < n && xas.values[i] ? xas.values[i] : "";
    return true;
  }

  const char* value[BOX_VALUES] = {};

 private:
  char buf_[BOX_BUF];
  char* owned_ = nullptr;
};

// How a field is drawn: its frame, the frame's attributes and characters,
// and whether the data rows show.
struct frame_plan {
  int a0 = 0;               // the field's attribute
  bool frame = false;       // a frame around the field
  bool hidden = false;      // the data rows are not drawn
  const char* att0 = "";    // the frame attribute value without its '-'
  std::string style;        // the frame style, cut at an 'X'
  int ab = 0, ac = 0, at = 0;  // frame, second frame (right, bottom), title
  std::string title;
  frame_chars fc{};
  bool switching = false;   // the attribute changes between frame and data
};

// Whether a frame is wanted and fits on the screen, and whether the data
// rows are hidden (frame only, or a frame attribute with a leading '-').
frame_plan plan_frame(RHPS* rhp, const ifcb& w, const box_text& box) {
  frame_plan p;
  p.a0 = field_att(&w);
  p.style = box.value[BOX_STYLE];
  if (const auto x = p.style.find('X'); x != std::string::npos) p.style.resize(x);
  const bool wanted = (w.lflags & FLD_BORDER) || (w.lmode & (SHOW_FRAME_ONLY | SHOW_FRAME | SHOW_FRAME_A));
  p.frame = wanted && w.lcury == 0 && w.lcol >= 1 && w.lrow >= 1 && w.lcol + w.lsl <= rhp->scrcols &&
            w.lrow + w.lrows <= rhp->scrrows;
  p.att0 = box.value[BOX_ATT];
  const bool dash = *p.att0 == '-';
  if (dash) ++p.att0;
  p.hidden = (w.lmode & SHOW_FRAME_ONLY) || (p.frame && dash);
  return p;
}

// A pop-up (or a field of a group above the show limit) saves the screen
// under it, frame included; the field's group then names the save slot.
// 0, or PA_NO_SLOT / PA_SAVE_FAILED.
int save_under(RHPS* rhp, ifcb& w, ifcb* caller, bool frame) {
  if (!((w.lmode & SHOW_POPUP) || w.lgroup > rhp->showlimit) || (w.lgroup & 0x80) ||
      (w.lmode & SHOW_NOSAVE))
    return 0;
  const int slot = pa_save_alloc(rhp);
  if (slot < 0) return PA_NO_SLOT;
  const int c = frame ? w.lcol - 1 : w.lcol;
  const int r = frame ? w.lrow - 1 : w.lrow;
  const int width = frame ? w.lsl + 2 : w.lsl;
  const int height = frame ? w.lrows + 2 : w.lrows;
  if (pasvlf(rhp, slot, w.lgroup, c, r, width, height) != 0) return PA_SAVE_FAILED;
  w.lgroup = caller->lgroup = static_cast<PP16>(slot | 0x80);
  return 0;
}

// The frame's attributes, title and characters; a frame the border hook
// refuses is dropped.
void dress_frame(RHPS* rhp, ifcb& w, const box_text& box, frame_plan& p) {
  p.ab = box_att(rhp, p.att0, p.a0, false);
  p.ac = box_att(rhp, box.value[BOX_ATT2], p.ab, true);
  p.at = box_att(rhp, box.value[BOX_TITLE_ATT], p.ab, true);
  p.title = box.value[BOX_TITLE];
  p.fc = frame_style(rhp, (w.lmode & SHOW_FRAME_A) ? std::string("A") : p.style);
  if (p.fc.linedraw) p.ab |= 0x80, p.ac |= 0x80;
  if (w.lmode & SHOW_FRAME_BLANK) {
    p.ab = p.ac = p.at = 0;
    p.title.assign(1, ' ');
    p.fc = frame_style(rhp, " ");
  }
  p.switching = p.ab != p.a0 || p.ac != p.ab || (w.lmode & (SHOW_FRAME_ONLY | SHOW_FRAME | SHOW_FRAME_A));
  if (p.frame && pa_border_start(rhp, &w) == 0) p.frame = p.switching = false;
  if (!p.frame) p.hidden = w.lmode & SHOW_FRAME_ONLY;
}

void frame_att(RHPS* rhp, const frame_plan& p, int a) {
  if (p.switching) pa_set_attribute(rhp, a);
}

// The top side with the title: after one frame character, or centred when
// the title starts with '+'; cut to the field's width.
void draw_top(RHPS* rhp, const ifcb& w, const frame_plan& p) {
  const int lsl = w.lsl;
  std::string title = p.title;
  pa_cursor_move(rhp, w.lcol - 1, w.lrow - 1);
  frame_att(rhp, p, p.ab);
  pa_put_char(rhp, p.fc.ch[0]);
  if (title.empty()) {
    pa_put_repeat(rhp, p.fc.ch[4], lsl);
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
    pa_put_repeat(rhp, p.fc.ch[4], lead);
    if (p.at != p.ab) pa_set_attribute(rhp, p.at);
    pa_put_text(rhp, title.data(), static_cast<int>(title.size()));
    if (p.at != p.ab) pa_set_attribute(rhp, p.switching ? p.ab : p.a0);
    pa_put_repeat(rhp, p.fc.ch[4], trail);
  }
  if (p.ac != p.ab) frame_att(rhp, p, p.ac);
  pa_put_char(rhp, p.fc.ch[1]);
  frame_att(rhp, p, p.a0);
}

// The rows from the cursor row down, with the frame's sides.
void draw_rows(RHPS* rhp, const ifcb& w, const frame_plan& p) {
  for (int r = w.lcury; r < w.lrows; ++r) {
    if (p.frame && !p.fc.shadow) {
      pa_cursor_move(rhp, w.lcol - 1, w.lrow + r);
      frame_att(rhp, p, p.ab);
      pa_put_char(rhp, p.fc.ch[5]);
      frame_att(rhp, p, p.a0);
    } else {
      pa_cursor_move(rhp, w.lcol, w.lrow + r);
    }
    if (!p.hidden) put_row(rhp, &w, r, w.lmode & SHOW_FILL, w.lvalid == CARD_VALIDATOR);
    if (p.frame) {
      frame_att(rhp, p, p.ac);
      if (p.hidden) pa_cursor_move(rhp, w.lcol + w.lsl, w.lrow + r);
      if (!(p.fc.shadow && r == 0)) pa_put_char(rhp, p.fc.ch[5]);
      frame_att(rhp, p, p.a0);
    }
  }
}

// The bottom side (a shadow starts one column in).
void draw_bottom(RHPS* rhp, ifcb& w, const frame_plan& p) {
  const int lsl = w.lsl;
  pa_cursor_move(rhp, p.fc.shadow ? w.lcol + 1 : w.lcol - 1, w.lrow + w.lrows);
  frame_att(rhp, p, p.ab);
  if (!p.fc.shadow) pa_put_char(rhp, p.fc.ch[2]);
  if (p.ac != p.ab) frame_att(rhp, p, p.ac);
  pa_put_repeat(rhp, p.fc.ch[4], p.fc.shadow ? lsl - 1 : lsl);
  pa_put_char(rhp, p.fc.ch[3]);
  frame_att(rhp, p, p.a0);
  pa_border_end(rhp, &w);
}

}  // namespace

int pa_ifield_show(RHPS* rhp, ifcb* ifp) {
  ifcb w = *ifp;
  box_text box;
  if (!box.parse(w)) return PA_SAVE_FAILED;
  if (!(w.lmode & SHOW_FROM_CURSOR)) w.lcurx = w.lcury = 0;
  if (shows_as_fill(&w, 0)) w.lmode |= SHOW_FILL;
  frame_plan p = plan_frame(rhp, w, box);
  pa_set_attribute(rhp, p.a0);
  if (const int r = save_under(rhp, w, ifp, p.frame); r != 0) return r;
  dress_frame(rhp, w, box, p);
  if (p.frame && !p.fc.shadow) draw_top(rhp, w, p);
  draw_rows(rhp, w, p);
  if (p.frame) draw_bottom(rhp, w, p);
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
  if (restore != PA_UNSHOW_FREE &&
      (restore == PA_UNSHOW_UNCOVER ? pa_save_uncover(rhp, slot) : pasvrd(rhp, slot)) != 0) {
    return PA_SAVE_FAILED;
  }
  const int tag = pa_save_free(rhp, slot);
  ifp->lgroup = static_cast<PP16>(tag & 0x7F);
  return 0;
}

int pa_ifield_hide(RHPS* rhp, ifcb* ifp) { return pa_ifield_unshow(rhp, ifp, PA_UNSHOW_CLOSE); }

int pa_field_hide(RHPS* rhp, panfcb* f, int mode) { return pa_field_run(rhp, f, mode, &pa_ifield_hide); }

int pa_field_uncover(RHPS* rhp, panfcb* f, int mode) {
  return pa_field_run(rhp, f, mode, [](RHPS* r, ifcb* ifp) { return pa_ifield_unshow(r, ifp, PA_UNSHOW_UNCOVER); });
}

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

int pa_field_release(RHPS* rhp, ifcb* ifp) { return pa_ifield_unshow(rhp, ifp, PA_UNSHOW_FREE); }
