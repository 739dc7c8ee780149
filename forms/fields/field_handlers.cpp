#include "forms/fields/field_handlers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/hooks.h"
#include "base/panel_records.h"
#include "forms/fields/field_text.h"
#include "forms/fields/numeric.h"
#include "forms/terminal/keyboard.h"
#include "forms/terminal/vscreen.h"

namespace {

// A number the field cannot take holds the clerk in the field: the message
// line says so and what the field takes (the leave check sounds the bell).
// The check's results do not tell a stray character from a number too wide
// for the field, so only the limits get words of their own. The line has
// 80 columns.
void tell_number_refused(const ifcb* f, int result) {
  if (result != NUM_RANGE) {
    pa_tell_refused(f, " Not a number the field takes.");
    return;
  }
  const std::string takes = pa_field_takes(f);
  const std::string text = "Out of range." + (takes.empty() ? "" : " " + takes);
  message_box("", text.c_str(), 0);
}

}  // namespace

int pa_valid_default(RHPS* rhp, ifcb* ifp) {
  if (pa_is_entry_pos(ifp, -1)) return PA_VALID_ACCEPT;
  if (ifp->lflags & (FLD_NUMERIC | FLD_NUMERIC_PUNCT)) {
    auto check = reinterpret_cast<pa_numcheck_hook>(rhp->hooks[PA_HOOK_NUMCHECK]);
    if (check == nullptr) return PA_VALID_REFUSE;
    if (const int result = check(rhp, ifp, 0); result != NUM_OK) {
      tell_number_refused(ifp, result);
      return PA_VALID_REFUSE;
    }
    return PA_VALID_REPAINT;
  }
  const PP8* row = pa_ifield_row(ifp);
  const int n = pa_ifield_usable(ifp);
  const char fill = static_cast<char>(ifp->lfill);
  int lastblank = -1;
  int lastchar = -1;
  for (int i = 0; i < n; ++i) {
    if (row[i] == ' ')
      lastblank = i;
    else if (row[i] != fill)
      lastchar = i;
  }
  const bool rightjust = (ifp->lflags & FLD_RIGHTJUST) && lastchar >= 0 && lastchar != n - 1;
  const bool stray_blank = fill != ' ' && lastblank > lastchar;
  if (!rightjust && !stray_blank) return PA_VALID_ACCEPT;
  std::string text(row, row + lastchar + 1);
  pa_ifield_put_text(ifp, text.c_str());
  return PA_VALID_REPAINT;
}

int pa_valid_list(RHPS*, ifcb* ifp) {
  if (ifp->lxa == nullptr || !(ifp->lxa->xbits & (1 << XA_VALUES)) ||
      ifp->lxa->xattr[XA_VALUES] == nullptr)
    return PA_VALID_REFUSE;
  PANXASS xas{};
  xas.text = ifp->lxa->xattr[XA_VALUES];
  const int count = pa_parse_xa(xas);
  int result = PA_VALID_REFUSE;
  const PP8* row = pa_ifield_row(ifp);
  // Never compare past the row, whatever the window's width says.
  const int width = std::min<int>(ifp->lsl, pa_ifield_usable(ifp));
  for (int i = 0; i < count && result != PA_VALID_ACCEPT; ++i) {
    const char* v = xas.values[i];
    const int len = static_cast<int>(std::strlen(v));
    if (len > width) continue;
    bool same = std::memcmp(row, v, len) == 0;
    for (int p = len; same && p < width; ++p) same = row[p] == static_cast<char>(ifp->lfill);
    if (same) result = PA_VALID_ACCEPT;
  }
  std::free(xas.buf);
  return result;
}

int pa_keyfilt_default(RHPS*, ifcb* ifp) {
  const int code = ifp->lexit & 0xFF;
  const bool pages = code == KEY_PGDN || code == KEY_PGUP;
  // Under an edit mask the text cannot shift past its literals.
  if (pa_is_entry_pos(ifp, -1) && (code == KEY_INSERT || code == KEY_DELETE || pages)) return 1;
  if ((ifp->lflags & (FLD_NUMERIC | FLD_NUMERIC_PUNCT)) && ifp->ldh > 1 && pages && ifp->lxa &&
      (ifp->lxa->xbits & (1 << XA_KEYVALUES))) {
    const char* t = ifp->lxa->xattr[XA_KEYVALUES];
    if (t != nullptr && t[0] != '\0' && t[0] != t[1]) return 1;
  }
  return 0;
}

int pa_exit_mouse(RHPS* rhp, ifcb* ifp) {
  if (ifp->lexit != KEY_MOUSE_PICK || rhp->keysrc == nullptr) return 0;
  return pa_field_at(rhp, static_cast<int>(rhp->keysrc->mousecol),
                     static_cast<int>(rhp->keysrc->mouserow));
}
