// Help line, help box, pop-up placement and the F1 date stamp.
#include "forms/editing/help.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/clock.h"
#include "base/hooks.h"
#include "forms/fields/display.h"
#include "forms/fields/field_text.h"
#include "forms/terminal/vscreen.h"

namespace {

// The attribute of the help box's text lines.
constexpr int HELP_TEXT_ATT = 243;
// The box frame: attribute 244, the title in attribute 245.
constexpr const char* HELP_FRAME = "/244/// %s /245//";
// The box title used when the third value of the list does not start with TITLE_MARK.
constexpr const char* HELP_TITLE = "Help";
constexpr const char* TITLE_MARK = "***";
// The most bytes the frame text may take in rh->helpwork; a longer title is cut off by snprintf.
constexpr int HELP_WORK_SIZE = 80;

// Owns the split copy of a value list.
struct parsed_list {
  PANXASS x{};
  // The parse fills x.values and x.buf from the text; the values point into buf, which the
  // destructor frees, so they are only good while this object lives.
  explicit parsed_list(const char* text) {
    x.text = text;
    x.bufsize = 0;
  }
  ~parsed_list() { std::free(x.buf); }
  parsed_list(const parsed_list&) = delete;
  parsed_list& operator=(const parsed_list&) = delete;
  int parse() { return pa_parse_xa(x); }
};

// Removes any shown help line before pointing the line template at the caller's text, capped at
// scrcols + 1 and at 255 because sl and datawidth are single bytes.
int show_help_line(RHPS* rh, const char* text) {
  pa_help_remove(rh, HELP_LINE);
  panfcb* line = rh->helptpl[HELP_TPL_LINE];
  std::size_t len = std::strlen(text);
  len = std::min<std::size_t>(len, static_cast<std::size_t>(rh->scrcols) + 1);
  len = std::min<std::size_t>(len, 255);
  line->data = const_cast<char*>(text);
  line->sl = static_cast<std::uint8_t>(len);
  line->datawidth = static_cast<std::uint8_t>(len);
  line->row = static_cast<std::uint8_t>(rh->helprow);
  pa_field_show(rh, line, 0);
  rh->helpstate |= HELP_LINE;
  return 1;
}

int show_help_box(RHPS* rh, ifcb* f, const char* text) {
  pa_help_remove(rh, HELP_BOX);
  parsed_list list(text);
  int n = list.parse();
  // A usable list has a column, a row and at least one more value; a list whose only line is the
  // title also shows nothing.
  if (n < 3) return 0;
  char** v = list.x.values;
  const char* title = HELP_TITLE;
  int first_line = 2;
  if (std::strncmp(v[2], TITLE_MARK, 3) == 0) {
    title = v[2] + 3;
    first_line = 3;
  }
  int lines = n - first_line;
  if (lines <= 0) return 0;
  std::size_t longest = 0;
  // The width is the longest of the values from the third on, the title value included; e.g. a
  // longest line of 20 gives lsl 22, one blank column on each side.
  for (int i = 2; i < n; ++i) longest = std::max(longest, std::strlen(v[i]));
  // The box must fit a screen row and the byte-sized field block.
  longest = std::min<std::size_t>(longest, std::min(253, static_cast<int>(rh->scrcols) + 1));
  lines = std::min(lines, static_cast<int>(rh->scrrows) + 1);

  ifcb box{};
  pa_ifcb_from_panfcb(rh, &box, rh->helptpl[HELP_TPL_BOX]);
  // Non-numeric or zero position values leave lcol and lrow at 0, so pa_popup_place puts the box
  // beside the field.
  box.lcol = static_cast<PP16>(std::atoi(v[0]));
  box.lrow = static_cast<PP16>(std::atoi(v[1]));
  box.lrows = box.ldh = static_cast<PP16>(lines);
  box.lsl = box.ldw = static_cast<PP16>(2 + longest);
  pa_popup_place(&box, f, static_cast<PP16>(rh->scrcols + 1), static_cast<PP16>(rh->scrrows + 1), 0);

  // The box text is lrows rows of lsl blanks, each line copied from column 1 and cut to the box
  // width; this string and the frame live only until return, so the box is shown before then.
  std::string data(static_cast<std::size_t>(box.lrows) * box.lsl, ' ');
  for (int i = 0; i < lines; ++i) {
    const char* line = v[first_line + i];
    std::size_t len = std::min(std::strlen(line), longest);
    std::memcpy(&data[static_cast<std::size_t>(i) * box.lsl + 1], line, len);
  }
  box.ldata = data.data();
  std::snprintf(rh->helpwork, HELP_WORK_SIZE, HELP_FRAME, title);
  panxa frame{};
  frame.xbits = 1 << XA_BOX;
  frame.xattr[XA_BOX] = rh->helpwork;
  box.lxa = &frame;
  box.latt = HELP_TEXT_ATT;
  box.lmode = SHOW_POPUP;
  pa_ifield_show(rh, &box);
  // The group the shown box block holds is copied back into the box template, which pa_help_remove
  // uncovers.
  rh->helptpl[HELP_TPL_BOX]->group = static_cast<std::uint8_t>(box.lgroup);
  rh->helpstate |= HELP_BOX;
  return 1;
}

}  // namespace

