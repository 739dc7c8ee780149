// Card-number scanning, swipe decoding and the masked display: the parts of
// card protection that need no keyboard or screen.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/card.h"
#include "base/check.h"
#include "forms/fields/card_protect.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Card-number lengths by first digit, ascending, 0-terminated.
const int* card_lengths(char first) {
  static const int three[] = {14, 15, 16, 0};
  static const int four[] = {13, 16, 0};
  static const int five_six[] = {16, 0};
  switch (first) {
    case '3': return three;
    case '4': return four;
    case '5':
    case '6': return five_six;
    default: return nullptr;
  }
}

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_digit(c)) out += c;
  }
  return out;
}

// The brand that the masked display puts over a card number's first four
// characters, or null: by the text's first character, a '3' by its count of
// digits (14 Diners, 13 JCB, any other Amex). A 16-digit JCB (3528 to 3589)
// would pass for an Amex by that count: the number's own type says JCB.
const char* card_brand(const char* text) {
  const std::string digits = digits_of(text);
  if (card_type_from_number(digits.c_str()) == CARD_JCB) return "JCB ";
  switch (text[0]) {
    case '4': return "Visa";
    case '5': return "Mstr";
    case '6': return "Disc";
    case '3': return digits.size() == 14 ? "Dine" : digits.size() == 13 ? "JCB " : "Amex";
    default: return nullptr;
  }
}

// Wipes memory that held card data; the compiler may not drop it as a dead
// store, even right before the memory is freed.
void wipe(void* p, std::size_t n) { explicit_bzero(p, n); }

// The card number from the characters [from, to): blanks skipped, digits in
// groups of four with one blank between groups, cut to the area's size.
void put_card_number(pa_cardarea* card, const char* from, const char* to) {
  std::string out;
  int in_group = 0;
  for (const char* p = from; p < to; ++p) {
    if (*p == ' ') continue;
    if (in_group == 4) {
      out += ' ';
      in_group = 0;
    }
    out += *p;
    ++in_group;
  }
  std::snprintf(card->number, sizeof card->number, "%s", out.c_str());
}

