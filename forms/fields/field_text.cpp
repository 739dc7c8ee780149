/*
 * Moves field state between a panel's stored field record and the input block that edit routines
 * work on, and reads and writes the current row of the field's data. pa_field_run is the usual
 * path: it fills a local block from the record, runs the routine on it, and copies the result
 * back. The block's ldata points at the record's own data area, so text a routine writes lands in
 * the record directly. Only group, attributes, status and the cursor bytes go back through
 * pa_panfcb_from_ifcb.
 */
#include "forms/fields/field_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/hooks.h"
#include "base/panel_records.h"

void pa_ifcb_from_panfcb(RHPS* rhp, ifcb* ifp, const panfcb* f) {
  ifp->lcol = static_cast<PP16>(f->col + rhp->orgcol);
  ifp->lrow = static_cast<PP16>(f->row + rhp->orgrow);
  ifp->lsl = f->sl;
  ifp->lrows = f->rows;
  ifp->lfill = f->fill;
  ifp->lgroup = f->group;
  ifp->lflags = f->flags;
  ifp->latt = f->att;
  ifp->lcatt = f->catt;
  ifp->ldw = f->datawidth;
  ifp->ldh = f->dataheight;
  ifp->ltype = f->type;
  ifp->lvalid = f->valid;
  // With FLD_NO_CURSOR_STATE each edit starts at the field's top-left corner, whatever the record
  // holds.
  const bool saved = !(f->flags & FLD_NO_CURSOR_STATE);
  ifp->lcurx = saved ? f->curx : 0;
  ifp->lcury = saved ? f->cury : 0;
  ifp->lhoff = saved ? f->hoff : 0;
  ifp->lvoff = saved ? f->voff : 0;
  ifp->ldata = f->data;
  ifp->lxa = f->xa;
  // Everything from lhome on belongs to the routine that handles the block.
  ifp->lhome = ifp->llen = ifp->lkey = ifp->lchar = ifp->lpend = 0;
  ifp->lexit = ifp->lmode = ifp->lpatt = 0;
  ifp->lwrap = 0;
  ifp->lfldno = 0;
  ifp->llist = nullptr;
}

void pa_panfcb_from_ifcb(panfcb* f, const ifcb* ifp) {
  // Each member is cut to its low byte, so a group of 260 comes back as 4.
  f->group = static_cast<std::uint8_t>(ifp->lgroup);
  f->catt = static_cast<std::uint8_t>(ifp->lcatt);
  f->status = ifp->lstatus;
  if (!(ifp->lflags & FLD_NO_CURSOR_STATE)) {
    f->curx = static_cast<std::uint8_t>(ifp->lcurx);
    f->cury = static_cast<std::uint8_t>(ifp->lcury);
    f->hoff = static_cast<std::uint8_t>(ifp->lhoff);
    f->voff = static_cast<std::uint8_t>(ifp->lvoff);
  }
}

int pa_field_run(RHPS* rhp, panfcb* f, int mode, pa_fieldfn routine) {
  // A local block, so lmode and everything else the routine sets lives only for this call.
  ifcb b{};
  pa_ifcb_from_panfcb(rhp, &b, f);
  b.lmode = static_cast<PP16>(mode);
  const int r = routine(rhp, &b);
  pa_panfcb_from_ifcb(f, &b);
  return r;
}

PP8* pa_ifield_row(ifcb* ifp) {
  // The offset wraps at 16 bits. Example: lcury 2 plus lvoff 1 with ldw 21 gives byte 63.
  return ifp->ldata + static_cast<PP16>((ifp->lcury + ifp->lvoff) * ifp->ldw);
}

PP8* pa_ifield_cell(ifcb* ifp) {
  return ifp->ldata +
         static_cast<PP16>((ifp->lcury + ifp->lvoff) * ifp->ldw + ifp->lcurx + ifp->lhoff);
}

int pa_ifield_usable(const ifcb* ifp) {
  // The last byte of each row is kept for the terminator that pa_ifield_end_rows writes. Example:
  // ldw 21 gives 20 usable bytes, and ldw 0 gives 0 rather than -1.
  return (ifp->lflags & FLD_FULL_WIDTH) ? ifp->ldw : std::max(ifp->ldw - 1, 0);
}