// The help line goes first and returns at once, so one call shows a line or a box, never both. The
// box is shown when HELP_BOX_AGAIN is set or HELP_BOX is asked with no box up; a field without box
// text falls back to the EDITOP_HELP hook, and one with a box already up gives 0.
int pa_help_show(RHPS* rh, ifcb* f, int what) {
  if ((what & HELP_LINE) != 0) {
    if (const char* line = pa_field_xa(f, XA_HELP)) return show_help_line(rh, line);
  }
  const char* box = pa_field_xa(f, XA_HELP2);
  if (box != nullptr &&
      ((what & HELP_BOX_AGAIN) || ((what & HELP_BOX) && !(rh->helpstate & HELP_BOX))))
    return show_help_box(rh, f, box);
  if (box == nullptr && (what & HELP_BOX) && rh->editops != nullptr &&
      rh->editopsn >= EDITOP_HELP && rh->editops[EDITOP_HELP] != nullptr) {
    rh->editops[EDITOP_HELP](rh, f);
    return 1;
  }
  return 0;
}

// Every bit of what is cleared from helpstate, whether or not that part was shown.
int pa_help_remove(RHPS* rh, int what) {
  int removed = 0;
  if ((what & HELP_LINE) && (rh->helpstate & HELP_LINE)) {
    pa_cursor_move(rh, 0, rh->helprow);
    pa_set_attribute(rh, 0);
    pa_put_repeat(rh, ' ', rh->helptpl[HELP_TPL_LINE]->sl);
    pa_update(rh, 2);
    removed = 1;
  }
  if ((what & HELP_BOX) && (rh->helpstate & HELP_BOX)) {
    // The field under the box keeps what is typed on: the box closes
    // nothing.
    pa_field_uncover(rh, rh->helptpl[HELP_TPL_BOX], 0);
    removed = 1;
  }
  rh->helpstate &= static_cast<PP16>(~what);
  return removed;
}

// Worked example: box lsl 20, lrows 3, margin 0 gives bw 22, bh 5; a borderless field at column
// 10, row 5, width 15, one row, on a 25-row screen fits below (5 + 1 + 5 <= 25), so row 7, and
// column 11 because 10 + 22 fits the width.
void pa_popup_place(ifcb* box, const ifcb* field, PP16 sw, PP16 sh, PP16 margin) {
  if (box->lcol != 0 || box->lrow != 0) return;
  // Unsigned 16-bit arithmetic throughout, halves rounded towards zero.
  using u16 = std::uint16_t;
  const u16 e = (field->lflags & FLD_BORDER) ? 1 : 0;
  const u16 bw = static_cast<u16>(box->lsl + 2 * margin + 2);
  const u16 bh = static_cast<u16>(box->lrows + margin + 2);
  const u16 fl = static_cast<u16>(field->lcol - e);
  const u16 ft = static_cast<u16>(field->lrow - e);
  const u16 fw = static_cast<u16>(field->lsl + 2 * e);
  const u16 fh = static_cast<u16>(field->lrows + 2 * e);
  u16 col = 0, row = 0;
  bool vertical = true;
  if (static_cast<u16>(ft + fh + bh) <= sh) {
    row = static_cast<u16>(ft + fh + 1);
  } else if (ft >= bh) {
    row = static_cast<u16>(ft - bh + 1);
  } else if (fl >= bw) {
    col = static_cast<u16>(fl - bw + 1);
    vertical = false;
  } else if (static_cast<u16>(fl + fw + bw) <= sw) {
    col = static_cast<u16>(fl + fw + 1);
    vertical = false;
  } else {
    col = static_cast<u16>(static_cast<u16>(sw - bw) / 2 + 1);
    row = static_cast<u16>(static_cast<u16>(sh - bh) / 2 + 1);
  }
  // Above or below the field the box lines up with the field's left edge, else with its right
  // edge, else it is centred.
  if (vertical && col == 0) {
    if (static_cast<u16>(fl + bw) <= sw)
      col = static_cast<u16>(fl + 1);
    else if (static_cast<u16>(fl + fw) >= bw)
      col = static_cast<u16>(fl + fw - bw + 1);
    else
      col = static_cast<u16>(static_cast<u16>(sw - bw) / 2 + 1);
  }
  if (!vertical && row == 0) {
    if (static_cast<u16>(ft + bh) <= sh)
      row = static_cast<u16>(ft + 1);
    else if (static_cast<u16>(ft + fh) >= bh)
      row = static_cast<u16>(ft + fh - bh + 1);
    else
      row = static_cast<u16>(static_cast<u16>(sh - bh) / 2 + 1);
  }
  box->lcol = col;
  box->lrow = row;
}

