// Card protection's two hooks into the field editor: the swipe capture in
// front of the keystroke test, and the masking after the field's validator.
#include <cstring>

#include "forms/fields/card_protect.h"
#include "forms/fields/field_types.h"
#include "forms/startup.h"
#include "forms/terminal/keyboard.h"

namespace {

constexpr int card_field_bit = 0x20;
constexpr int swipe_max = 199;

bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }

// Collects the keystrokes of a swipe that began with a start sentinel at the
// start of the field. 0: the swipe decoded (the sentinel is stored as typed
// and an accept is left pending); 1: refused.
int capture_swipe(RHPS* rhp, ifcb* ifp) {
  pa_card_wipe(rhp);
  pa_cardarea* card = pa_card_area(rhp);
  PP16 key = pa_char_key(static_cast<unsigned char>(ifp->lkey));
  int n = 0;
  for (;;) {
    unsigned c = pa_key_char(key);
    bool refused = n >= swipe_max || (key & 0xFF) != 0 || c < 0x20 || c > 0x7E ||
                   (n >= 3 && n <= 9 && !is_digit(c) && c != ' ');
    if (refused) {
      pa_card_wipe(rhp);
      return 1;
    }
    card->capture[n++] = static_cast<char>(c);
    // A swipe is typed by its reader; a paste's line break ends none (it is
    // refused with the rest of the capture).
    bool pasted = false;
    key = pa_read_text_key(rhp, pasted);
    if (!pasted && (key == KEY_NONE || key == KEY_ACCEPT)) {
      if (!pa_card_finish_swipe(rhp, n)) return 1;
      ifp->lpend = 1;
      return 0;
    }
  }
}

}  // namespace

PP16 pa_ifield_typed_key(RHPS* rhp, const ifcb* ifp, int x, PP16 key) {
  int k = ifp->ltype;
  if (rhp->sflags & SF_TYPE_MOD16) k &= 0x0F;
  return (ifp->lflags & FLD_UPPER) || (k == PA_TYPE_YESNO && x == 0) ? pa_letter_upper(rhp, key) : key;
}

int pa_ifield_key(RHPS* rhp, ifcb* ifp) {
  int k = ifp->ltype;
  if (rhp->sflags & SF_TYPE_MOD16) k &= 0x0F;
  if (const PP16 typed = pa_ifield_typed_key(rhp, ifp, ifp->lcurx, ifp->lkey); typed != ifp->lkey) {
    ifp->lkey = typed;
    ifp->lchar = typed;
  }
  if (k & card_field_bit) {
    pa_card_area(rhp)->swiped = 0;
    k &= ~card_field_bit;
    if (ifp->lcurx == 0 && ifp->lhoff == 0) {
      if (ifp->lkey == '%' || ifp->lkey == ';') return capture_swipe(rhp, ifp);
      if (ifp->ldata && ifp->lkey != static_cast<unsigned char>(ifp->ldata[0])) pa_card_wipe(rhp);
    }
  }
  if (ifp->lkey == 0) return 1;
  return pa_keychk_for(rhp, k)(rhp, ifp);
}

int mask_cards_after_check(RHPS* rhp, ifcb* ifp) {
  int valid = ifp->lvalid;
  if (rhp->sflags & SF_TYPE_MOD16) valid &= 0x0F;
  int result = pa_valid_for(rhp, valid)(rhp, ifp);
  if (result > 1) return result;
  if (ifp->ldw == 20 || ifp->ldw < 13 || (ifp->ltype & card_field_bit) || !ifp->ldata) return result;
  int length = (ifp->lflags & FLD_FULL_WIDTH) ? ifp->ldw : ifp->ldw - 1;
  int masked = 0;
  for (int row = 0; row < ifp->ldh; ++row) masked |= mask_cards_in_text(ifp->ldata + row * ifp->ldw, length);
  return masked ? 1 : result;
}
