#include "forms/fields/std_validators.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/card.h"
#include "base/panel_convert.h"
#include "base/text_utils.h"

cphone default_phone{};
czipcd default_zip{};
ctdate reference_date{};

namespace {

constexpr int accept = 0;
constexpr int accept_repaint = 1;
constexpr int reject = 2;

// The field's text less its trailing blanks: the telephone parser reads a
// text of 13 or 14 characters by position, so the padding must not count.
std::string text_of(const ifcb* ifp) {
  std::string text;
  if (ifp->ldata && ifp->ldw > 0) fld_getstring(text, ifp);
  return text;
}

// The date that completes a free-hand entry: the reference date, or today
// while the program has set none.
ctdate reference() {
  return reference_date.get() != 0 ? reference_date : ctdate::today();
}

int write_date(ifcb* ifp, int empty_allowed) {
  ctdate date;
  if (!parse_flexible_date(text_of(ifp).c_str(), &date, empty_allowed)) return reject;
  char text[16];
  date.tostr(text);
  fld_puttrunc(ifp, text);
  return accept;
}

// cphone's display form chosen by the field's data width (13, 14 or 15; a
// wider field gets the widest form, a narrower one as much as fits).
int write_completed_phone(ifcb* ifp, const cphone& def) {
  cphone phone;
  if (!phone.from_with_default(def, text_of(ifp).c_str())) return accept;
  char text[16];
  phone.to(text, std::clamp(static_cast<int>(ifp->ldw), 13, 15));
  fld_puttrunc(ifp, text);
  return accept_repaint;
}

}  // namespace

int valid_card_number(RHPS*, ifcb* ifp) {
  std::string text = text_of(ifp);
  if (ifp->lsl <= 18 || count_digits(text.c_str()) > 16) return reject;
  ccard card;
  card.from(text.c_str());
  char form[ccard::display_len + 1];
  card.tostr(form);
  text.resize(ccard::display_len, ' ');
  return text == form ? accept : accept_repaint;
}

int valid_expiry(RHPS*, ifcb* ifp) {
  long v = atol_digits(text_of(ifp).c_str());
  cxdt expiry;
  if (v < 100 || v >= 1300 || expiry.set(static_cast<int>(v % 100), static_cast<int>(v / 100))) return reject;
  char text[8];
  expiry.tostr(text);
  fld_puttrunc(ifp, text);
  return accept;
}

int valid_short_date(RHPS*, ifcb* ifp) {
  long v = atol_digits(text_of(ifp).c_str());
  csdt date;
  if (v > 9999 || date.set(static_cast<int>(v / 100), static_cast<int>(v % 100))) return reject;
  char text[8];
  date.tostr(text);
  fld_puttrunc(ifp, text);
  return accept;
}

int valid_date_today(RHPS*, ifcb* ifp) { return write_date(ifp, 0); }
int valid_date_empty(RHPS*, ifcb* ifp) { return write_date(ifp, 1); }

int valid_zip(RHPS*, ifcb* ifp) {
  czipcd zip;
  if (!zip.from_with_default(default_zip, text_of(ifp).c_str())) return accept;
  zip.to(ifp);
  return accept_repaint;
}

int valid_phone(RHPS*, ifcb* ifp) { return write_completed_phone(ifp, default_phone); }

int valid_phone_default_area(RHPS*, ifcb* ifp) {
  cphone blanks;
  blanks.from("          ", 15);
  return write_completed_phone(ifp, blanks);
}

int parse_flexible_date(const char* text, ctdate* date, int empty_allowed) {
  long v = atol_digits(text);
  if (v == 0 && empty_allowed) {
    date->set(0L);
    return 1;
  }
  int year, month, day;
  reference().ymd(year, month, day);
  if (v >= 10100) {
    year = static_cast<int>(v % 100);
    month = static_cast<int>(v / 10000);
    day = static_cast<int>(v / 100 % 100);
  } else if (v >= 101 && v <= 1231) {
    month = static_cast<int>(v / 100);
    day = static_cast<int>(v % 100);
  } else if (v >= 1 && v <= 31) {
    day = static_cast<int>(v);
  } else if (v != 0) {
    return 0;
  }
  // An entry of more than six digits names no month.
  if (month < 1 || month > 12) return 0;
  return date->set(year, month, day) == 0 ? 1 : 0;
}

long parse_flexible_date(const char* text, int empty_allowed) {
  ctdate date;
  return parse_flexible_date(text, &date, empty_allowed) ? date.get() : -1;
}

void register_std_validators(pa_fieldfn* validtab) {
  validtab[8] = valid_card_number;
  validtab[9] = valid_phone_default_area;
  validtab[10] = valid_expiry;
  validtab[11] = valid_short_date;
  validtab[12] = valid_date_today;
  validtab[13] = valid_date_empty;
  validtab[14] = valid_zip;
  validtab[15] = valid_phone;
}