int pa_is_entry_pos(const ifcb* ifp, int pos) {
  const char* mask = nullptr;
  // A mask counts only for plain text fields: numeric and right-justified fields ignore it.
  if (ifp->lxa && (ifp->lxa->xbits & (1 << XA_EDITMASK)) &&
      !(ifp->lflags & (FLD_NUMERIC | FLD_NUMERIC_PUNCT | FLD_RIGHTJUST)))
    mask = ifp->lxa->xattr[XA_EDITMASK];
  if (pos < 0) return mask != nullptr;
  if (mask == nullptr) return 1;
  // Columns past the end of the mask are never entry positions.
  return pos < static_cast<int>(std::strlen(mask)) && mask[pos] == '^';
}

namespace {
// A blank, a NUL or the fill character all count as padding when trailing text is trimmed.
bool is_pad(const ifcb* ifp, char c) {
  return c == ' ' || c == '\0' || static_cast<unsigned char>(c) == ifp->lfill;
}
}  // namespace

int pa_ifield_get_text(ifcb* ifp, char* buf, int size) {
  const PP8* row = pa_ifield_row(ifp);
  int n = pa_ifield_usable(ifp);
  if (size > 0) {
    std::memset(buf, 0, size);
    std::memcpy(buf, row, std::min(n, size - 1));
    return 0;
  }
  while (n > 0 && is_pad(ifp, row[n - 1])) --n;
  std::memcpy(buf, row, n);
  buf[n] = '\0';
  return n;
}

int pa_ifield_put_text(ifcb* ifp, const char* text) {
  PP8* row = pa_ifield_row(ifp);
  const int n = pa_ifield_usable(ifp);
  const int len = static_cast<int>(std::strlen(text));
  const int take = std::min(len, n);
  // Empty text on a right-justified field falls to the other branch and leaves the row all fill.
  // Overlong text keeps its first n characters in both branches.
  if ((ifp->lflags & FLD_RIGHTJUST) && len > 0) {
    std::memset(row, ' ', n - take);
    std::memcpy(row + n - take, text, take);
  } else {
    std::memcpy(row, text, take);
    std::memset(row + take, static_cast<char>(ifp->lfill), n - take);
  }
  return len > n ? 1 : 0;
}

int pa_mouse_in_field(RHPS* rhp, const ifcb* ifp) {
  const keysrc* k = rhp->keysrc;
  if (k == nullptr || !k->mouseon) return 0;
  // The window is lsl columns by lrows rows from the field's absolute corner.
  return k->mousecol >= ifp->lcol && k->mousecol < static_cast<unsigned>(ifp->lcol + ifp->lsl) &&
         k->mouserow >= ifp->lrow && k->mouserow < static_cast<unsigned>(ifp->lrow + ifp->lrows);
}

int pa_mouse_in_field(RHPS* rhp, const panfcb* f) {
  ifcb b{};
  // The block supplies the position with the panel origin added.
  pa_ifcb_from_panfcb(rhp, &b, f);
  return pa_mouse_in_field(rhp, &b);
}

const char* pa_field_xa(const ifcb* ifp, int bit) {
  if (ifp->lxa == nullptr || !(ifp->lxa->xbits & (1 << bit))) return nullptr;
  return ifp->lxa->xattr[bit];
}

std::string pa_field_takes(const ifcb* ifp) {
  std::string line;
  if (const char* box = pa_field_xa(ifp, XA_HELP2)) {
    PANXASS x{};
    x.text = box;
    const int n = pa_parse_xa(x);
    // Values 0 and 1 place the box; a title ("***...") may come first.
    const int first = n >= 3 && std::strncmp(x.values[2], "***", 3) == 0 ? 3 : 2;
    if (n > first) line = x.values[first];
    std::free(x.buf);
  }
  if (line.empty()) {
    if (const char* help = pa_field_xa(ifp, XA_HELP)) line = help;
  }
  return line;
}

void pa_tell_refused(const ifcb* ifp, const char* otherwise) {
  const std::string takes = pa_field_takes(ifp);
  const std::string text = "Refused." + (takes.empty() ? std::string(otherwise) : " " + takes);
  message_box("", text.c_str(), 0);
}
