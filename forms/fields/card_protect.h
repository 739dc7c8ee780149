// Card-number protection: swipe capture on card fields, the masked display
// of card-number fields, and masking of card numbers typed into free text.
//
// Card area of the screen state (RHPS::cardbuf, 548 bytes):
//   offset size  contents
//   0      200   raw capture: the swipe's characters, NUL-terminated (<= 199)
//   200    160   track 1 data after its start sentinel, NUL-filled
//   360    80    track 2 data, likewise
//   440    4     track 1 length (characters between the sentinels)
//   444    4     track 2 length
//   448    26    card number, groups of four digits, NUL-terminated
//   474    62    cardholder name, reformatted, NUL-terminated
//   536    4     card type (0 none, 1 Master Card ... 6 Discover)
//   540    2     expiry year (two digits)
//   542    2     expiry month
//   544    2     swipe done: 1 after a swipe gave a known card type
//   546    2     not used
// The raw capture and the track copies are wiped as soon as a swipe has been
// decoded (or refused); pa_card_wipe clears the whole area at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "forms/state.h"

// Validator number of card-number fields: they always show their masked
// form; the editor clears them on their first key and treats them as
// validator 0 once edited.
inline constexpr int CARD_VALIDATOR = 8;

struct pa_cardarea {
  char capture[200];
  char track1[160];
  char track2[80];
  std::int32_t track1len;
  std::int32_t track2len;
  char number[26];
  char name[62];
  std::int32_t type;
  std::int16_t expyear;
  std::int16_t expmonth;
  std::int16_t swiped;
  std::int16_t unused;
};
static_assert(sizeof(pa_cardarea) == PA_CARDBUF, "the card area fills cardbuf exactly");
static_assert(offsetof(pa_cardarea, track1len) == 440 && offsetof(pa_cardarea, number) == 448 &&
                  offsetof(pa_cardarea, type) == 536 && offsetof(pa_cardarea, swiped) == 544,
              "card area offsets");

// The card area of a state.
pa_cardarea* pa_card_area(RHPS* rhp);
// Clears the whole card area (a new swipe, a new first key, shutdown).
void pa_card_wipe(RHPS* rhp);

// The editor's per-keystroke routine for a character key: the key as the
// field takes it (pa_ifield_typed_key at the cursor), swipe capture on card
// fields, then the field type's keystroke test. 0 store, 1 refuse,
// 2 consumed, plus 16 repaint first.
int pa_ifield_key(RHPS* rhp, ifcb* ifp);
// A character key typed at window column x of the field, as the field takes
// it: a letter becomes its capital (pa_letter_upper) in a field flagged
// FLD_UPPER and in a yes/no field's first column; any other key is kept.
PP16 pa_ifield_typed_key(RHPS* rhp, const ifcb* ifp, int x, PP16 key);
// The editor's field check: the field's validator, then the masking of card
// numbers in free-text fields. A validator result.
int mask_cards_after_check(RHPS* rhp, ifcb* ifp);

// Decodes the n characters of a finished swipe held in the card area's
// capture into the card area; 1 on success (a known card type), 0 when the
// swipe does not decode. The capture and track copies are wiped either way.
int pa_card_finish_swipe(RHPS* rhp, int n);
// Card type of a number (digits counted over the whole text, blanks
// ignored): 13 digits from 4 Visa; 14 from 36 Diners; 15 from 34/37 Amex;
// 16 from 4 Visa, 5 Master Card, 6 Discover, 3528-3589 JCB; else 0.
int card_type_from_number(const char* text);
// Reformats a track 1 name (SURNAME/FIRST NAMES.TITLE) into out (size bytes).
void card_reformat_name(const char* name, char* out, int size);

// The display form of one card-field row: blank-padded to size - 1, all but
// the last four digits 'X', the first four characters the brand.
void card_display_mask(char* buf, int size, const char* text);
// Masks every card number in text[0..length); 1 when one was masked.
int mask_cards_in_text(char* text, int length);
// At a digit: masks the card number starting there, if any; returns the
// number of characters to advance.
int scanforcard(char* text, int length, int* masked);
// The Luhn check over the digits at the given positions; 1 when it passes.
int luhn_ok(char* const* digits, int count);
