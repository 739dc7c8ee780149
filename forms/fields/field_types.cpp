/*
 * Builds the per-screen routine tables that pick a field's keystroke test, cursor-key filter,
 * validator and exit routine by type number, along with the character sets those tests read.
 * pa_init_validators must run before any lookup: it first points every slot at pa_refuse_all and
 * then installs the engine's own handlers. The lookups clamp bad type numbers to entry 0. The
 * keystroke tests read the key from lkey and may rewrite lkey and lchar, while the filters read
 * lexit. Field clearing at the end fills the data area with fill characters or with edit-mask
 * literals.
 */
#include "forms/fields/field_types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "base/check.h"
#include "base/hooks.h"
#include "forms/fields/date_fields.h"
#include "forms/fields/display.h"
#include "forms/fields/field_handlers.h"
#include "forms/fields/field_text.h"
#include "forms/fields/numeric.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

namespace {

// Byte sizes of the alphaset and numset buffers that pa_init_validators allocates.
constexpr int ALPHASET_SIZE = 80;
constexpr int NUMSET_SIZE = 28;
// Work buffer of the yes/no test's value list.
constexpr int YESNO_BUF = 450;
// The value list a yes/no field uses when it has none of its own.
constexpr const char YESNO_DEFAULT[] = ".Yes.No.";

// Only the low byte of lexit and lkey holds the key code or character.
int key_code(const ifcb* ifp) { return ifp->lexit & 0xFF; }
int key_char(const ifcb* ifp) { return ifp->lkey & 0xFF; }

bool numeric(const ifcb* ifp) { return ifp->lflags & (FLD_NUMERIC | FLD_NUMERIC_PUNCT); }

// A character of the set (never the set's terminator).
bool in_set(const char* set, int c) { return c != 0 && set != nullptr && std::strchr(set, c) != nullptr; }

// The numeric character test shared by types 0, 1, 9 and 10.
int numeric_char(RHPS* rhp, ifcb* ifp, int c) {
  const char* numset = rhp->numset;
  const bool d = ifp->lflags & FLD_NUMERIC;
  const bool p = ifp->lflags & FLD_NUMERIC_PUNCT;
  // With both numeric flags, the punctuation stored after numset's NUL is also accepted.
  if (d && p) return in_set(numset, c) || in_set(numset + std::strlen(numset) + 1, c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
  // An exponent letter is taken only when the field's number attributes allow exponents.
  if (d && (c == 'E' || c == 'e')) {
    int w, dec, options = 0;
    pa_num_attrs(rhp, ifp, &w, &dec, &options);
    return (options & NUMOPT_EXP) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
  }
  return in_set(numset, c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
}

int printable(RHPS* rhp, int c) { return pa_char_allowed(rhp, c); }

const char* xattr(const ifcb* ifp, int bit) {
  if (ifp->lxa == nullptr || !(ifp->lxa->xbits & (1 << bit))) return nullptr;
  return ifp->lxa->xattr[bit];
}

int table_index(RHPS* rhp, int n, int max) {
  // SF_TYPE_MOD16 keeps the low four bits, so 18 becomes 2. A number below 0 or above max selects
  // entry 0.
  if (rhp->sflags & SF_TYPE_MOD16) n &= 0x0F;
  return (n < 0 || n > max) ? 0 : n;
}

}  // namespace

// The default for every table slot, returning 1 for any field.
int pa_refuse_all(RHPS*, ifcb*) { return 1; }

int pa_init_validators(RHPS* rhp) {
  auto table = [](int n) { return static_cast<pa_fieldfn*>(std::calloc(n, sizeof(pa_fieldfn))); };
  rhp->keychk = table(PA_TABLE_ENTRIES);
  rhp->keyfilt = table(PA_TABLE_ENTRIES);
  rhp->validtab = table(PA_TABLE_ENTRIES);
  rhp->exittab = table(1);
  rhp->editops = table(PA_EDITOPS);
  rhp->alphaset = static_cast<char*>(std::calloc(ALPHASET_SIZE, 1));
  rhp->numset = static_cast<char*>(std::calloc(NUMSET_SIZE, 1));
  auto* fmt1 = static_cast<pa_numfmt*>(std::calloc(1, sizeof(pa_numfmt)));
  auto* fmt2 = static_cast<pa_numfmt*>(std::calloc(1, sizeof(pa_numfmt)));
  rhp->numfmt = fmt1;
  rhp->numfmt2 = fmt2;
  // free accepts null, so a partial allocation is released whole before -1 is returned.
  if (!rhp->keychk || !rhp->keyfilt || !rhp->validtab || !rhp->exittab || !rhp->editops ||
      !rhp->alphaset || !rhp->numset || !fmt1 || !fmt2) {
    pa_free_validators(rhp);
    return -1;
  }
  rhp->keychkmax = rhp->keyfiltmax = rhp->validmax = PA_TABLE_ENTRIES - 1;
  rhp->exitmax = 0;
  rhp->editopsn = PA_EDITOPS - 1;
  // Every slot gets pa_refuse_all first, so an entry not installed below still holds a callable
  // routine.
  for (int i = 0; i < PA_TABLE_ENTRIES; ++i)
    rhp->keychk[i] = rhp->keyfilt[i] = rhp->validtab[i] = &pa_refuse_all;
  rhp->exittab[0] = &pa_refuse_all;

  static constexpr pa_fieldfn keychk[] = {
      &pa_keychk_default, &pa_keychk_charset, &pa_keychk_password, &RHPacv03,
      &pa_keychk_digit,   &pa_keychk_yesno,   &pa_keychk_point,    &pa_keychk_wrap,
      &pa_keychk_enum,    &pa_keychk_default, &pa_keychk_default};
  static constexpr pa_fieldfn keyfilt[] = {
      &pa_keyfilt_default, &pa_keyfilt_default, &pa_keyfilt_default, &pa_keyfilt_classmask,
      &pa_keyfilt_default, &pa_keyfilt_yesno,   &pa_keyfilt_default, &pa_keyfilt_wrap,
      &pa_keyfilt_enum,    &pa_keyfilt_date,    &pa_keyfilt_date};
  // Entry i of both tables serves field type i, so the lists must stay the same length.
  static_assert(std::size(keychk) == std::size(keyfilt));
  for (std::size_t i = 0; i < std::size(keychk); ++i) {
    rhp->keychk[i] = keychk[i];
    rhp->keyfilt[i] = keyfilt[i];
  }
  rhp->validtab[0] = &pa_valid_default;
  rhp->validtab[2] = &pa_valid_list;
  // Validators 10 to 16 all check dates.
  for (int i = 10; i <= 16; ++i) rhp->validtab[i] = &pa_valid_date;
  rhp->exittab[0] = &pa_exit_mouse;

  std::strcpy(rhp->alphaset, PA_ALPHASET);
  *fmt1 = PA_NUMFMT_DEFAULT;
  *fmt2 = PA_NUMFMT_DEFAULT;
  // numset, then after its NUL the punctuation: separator, point, currency, "()".
  char* p = rhp->numset;
  // The second set follows the first set's NUL. Its parts are run together, and the final strcpy
  // writes its terminator.
  std::strcpy(p, PA_NUMSET);
  p += std::strlen(PA_NUMSET) + 1;
  const char* const parts[] = {fmt1->thousands, fmt1->point, fmt1->currency, "()"};
  for (const char* part : parts) {
    std::strcpy(p, part);
    p += std::strlen(part);
  }
  return 0;
}

void pa_free_validators(RHPS* rhp) {
  std::free(rhp->keychk);
  std::free(rhp->keyfilt);
  std::free(rhp->validtab);
  std::free(rhp->exittab);
  std::free(rhp->editops);
  std::free(rhp->alphaset);
  std::free(rhp->numset);
  std::free(rhp->numfmt);
  std::free(rhp->numfmt2);
  rhp->keychk = rhp->keyfilt = rhp->validtab = rhp->exittab = rhp->editops = nullptr;
  rhp->alphaset = rhp->numset = nullptr;
  rhp->numfmt = rhp->numfmt2 = nullptr;
}

pa_fieldfn pa_keychk_for(RHPS* rhp, int type) {
  // The card bit is dropped only for keystroke tests; filters and validators index by the full
  // number.
  return rhp->keychk[table_index(rhp, type & ~PA_FIELD_TYPE_CARD, rhp->keychkmax)];
}
pa_fieldfn pa_keyfilt_for(RHPS* rhp, int type) {
  return rhp->keyfilt[table_index(rhp, type, rhp->keyfiltmax)];
}
pa_fieldfn pa_valid_for(RHPS* rhp, int valid) {
  return rhp->validtab[table_index(rhp, valid, rhp->validmax)];
}

// --- keystroke tests --------------------------------------------------------

int pa_keychk_default(RHPS* rhp, ifcb* ifp) {
  const int c = key_char(ifp);
  if (numeric(ifp)) return numeric_char(rhp, ifp, c);
  return printable(rhp, c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
}

int pa_keychk_charset(RHPS* rhp, ifcb* ifp) {
  const int c = key_char(ifp);
  if ((ifp->lflags & FLD_NUMERIC) && (ifp->lflags & FLD_NUMERIC_PUNCT)) return numeric_char(rhp, ifp, c);
  // A single numeric flag uses numset. Otherwise the field's own character set is used, and
  // alphaset stands in when it has none.
  const char* set = numeric(ifp) ? rhp->numset : xattr(ifp, XA_CHARSET);
  if (set == nullptr) set = rhp->alphaset;
  return in_set(set, c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
}

int pa_keychk_password(RHPS* rhp, ifcb* ifp) {
  const int c = key_char(ifp);
  if (!printable(rhp, c)) return PA_KEY_REFUSE;
  // Only the echo becomes '*'; lkey keeps the real character, and the fill character echoes as
  // itself.
  if (c != ifp->lfill) ifp->lchar = '*';
  return PA_KEY_ACCEPT;
}

int RHPacv03(RHPS* rhp, ifcb* ifp) {
  // The field must carry extension bit 3, its class mask.
  TNZ_ASSERT_MSG((ifp->lxa != 0) && (ifp->lxa->xbits & (1 << 3)),
                 "(f->lxa != 0) && (f->lxa->xbits & (1 << 3) )");
  const char* mask = ifp->lxa->xattr[XA_CLASSMASK];
  const int pos = ifp->lcurx + ifp->lhoff;
  // One mask character per data column, counted from the start of the data. A column past the mask
  // refuses every key.
  if (mask == nullptr || pos >= static_cast<int>(std::strlen(mask))) return PA_KEY_REFUSE;
  const int c = key_char(ifp);
  switch (mask[pos]) {
    case '9':
      return in_set("0123456789", c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
    case 'A':
      return in_set("ABCDEFGHIJKLMNOPQRSTUVWXYZ", c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
    case 'a':
      return in_set("abcdefghijklmnopqrstuvwxyz", c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
    case 'X':
      return printable(rhp, c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
    default:
      return PA_KEY_REFUSE;
  }
}

// Also takes a blank.
int pa_keychk_digit(RHPS*, ifcb* ifp) {
  return in_set(" 0123456789", key_char(ifp)) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
}

namespace {
// The values of a yes/no field: its value list, else ".Yes.No.", split in
// the caller's buffer of YESNO_BUF bytes. -1 when it cannot be split.
int yesno_values(const ifcb* ifp, char* buf, PANXASS& xas) {
  const char* list = xattr(ifp, XA_VALUES);
  xas = PANXASS{};
  xas.text = list ? list : YESNO_DEFAULT;
  xas.buf = buf;
  xas.bufsize = YESNO_BUF;
  return pa_parse_xa(xas);
}
}  // namespace

int pa_keychk_yesno(RHPS* rhp, ifcb* ifp) {
  // A value is chosen only from the first column.
  if (ifp->lcurx != 0) return PA_KEY_REFUSE;
  char buf[YESNO_BUF];
  PANXASS xas;
  const int n = yesno_values(ifp, buf, xas);
  const int c = key_char(ifp);
  for (int i = 0; i < n; ++i) {
    // A key that matches the first character of a value writes that whole value into the row.
    if (static_cast<unsigned char>(xas.values[i][0]) != c || c == 0) continue;
    pa_ifield_put_text(ifp, xas.values[i]);
    ifp->lmode |= SHOW_KEEP_ATT;
    ifp->lcurx = 0;
    pa_ifield_paint(rhp, ifp);
    ifp->lcurx = 0;
    // The key becomes whatever byte now sits under the cursor.
    ifp->lkey = ifp->lchar = static_cast<unsigned char>(*pa_ifield_cell(ifp));
    return PA_KEY_CONSUMED | PA_KEY_REPAINT;
  }
  return PA_KEY_REFUSE;
}

int pa_keychk_point(RHPS* rhp, ifcb* ifp) {
  if (key_char(ifp) == '<') ifp->lkey = ifp->lchar = ',';
  if (key_char(ifp) == '>') ifp->lkey = ifp->lchar = '.';
  return printable(rhp, key_char(ifp)) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
}

int pa_keychk_wrap(RHPS* rhp, ifcb* ifp) {
  const int c = key_char(ifp);
  if (!printable(rhp, c)) return PA_KEY_REFUSE;
  // Wrapping applies only at the start of a row below the first row of a multi-row field;
  // elsewhere any printable key passes.
  if (ifp->ldh <= 1 || ifp->lcurx + ifp->lhoff != 0 || ifp->lcury + ifp->lvoff == 0) return PA_KEY_ACCEPT;
  if (c == ' ') {
    if (ifp->lwrap) {
      ifp->lwrap = 0;
      return PA_KEY_ACCEPT;
    }
    // The first blank at a row start is swallowed: it is the line break.
    ifp->lwrap = 1;
    return PA_KEY_CONSUMED;
  }
  if (ifp->lwrap) {
    ifp->lwrap = 0;
    return PA_KEY_ACCEPT;
  }
  const char fill = static_cast<char>(ifp->lfill);
  PP8* row = pa_ifield_row(ifp);
  PP8* prev = row - ifp->ldw;
  int last = (ifp->lflags & FLD_FULL_WIDTH) ? ifp->ldw - 1 : ifp->ldw - 2;
  // Nothing moves when the row above ends in a blank or fill.
  if (last < 0 || prev[last] == ' ' || prev[last] == fill) return PA_KEY_ACCEPT;
  int count = 0;
  while (count < ifp->lsl && last - count >= 0 && prev[last - count] != ' ') ++count;
  // A word as long as the window, or longer, stays where it is.
  if (count > ifp->lsl - 1) return PA_KEY_ACCEPT;
  // The word goes down only into room: over text the row already holds it
  // would overwrite that text.
  for (int i = 0; i < count; ++i)
    if (row[i] != ' ' && row[i] != fill) return PA_KEY_ACCEPT;
  // Example: usable width 10 and row above "hello worl" give last 9, count 4, first 6. prev[5]
  // becomes fill, "worl" starts this row and the cursor goes to column 4.
  const int first = last - count + 1;
  if (first > 0) prev[first - 1] = fill;
  std::memcpy(row, prev + first, count);
  std::memset(prev + first, fill, count);
  // The row above is repainted only when it lies in the window. At lcury 0 it has scrolled out, so
  // only this row is redrawn.
  if (ifp->lcury > 0) {
    --ifp->lcury;
    ifp->lmode |= SHOW_KEEP_ATT;
    pa_ifield_paint(rhp, ifp);
    ++ifp->lcury;
  } else {
    pa_ifield_paint(rhp, ifp);
  }
  ifp->lcurx = static_cast<PP16>(count);
  // Returns a repaint without consuming, so the key itself is not swallowed.
  return PA_KEY_REPAINT;
}

int pa_keychk_enum(RHPS* rhp, ifcb* ifp) {
  const int c = key_char(ifp);
  // Past the first column the field takes text like any printable field.
  if (ifp->lcurx != 0) return printable(rhp, c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
  char* list = const_cast<char*>(xattr(ifp, XA_VALUES));
  if (list == nullptr || list[0] == '\0') return PA_KEY_REFUSE;
  PANXASS xas{};
  xas.text = list;
  const int n = pa_parse_xa(xas);
  struct buf_free {
    char* p;
    ~buf_free() { std::free(p); }
  } owner{xas.buf};
  if (n < 2) return PA_KEY_REFUSE;
  const int last = n - 1;
  // values[0] is the marker: its first character 'A' + k - 1 names value k. Example: marker 'C' in
  // a list of 4 entries gives value 3, ' ' then wraps to 1 and '-' goes back to 2.
  int current = xas.values[0][0] - 'A' + 1;
  if (current < 1 || current > last) current = 1;
  int next;
  if (c == ' ' || c == '+')
    next = current == last ? 1 : current + 1;
  else if (c == '-')
    next = current == 1 ? last : current - 1;
  else if (xas.values[current][0] == '\0')
    return printable(rhp, c) ? PA_KEY_ACCEPT : PA_KEY_REFUSE;
  else
    return PA_KEY_REFUSE;
  // The choice lives in the list's own marker, the text's second character.
  list[1] = static_cast<char>('A' + next - 1);
  const PP16 fill = ifp->lflags & FLD_RIGHTJUST;
  // Right-justification is lifted while the value is written, so values always start at the left
  // followed by fill.
  ifp->lflags &= ~FLD_RIGHTJUST;
  pa_ifield_put_text(ifp, xas.values[next]);
  ifp->lflags |= fill;
  pa_ifield_paint(rhp, ifp);
  return PA_KEY_CONSUMED | PA_KEY_REPAINT;
}

// --- cursor-key filters -------------------------------------------------------

namespace {

// The keys a filter refuses (PA_KEY_REFUSE); any other passes (PA_KEY_ACCEPT).
using filter_keys = pa_key_entry<int>;

int filter(const auto& refused, int code) {
  // A key not in the list passes.
  return pa_key_handler(refused, static_cast<PP16>(code), PA_KEY_ACCEPT);
}

// A class mask fixes every position: nothing moves the text.
constexpr filter_keys kClassMaskRefused[] = {
    {KEY_INSERT, PA_KEY_REFUSE},
    {KEY_DELETE, PA_KEY_REFUSE},
};
// A yes/no field holds one of its values whole.
constexpr filter_keys kYesNoRefused[] = {
    {KEY_BACKSPACE, PA_KEY_REFUSE}, {KEY_END, PA_KEY_REFUSE},        {KEY_DELETE, PA_KEY_REFUSE},
    {KEY_PGDN, PA_KEY_REFUSE},      {KEY_PGUP, PA_KEY_REFUSE},       {KEY_SHIFT_PGDN, PA_KEY_REFUSE},
    {KEY_SHIFT_PGUP, PA_KEY_REFUSE},
};
// An enumeration field holds one of its values whole.
constexpr filter_keys kEnumRefused[] = {
    {KEY_LEFT, PA_KEY_REFUSE},   {KEY_RIGHT, PA_KEY_REFUSE}, {KEY_INSERT, PA_KEY_REFUSE},
    {KEY_DELETE, PA_KEY_REFUSE}, {KEY_PGDN, PA_KEY_REFUSE},  {KEY_PGUP, PA_KEY_REFUSE},
};
// Each key appears at most once in a list, so a lookup has only one answer.
static_assert(pa_keys_distinct(kClassMaskRefused) && pa_keys_distinct(kYesNoRefused) &&
              pa_keys_distinct(kEnumRefused));

}  // namespace

int pa_keyfilt_classmask(RHPS*, ifcb* ifp) { return filter(kClassMaskRefused, key_code(ifp)); }

int pa_keyfilt_yesno(RHPS* rhp, ifcb* ifp) {
  const int k = key_code(ifp);
  // No key and Escape always pass, so the clerk can leave the field.
  if (k == KEY_NONE || k == KEY_ESCAPE) return PA_KEY_ACCEPT;
  // On a created screen F4 passes, and F12 passes unless SF_FKEYS_END is set.
  if ((rhp->sflags & SF_CREATED) && (k == KEY_F4 || (k == KEY_F12 && !(rhp->sflags & SF_FKEYS_END))))
    return PA_KEY_ACCEPT;
  const char fill = static_cast<char>(ifp->lfill);
  // An empty field (first byte is fill) can be left only with a blank fill, and from the first
  // column only when some value starts with a blank.
  if (ifp->ldata[0] == fill) {
    if (fill != ' ') return PA_KEY_REFUSE;
    if (ifp->lcurx == 0) {
      char buf[YESNO_BUF];
      PANXASS xas;
      const int n = yesno_values(ifp, buf, xas);
      bool found = false;
      for (int i = 0; i < n && !found; ++i) found = xas.values[i][0] == fill;
      if (!found) return PA_KEY_REFUSE;
    }
  }
  return filter(kYesNoRefused, k);
}

int pa_keyfilt_wrap(RHPS*, ifcb* ifp) {
  // Any cursor key ends a pending wrap. The filter never refuses.
  if (key_code(ifp) != 0) ifp->lwrap = 0;
  return 0;
}

int pa_keyfilt_enum(RHPS*, ifcb* ifp) { return filter(kEnumRefused, key_code(ifp)); }

// --- clearing ---------------------------------------------------------------

void pa_ifield_end_rows(ifcb* ifp) {
  // Terminators are written only when rows carry a spare last byte beyond the window. Example: ldw
  // 21 and ldh 3 get NULs at bytes 20, 41 and 62.
  if ((ifp->lflags & FLD_FULL_WIDTH) || ifp->lsl >= ifp->ldw || ifp->ldw == 0) return;
  for (int r = 0; r < ifp->ldh; ++r) ifp->ldata[r * ifp->ldw + ifp->ldw - 1] = '\0';
}

void pa_ifield_fill(ifcb* ifp) {
  // The whole area, every row, not only the current one.
  std::memset(ifp->ldata, static_cast<char>(ifp->lfill), static_cast<std::size_t>(ifp->ldw) * ifp->ldh);
  pa_ifield_end_rows(ifp);
}

int pa_ifield_clear(RHPS*, ifcb* ifp) {
  if (ifp->ldata == nullptr) return 0;
  if (!pa_is_entry_pos(ifp, -1)) {
    pa_ifield_fill(ifp);
    return 0;
  }
  const char* mask = ifp->lxa->xattr[XA_EDITMASK];
  const int n = std::min<int>(static_cast<int>(std::strlen(mask)), ifp->ldw);
  for (int r = 0; r < ifp->ldh; ++r) {
    PP8* row = ifp->ldata + r * ifp->ldw;
    // Each '^' becomes fill and every other mask character is copied as a literal, in every row.
    for (int p = 0; p < n; ++p) row[p] = mask[p] == '^' ? static_cast<char>(ifp->lfill) : mask[p];
  }
  pa_ifield_end_rows(ifp);
  return 0;
}

int pa_field_clear(RHPS* rhp, panfcb* f, int mode) {
  ifcb b{};
  pa_ifcb_from_panfcb(rhp, &b, f);
  b.lmode = static_cast<PP16>(mode);
  const int r = pa_ifield_clear(rhp, &b);
  // The data is cleared in place through ldata. Group, status and cursor are copied back only for
  // numeric fields.
  if (numeric(&b)) pa_panfcb_from_ifcb(f, &b);
  return r;
}
