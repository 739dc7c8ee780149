/*
 * Card number helpers: type codes and names, the Luhn test, and ccard's digit count, type
 * detection, grouped display and parsing. validate ties these together in order: a Luhn test on
 * the raw text, then from() to load the digits, then type_of() on the loaded buffer. Both to()
 * overloads and operator<< go through tostr, which reads the blank-filled digits that from()
 * leaves left-aligned.
 */
#include "base/card.h"

#include <cctype>
#include <cstring>
#include <string>

#include "base/check.h"
#include "base/hooks.h"
#include "base/key_letters.h"
#include "base/panel_convert.h"
#include "base/text_utils.h"

namespace {
constexpr const char* card_names[] = {"Master Card", "Visa",     "Amex",        "Diner's/CrtBlnc",
                                      "JCB Card",    "Discover", "Unknown Card"};
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

card_type make_card_type(int number) {
  card_type t{};
  // Type 7 takes the codes' terminator as its letter.
  if (number == CARD_UNKNOWN) {
    t.letter = card_type_codes[6];
  } else {
    key_settoval(card_type_codes, number, t.letter);
  }
  t.number = static_cast<char>(number);
  return t;
}

const char* card_type_name(int number) {
  // Any number outside 1 to 7 gets "Unknown Card".
  return number >= 1 && number <= 7 ? card_names[number - 1] : card_names[6];
}

bool luhn_check(const char* text) {
  std::string digits;
  for (const char* p = text; *p; ++p) {
    if (is_digit(*p)) digits += *p;
  }
  int sum = 0;
  bool twice = false;  // the last digit is never doubled
  // Walking from the right doubles every second digit; for "18", 8 stays and 1 becomes 2, sum 10,
  // so it passes.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (twice) {
      d *= 2;
      // A doubled digit above 9 adds its two digits, for example 7 doubles to 14 and adds 5.
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

int ccard::digit_count() const {
  if (buf_[0] == ' ') return 0;
  // A non-blank last position means all 16 are filled; otherwise the first blank ends the digits,
  // since from() stores them without gaps.
  if (buf_[15] != ' ') return 16;
  return static_cast<int>(std::strchr(buf_, ' ') - buf_);
}

int ccard::type_of(const char* text, int len) {
  int n = ::rlen(text, len);
  switch (n) {
    case 13:
      if (text[0] == '4') return CARD_VISA;
      break;
    case 14:
      if (text[0] == '3' && text[1] == '6') return CARD_DINERS;
      break;
    case 15:
      if (text[0] == '3' && (text[1] == '4' || text[1] == '7')) return CARD_AMEX;
      break;
    case 16:
      if (text[0] == '4') return CARD_VISA;
      if (text[0] == '5') return CARD_MASTER;
      if (text[0] == '6') return CARD_DISCOVER;
      // JCB is any 16-digit number whose first four characters fall between 3528 and 3589.
      if (std::strncmp(text, "3528", 4) >= 0 && std::strncmp(text, "3589", 4) <= 0) return CARD_JCB;
      break;
    default:
      break;
  }
  return CARD_UNKNOWN;
}

int ccard::type_of(const char* text) { return type_of(text, static_cast<int>(std::strlen(text))); }

int ccard::tostr(char* buf) const {
  std::string out;
  int n = digit_count();
  auto group = [&](int from, int len) {
    if (!out.empty()) out += ' ';
    out.append(buf_ + from, len);
  };
  // A 13-digit Visa groups as 4-3-3-3 and Amex as 4-6-5; any other count uses 4-4-4-4, taking
  // blanks from buf_ where digits are missing.
  if (n == 13 && buf_[0] == '4') {
    group(0, 4);
    group(4, 3);
    group(7, 3);
    group(10, 3);
  } else if (n == 15 && buf_[0] == '3' && (buf_[1] == '4' || buf_[1] == '7')) {
    group(0, 4);
    group(4, 6);
    group(10, 5);
  } else {
    group(0, 4);
    group(4, 4);
    group(8, 4);
    group(12, 4);
  }
  // Padding to display_len lets the copy below always write 19 characters plus the NUL.
  out.resize(display_len, ' ');
  std::memcpy(buf, out.c_str(), display_len + 1);
  return display_len;
}

void ccard::to(panfcb* f) const {
  constexpr int strbuflen = display_len + 1;
  // The field must hold exactly the display form and its NUL, which tostr always writes.
  TNZ_ASSERT(f->datawidth == strbuflen);
  tostr(f->data);
}

void ccard::to(ifcb* f) const {
  constexpr int strbuflen = display_len + 1;
  TNZ_ASSERT(f->ldw == strbuflen);
  tostr(f->ldata);
}

int ccard::from(const char* text) {
  blank();
  int n = 0;
  // Non-digits are dropped and only the first 16 digits are kept; the result is always 0.
  for (const char* p = text; *p && n < 16; ++p) {
    if (is_digit(*p)) buf_[n++] = *p;
  }
  return 0;
}

int ccard::from(const panfcb* f) { return from(field_text(field_of(f)).c_str()); }
int ccard::from(const ifcb* f) { return from(field_text(field_of(f)).c_str()); }

int ccard::validate(ccard& card, const char* text, int type, int optional, int show,
                    std::ostream& out) {
  const char* message = nullptr;
  if (blank_text(text)) {
    if (optional) return 0;
    message = "CARD # REQUIRED";
  } else {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // The Luhn test runs before the type is checked, so a bad number reports WRONG DIGITS whatever
    // its length.
    if (!luhn_check(p)) {
      message = "WRONG DIGITS";
    } else {
      card.from(text);
      int actual = card.type_of();
      // Type 7 accepts any recognised type and rejects only numbers that match none.
      if (type == CARD_UNKNOWN) {
        if (actual == CARD_UNKNOWN) message = "UNKNOWN CARD TYPE";
      } else if (actual != type) {
        message = "BAD START OR LENGTH";
      }
    }
  }
  if (message == nullptr) return 0;
  out << message;
  if (show) message_box("", message, 1);
  return 1;
}

int ccard::validate(ccard& card, const panfcb* f, int type, int optional, int show,
                    std::ostream& out) {
  return validate(card, field_text(field_of(f)).c_str(), type, optional, show, out);
}

int ccard::validate(ccard& card, const ifcb* f, int type, int optional, int show,
                    std::ostream& out) {
  return validate(card, field_text(field_of(f)).c_str(), type, optional, show, out);
}

std::ostream& operator<<(std::ostream& os, const ccard& v) {
  char buf[ccard::display_len + 1];
  v.tostr(buf);
  return os << buf;
}
