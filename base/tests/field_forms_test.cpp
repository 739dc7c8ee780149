// The panel-field and input-field forms of the value types: what each puts
// into a field of a given width and justification, and what it reads back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/coded_fields.h"
#include "base/dates.h"
#include "base/numeric_fields.h"
#include "base/tests/test_fields.h"

namespace {

// One case of writing a value into a field: the value is written through both its panel-field and
// its input-field form, and each must leave the same bytes at the given width and justification.
struct put_row {
  const char* what;
  int width;
  bool right;
  std::function<void(panfcb*)> put_panel;
  std::function<void(ifcb*)> put_input;
  std::string line;  // the field's bytes, terminator included
};

// Each lambda captures its own copy of value, and the lambdas are not mutable, so T must be
// copyable and its to methods callable on a const object.
template <typename T>
put_row row_for(const char* what, int width, bool right, T value, std::string line) {
  return {what, width, right, [value](panfcb* f) { value.to(f); }, [value](ifcb* f) { value.to(f); },
          std::move(line)};
}

// Small builders that turn a plain number or text into each value type, so every row below fits on
// one line.
ctint2 i2(int v) { ctint2 x; x = v; return x; }
ctint2u u2(int v) { ctint2u x; x = v; return x; }
ctint4 i4(long v) { ctint4 x; x = v; return x; }
ctint4u u4(unsigned v) { return ctint4u(v); }
ctmoney money(long c) { ctmoney x; x.set(c); return x; }
cext ext(const char* t) { cext x; x.from(t); return x; }
cyesno yn(int v) { cyesno x; x = v; return x; }
cticket ticket(unsigned long v) { cticket x; x = v; return x; }
carrcd arr(unsigned v) { carrcd x; x = v; return x; }
cttime tm(long s) { cttime x; x.set_seconds(s); return x; }
csdt md(int m, int d) { csdt x; x.set(m, d); return x; }

// Widths count the terminator, so text gets width minus one places: a width-3 field cuts -1234 to
// -1. Right-justified rows pad on the left, the others on the right. Some types shape their text:
// cticket pads to six digits and shows blanks for 0, carrcd pads to three digits, cext drops the
// leading x, and cyesno writes Yes or No.
TEST(FieldForms, PutIntoFields) {
  const put_row rows[] = {
      row_for("ctint2 left", 7, false, i2(-42), std::string("-42   \0", 7)),
      row_for("ctint2 right", 7, true, i2(-42), std::string("   -42\0", 7)),
      row_for("ctint2 cut", 3, true, i2(-1234), std::string("-1\0", 3)),
      row_for("ctint2u", 6, true, u2(65535), std::string("65535\0", 6)),
      row_for("ctint4", 12, true, i4(-2147483647L), std::string("-2147483647\0", 12)),
      row_for("ctint4u", 11, false, u4(7), std::string("7         \0", 11)),
      row_for("ctmoney right", 9, true, money(-5), std::string("   -0.05\0", 9)),
      row_for("ctmoney left", 9, false, money(123456), std::string("1234.56 \0", 9)),
      row_for("cext", 6, false, ext("x12"), std::string("12   \0", 6)),
      row_for("cyesno yes", 4, false, yn(1), std::string("Yes\0", 4)),
      row_for("cyesno no", 4, false, yn(0), std::string("No \0", 4)),
      row_for("cticket right", 9, true, ticket(42), std::string("  000042\0", 9)),
      row_for("cticket left", 9, false, ticket(42), std::string("000042  \0", 9)),
      row_for("cticket none", 7, false, ticket(0), std::string("      \0", 7)),
      row_for("carrcd", 5, false, arr(7), std::string("007 \0", 4 + 1)),
      row_for("cttime long", 9, false, tm(47100), std::string("13:05:00\0", 9)),
      row_for("cttime short", 7, false, tm(47100), std::string("01:05P\0", 7)),
      row_for("csdt", 6, false, md(7, 4), std::string(" 7/04\0", 6)),
  };
  for (const auto& r : rows) {
    test_field p(r.width, 1, r.right);
    // All but the last byte start as 'x', so any byte the write leaves untouched shows up in the
    // comparison.
    std::memset(p.data.data(), 'x', p.data.size() - 1);
    r.put_panel(&p.pf);
    EXPECT_EQ(p.line(0), r.line) << r.what << " (panel field)";
    test_field i(r.width, 1, r.right);
    std::memset(i.data.data(), 'x', i.data.size() - 1);
    r.put_input(&i.inf);
    EXPECT_EQ(i.line(0), r.line) << r.what << " (input field)";
  }
}

// Each type parses with its own rules: surrounding blanks are skipped, ctint2u text beyond 65535
// reads as 0, ctint4u stops at the first non-digit so 12abc gives 12, and money text -3.5 gives
// -350 cents.
TEST(FieldForms, ReadFromFields) {
  struct row {
    const char* what;
    const char* text;
    std::function<long(const panfcb*)> read_panel;
    std::function<long(const ifcb*)> read_input;
    long expected;
  } rows[] = {
      {"ctint2", "  -42 ", [](const panfcb* f) { ctint2 v; v.from(f); return (long)v.get(); },
       [](const ifcb* f) { ctint2 v; v.from(f); return (long)v.get(); }, -42},
      {"ctint2u", "65536", [](const panfcb* f) { ctint2u v; v.from(f); return (long)v.get(); },
       [](const ifcb* f) { ctint2u v; v.from(f); return (long)v.get(); }, 0},
      {"ctint4", " 70000", [](const panfcb* f) { ctint4 v; v.from(f); return v.get(); },
       [](const ifcb* f) { ctint4 v; v.from(f); return v.get(); }, 70000},
      {"ctint4u", "12abc", [](const panfcb* f) { ctint4u v; v.from(f); return (long)v.get(); },
       [](const ifcb* f) { ctint4u v; v.from(f); return (long)v.get(); }, 12},
      {"ctmoney", "  -3.5", [](const panfcb* f) { ctmoney v; v.from(f); return v.get(); },
       [](const ifcb* f) { ctmoney v; v.from(f); return v.get(); }, -350},
      {"cyesno", "Yes", [](const panfcb* f) { cyesno v; v.from(f); return (long)v.get(); },
       [](const ifcb* f) { cyesno v; v.from(f); return (long)v.get(); }, 1},
      {"cttime", "1:30P", [](const panfcb* f) { cttime v; v.from(f); return v.get(); },
       [](const ifcb* f) { cttime v; v.from(f); return v.get(); }, 48600},
      {"ctdate", "12/31/99", [](const panfcb* f) { ctdate v; v.from(f); return v.get(); },
       [](const ifcb* f) { ctdate v; v.from(f); return v.get(); }, day_number(1999, 12, 31)},
  };
  for (const auto& r : rows) {
    test_field f(12);
    // The same 12-wide field is read through both of its views, so panel and input reads must
    // agree.
    f.set(r.text);
    EXPECT_EQ(r.read_panel(&f.pf), r.expected) << r.what << " (panel field)";
    EXPECT_EQ(r.read_input(&f.inf), r.expected) << r.what << " (input field)";
  }
}

TEST(FieldForms, FieldTextStopsAtTheLineEnd) {
  // A field whose line is not terminated is read over its width only.
  test_field f(4);
  // Five bytes land in a width-4 field, but only width minus one, three characters, are read, so
  // the value is 123 rather than 12345.
  std::memcpy(f.data.data(), "1234567", 5);
  ctint4 v;
  v.from(&f.pf);
  EXPECT_EQ(v.get(), 123);
}

}  // namespace