// At the end of the text it returns 0 with *text on the terminating NUL.
int pa_next_word(const char** text) {
  const char* p = *text;
  while (*p == ' ') ++p;
  *text = p;
  int n = 0;
  while (p[n] != '\0' && p[n] != ' ') ++n;
  return n;
}

const char* pa_abbrev_lookup(RHPS* rh, const char* word) {
  // Entries: a 6-byte key (5 characters and a NUL), then the text.
  int lo = 0, hi = std::min<int>(rh->namecount, PA_NAME_ENTRIES) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const char* entry = rh->nametab[mid];
    int c = std::strncmp(word, entry, 6);
    if (c == 0) return entry + 6;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

namespace {

// " 7/03/26 09:05A": month, day, year, the hour of the 12-hour clock and A
// before noon, P from noon on.
std::string stamp_text() {
  std::time_t now = clock_now();
  std::tm t{};
  localtime_r(&now, &t);
  // Midnight and noon show as 12; e.g. 13:05 gives 01:05P.
  int hour = t.tm_hour % 12;
  if (hour == 0) hour = 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d %02d:%02d%c", t.tm_mon + 1, t.tm_mday,
                t.tm_year % 100, hour, t.tm_min, t.tm_hour < 12 ? 'A' : 'P');
  return buf;
}

}  // namespace

int pa_ifield_stamp(RHPS* rh, ifcb* f) {
  // Width is ldw - 1, so a row needs at least 9 usable columns for a stamp.
  if (f->ldw <= 9 || pa_is_entry_pos(f, -1)) return 1;
  const int width = f->ldw - 1;
  const int row = f->lcury + f->lvoff;
  if (f->ldata == nullptr || row >= f->ldh) return 1;
  char* data = f->ldata + static_cast<std::size_t>(row) * f->ldw;
  const int pos = std::min(f->lcurx + f->lhoff, width);
  int start = pos;
  while (start > 0 && pos - start < 6 && data[start - 1] != ' ') --start;
  // No word before the cursor drops the key.
  if (start == pos) return 2;
  if (start < f->lhoff) return 1;  // the word begins left of the window

  std::string word(data + start, data + pos);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string text;
  if (word == "U") {
    text = stamp_text();
  } else {
    word.resize(5, ' ');
    const char* found = pa_abbrev_lookup(rh, word.c_str());
    if (found == nullptr) return 1;
    text = found;
  }

  // The replacement is written from the word's start, over it, one blank after each word while
  // room remains; a word that does not fit blanks the rest of the row and goes on at column 0 of
  // the next row, and text past the last data row is dropped.
  f->lcurx = static_cast<PP16>(start - f->lhoff);
  const char* t = text.c_str();
  for (;;) {
    int len = pa_next_word(&t);
    if (len == 0) break;
    int r = f->lcury + f->lvoff;
    char* rowp = f->ldata + static_cast<std::size_t>(r) * f->ldw;
    int col = f->lcurx + f->lhoff;
    int room = width - col;
    if (len > room) {
      if (room > 0) std::memset(rowp + col, ' ', static_cast<std::size_t>(room));
      if (r + 1 >= f->ldh) break;
      ++f->lcury;
      f->lcurx = 0;
      f->lhoff = 0;
      continue;
    }
    std::memcpy(rowp + col, t, static_cast<std::size_t>(len));
    f->lcurx = static_cast<PP16>(f->lcurx + len);
    if (f->lcurx + f->lhoff < width) {
      rowp[f->lcurx + f->lhoff] = ' ';
      ++f->lcurx;
    }
    t += len;
  }
  // The whole field is redrawn from a copy so that f keeps its own mode; 18 tells the caller the
  // key was handled here.
  ifcb whole = *f;
  whole.lmode = SHOW_NOSAVE;
  pa_ifield_show(rh, &whole);
  return 18;
}
