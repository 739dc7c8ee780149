// Payment card numbers.
//
// ccard holds up to 16 digits, left-aligned, blank-filled, then two NULs
// (a cfx<18,16>). Card types are stored as two bytes: the type's key letter
// from the codes "123456" (type 7 has the codes' terminator, NUL) and the
// type number.
#pragma once

#include <ostream>

#include "base/fixed_text.h"
#include "base/panel_records.h"

enum card_type_number {
  CARD_MASTER = 1,
  CARD_VISA = 2,
  CARD_AMEX = 3,
  CARD_DINERS = 4,
  CARD_JCB = 5,
  CARD_DISCOVER = 6,
  CARD_UNKNOWN = 7,
};

// The codes whose letters select a card type.
inline constexpr const char card_type_codes[] = "123456";

struct card_type {
  char letter;
  char number;
};
static_assert(sizeof(card_type) == 2);

card_type make_card_type(int number);
// "Master Card", "Visa", "Amex", "Diner's/CrtBlnc", "JCB Card", "Discover",
// "Unknown Card".
const char* card_type_name(int number);

// The Luhn check digit test over the decimal digits of text (ISO/IEC 7812-1).
// A text without digits passes.
bool luhn_check(const char* text);

class ccard : public cfx<18, 16> {
 public:
  // The display form: 19 characters and a NUL.
  static constexpr int display_len = 19;

  ccard() { blank(); }
  int digit_count() const;
  static int type_of(const char* text, int len);
  static int type_of(const char* text);
  int type_of() const { return type_of(buf_, 16); }
  int tostr(char* buf) const;
  void to(panfcb* f) const;
  void to(ifcb* f) const;
  int from(const char* text);
  int from(const panfcb* f);
  int from(const ifcb* f);
  // 0 when text is acceptable for a card of the given type (7 = any known
  // type), else 1 after writing the reason to out (and showing it when show
  // is nonzero).
  static int validate(ccard& card, const char* text, int type, int optional, int show,
                      std::ostream& out);
  static int validate(ccard& card, const panfcb* f, int type, int optional, int show,
                      std::ostream& out);
  static int validate(ccard& card, const ifcb* f, int type, int optional, int show,
                      std::ostream& out);
};

std::ostream& operator<<(std::ostream& os, const ccard& v);