int two_digits(const char* p) {
  if (!is_digit(p[0]) || !is_digit(p[1])) return 0;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

void put_expiry(pa_cardarea* card, const char* yymm) {
  card->expyear = static_cast<std::int16_t>(two_digits(yymm));
  card->expmonth = static_cast<std::int16_t>(two_digits(yymm + 2));
}

void copy_track(char* dst, std::size_t size, const char* src, int n) {
  std::size_t len = std::min(static_cast<std::size_t>(n), size - 1);
  std::memset(dst, 0, size);
  std::memcpy(dst, src, len);
}

// Decodes one segment from its start sentinel s to its end sentinel e: 2 for
// track 2, 1 for track 1, 0 for neither. The format tests look at the n
// characters that begin with the sentinel.
int decode_segment(pa_cardarea* card, const char* s, const char* e) {
  int n = static_cast<int>(e - s) - 1;
  if (n <= 19) return 0;
  std::string_view w(s, static_cast<std::size_t>(n));
  std::size_t eq = w.find('=');
  if (eq != std::string_view::npos && eq >= 9 && n - static_cast<int>(eq) - 1 > 3 &&
      w.find('=', eq + 1) == std::string_view::npos && n <= 38 && w.find('^') == std::string_view::npos) {
    card->track2len = n;
    copy_track(card->track2, sizeof card->track2, s + 1, n);
    put_card_number(card, s + 1, s + eq);
    put_expiry(card, s + eq + 1);
    return 2;
  }
  std::size_t c1 = w.find('^');
  if (n < 20 || n > 79 || c1 == std::string_view::npos || c1 < 9 || n - static_cast<int>(c1) - 1 <= 3) return 0;
  std::size_t c2 = w.find('^', c1 + 1);
  if (c2 == std::string_view::npos || n - static_cast<int>(c2) - 1 <= 1) return 0;
  if (w.find('^', c2 + 1) != std::string_view::npos || w.find(';') != std::string_view::npos) return 0;
  card->track1len = n;
  copy_track(card->track1, sizeof card->track1, s + 1, n);
  put_card_number(card, s + 2, s + c1);
  std::string name(s + c1 + 1, c2 - c1 - 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  card_reformat_name(name.c_str(), card->name, sizeof card->name);
  put_expiry(card, s + c2 + 1);
  return 1;
}

// One part of a name: read up to the end, a '.' or a '/'; a lower-case
// letter at the start of a word becomes upper case; one blank after it.
void put_name_part(std::string& out, std::string_view part) {
  bool word_start = true;
  for (char c : part) {
    if (c == '.' || c == '/') break;
    out += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = c == ' ';
  }
  out += ' ';
}

}  // namespace

pa_cardarea* pa_card_area(RHPS* rhp) { return reinterpret_cast<pa_cardarea*>(rhp->cardbuf); }

void pa_card_wipe(RHPS* rhp) { wipe(rhp->cardbuf, sizeof rhp->cardbuf); }

int card_type_from_number(const char* text) {
  std::string digits;
  for (const char* p = text; *p; ++p) {
    if (*p != ' ') digits += *p;
  }
  int type = ccard::type_of(digits.c_str());
  return type == CARD_UNKNOWN ? 0 : type;
}

void card_reformat_name(const char* name, char* out, int size) {
  std::string_view n(name);
  std::string result;
  std::size_t slash = n.find('/');
  if (slash == std::string_view::npos) {
    result = n;
  } else {
    std::size_t dot = n.find('.');
    if (dot != std::string_view::npos) {
      put_name_part(result, n.substr(dot + 1));
    } else if (n.size() > 4) {
      char m = n[n.size() - 2], r = n[n.size() - 1];
      if ((m == 'M' || m == 'D') && (r == 'R' || r == 'S')) put_name_part(result, n.substr(n.size() - 2));
    }
    std::string_view first = n.substr(slash + 1);
    first = first.substr(0, first.find_first_of("./"));
    if (first.size() == 2) {
      put_name_part(result, std::string{first[0], ' ', first[1]});
    } else {
      put_name_part(result, first);
    }
    put_name_part(result, n.substr(0, slash));
  }
  std::snprintf(out, static_cast<std::size_t>(size), "%s", result.c_str());
}

int pa_card_finish_swipe(RHPS* rhp, int n) {
  pa_cardarea* card = pa_card_area(rhp);
  int ok = 0;
  card->capture[std::min(n, static_cast<int>(sizeof card->capture) - 1)] = '\0';
  const char* cap = card->capture;
  const char* q1 = std::strchr(cap, '?');
  if (n >= 20 && q1) {
    int result = decode_segment(card, cap, q1);
    if (const char* q2 = std::strchr(q1 + 1, '?')) result = decode_segment(card, q1 + 1, q2);
    if (result != 0) {
      card->type = card_type_from_number(card->number);
      if (card->type != 0) {
        card->swiped = 1;
        ok = 1;
      }
    }
  }
  // The raw characters and the track copies are not needed once decoded.
  wipe(card->capture, sizeof card->capture);
  wipe(card->track1, sizeof card->track1);
  wipe(card->track2, sizeof card->track2);
  return ok;
}

int luhn_ok(char* const* digits, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += *digits[i];
  return luhn_check(text.c_str()) ? 1 : 0;
}

int scanforcard(char* text, int length, int* masked) {
  const int* lengths = card_lengths(text[0]);
  if (!lengths) return 1;
  if (length <= 11) return length;
  char* digits[20];
  int digit_count = 0;
  bool after_separator = false;
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (!is_digit(c)) {
      if ((c == ' ' || c == '-') && !after_separator) {
        after_separator = true;
        continue;
      }
      return i;
    }
    after_separator = false;
    TNZ_ASSERT(digit_count < 20);
    digits[digit_count++] = text + i;
    if (digit_count == *lengths) {
      if (luhn_ok(digits, digit_count)) {
        for (int d = 1; d < digit_count - 4; ++d) *digits[d] = 'X';
        *masked = 1;
        return i + 1;
      }
      if (*++lengths == 0) return 1;
    }
  }
  return 1;
}

int mask_cards_in_text(char* text, int length) {
  int masked = 0;
  int i = 0;
  while (i < length) {
    if (is_digit(text[i])) {
      i += scanforcard(text + i, length - i, &masked);
    } else {
      ++i;
    }
  }
  return masked;
}

void card_display_mask(char* buf, int size, const char* text) {
  if (size <= 0) return;
  std::snprintf(buf, static_cast<std::size_t>(size), "%-*.*s", size - 1, size - 1, text);
  int len = static_cast<int>(std::strlen(buf));
  int last = len - 1;
  while (last >= 0 && buf[last] == ' ') --last;
  int kept = 0;
  for (int i = last; i >= 0; --i) {
    if (!is_digit(buf[i])) continue;
    if (kept < 4) {
      ++kept;
    } else {
      buf[i] = 'X';
    }
  }
  const char* brand = card_brand(text);
  if (brand) std::memcpy(buf, brand, static_cast<std::size_t>(std::min(4, len)));
}
