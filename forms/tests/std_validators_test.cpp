// The standard validators as one table: valid, invalid and re-formatted
// entries, each run on an input block of the row's width.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "forms/fields/std_validators.h"

namespace {

struct row {
  const char* name;
  pa_fieldfn validator;
  int sl, dw;
  const char* typed;
  int result;
  const char* after;  // nullptr: the text is left as typed
};

// The reference date is pinned to 2024-06-10 so rows that fill in today's parts are fixed: "15"
// becomes 06/15/24 and an empty slot-12 field becomes 06/10/24. set(0L) at the end puts it back
// for later tests.
TEST(StandardValidators, Table) {
  reference_date.set(2024, 6, 10);
  const row rows[] = {
      {"card, 16 wide", valid_card_number, 16, 20, "4111 1111 1111 1111", 2, nullptr},
      {"card in groups", valid_card_number, 19, 20, "4111 1111 1111 1111", 0, nullptr},
      {"card without blanks", valid_card_number, 19, 20, "4111111111111111", 1, nullptr},
      {"card, 17 digits", valid_card_number, 19, 20, "41111111111111111", 2, nullptr},
      {"expiry 1299", valid_expiry, 5, 6, "1299", 0, "12/99"},
      {"expiry 0199", valid_expiry, 5, 6, "0199", 0, " 1/99"},
      {"expiry 12/27 typed", valid_expiry, 5, 6, "12/27", 0, "12/27"},
      {"expiry 1300", valid_expiry, 5, 6, "1300", 2, nullptr},
      {"expiry 0099", valid_expiry, 5, 6, "0099", 2, nullptr},
      {"short date 0230", valid_short_date, 5, 6, "0230", 2, nullptr},
      {"short date 0229", valid_short_date, 5, 6, "0229", 2, nullptr},  // csdt's table: 28 days
      {"short date 1225", valid_short_date, 5, 6, "1225", 0, "12/25"},
      {"short date 1301", valid_short_date, 5, 6, "1301", 2, nullptr},
      {"date 15", valid_date_today, 8, 9, "15", 0, "06/15/24"},
      {"date 1231", valid_date_today, 8, 9, "1231", 0, "12/31/24"},
      {"date 120524", valid_date_today, 8, 9, "120524", 0, "12/05/24"},
      {"date 12/05/85", valid_date_today, 8, 9, "12/05/85", 0, "12/05/85"},
      {"date 50", valid_date_today, 8, 9, "50", 2, nullptr},
      {"date 1300", valid_date_today, 8, 9, "1300", 2, nullptr},
      {"date 0231", valid_date_today, 8, 9, "0231", 2, nullptr},
      {"date 13 months", valid_date_today, 8, 9, "130124", 2, nullptr},
      {"date empty, slot 12", valid_date_today, 8, 9, "", 0, "06/10/24"},
      {"date empty, slot 13", valid_date_empty, 8, 9, "", 0, "00/00/00"},
      {"zip complete", valid_zip, 10, 11, "12345", 0, nullptr},
      {"zip short", valid_zip, 10, 11, "123", 1, "  123-    "},
      {"phone complete", valid_phone, 14, 15, "(212) 555-1234", 0, nullptr},
      {"phone short", valid_phone, 14, 15, "5551234", 1, "(   ) 555-1234"},
      {"phone short, 13 wide", valid_phone, 12, 13, "5551234", 1, "   -555-1234"},
      {"phone three digits", valid_phone, 14, 15, "555", 0, nullptr},
      {"phone blank area", valid_phone_default_area, 13, 14, "555 1234", 1, "(   )555-1234"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The buffer holds dw - 1 blanks followed by the zero that initialisation left at index dw -
    // 1. The typed text is copied without its own terminator, so it must fit in dw - 1 bytes. For
    // example, "15" in a width-9 row reads "15" plus six blanks.
    char data[64] = {};
    std::memset(data, ' ', static_cast<std::size_t>(r.dw - 1));
    std::memcpy(data, r.typed, std::strlen(r.typed));
    // The block carries only the row's two widths, a height of one line and the buffer; every
    // other field stays zeroed.
    ifcb block{};
    block.lsl = static_cast<PP16>(r.sl);
    block.ldw = static_cast<PP16>(r.dw);
    block.ldh = 1;
    block.ldata = data;
    // The text before the call is kept so rows with a null after can check that the validator
    // changed nothing.
    std::string before(data);
    // The validator gets no engine state, so each row's result depends on the block and the pinned
    // date alone.
    EXPECT_EQ(r.validator(nullptr, &block), r.result);
    std::string after(data);
    if (r.after) {
      std::string expected = r.after;
      // Expected text is padded with blanks to dw - 1, so " 1/99" in a width-6 row is compared as
      // exactly five characters.
      expected.resize(static_cast<std::size_t>(r.dw - 1), ' ');
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_EQ(data[r.dw - 1], '\0') << "the row keeps its terminator";
  }
  reference_date.set(0L);
}

// Slots 7 and 16 are checked to be still null, which shows that registration writes only the eight
// slots 8 to 15 of the zeroed table.
TEST(StandardValidators, RegisteredInSlots8To15) {
  pa_fieldfn table[20] = {};
  register_std_validators(table);
  const pa_fieldfn expected[] = {valid_card_number, valid_phone_default_area, valid_expiry, valid_short_date,
                                 valid_date_today,  valid_date_empty,         valid_zip,    valid_phone};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(table[8 + i], expected[i]) << "slot " << 8 + i;
  EXPECT_EQ(table[7], nullptr);
  EXPECT_EQ(table[16], nullptr);
}

TEST(StandardValidators, FlexibleDateDayNumber) {
  reference_date.set(2024, 6, 10);
  ctdate d;
  d.set(2024, 6, 15);
  // "15" is read as a day in the reference month, giving 2024-06-15. An empty string with a second
  // argument of 1 gives 0, and a day of 99 gives -1.
  EXPECT_EQ(parse_flexible_date("15", 0), d.get());
  EXPECT_EQ(parse_flexible_date("", 1), 0);
  EXPECT_EQ(parse_flexible_date("99", 0), -1);
  reference_date.set(0L);
}

}  // namespace
