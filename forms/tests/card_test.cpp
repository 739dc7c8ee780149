// Card protection without a keyboard: masking card numbers in free text, the
// masked display of card fields, swipe decoding and name reformatting.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "forms/fields/card_protect.h"

namespace {

// Each row is masked in place by mask_cards_in_text. Where a number is found, its first digit and
// last four digits are kept, every other digit becomes X, and blanks and dashes stay where they
// were. The return is expected to be 1 for every row that changes, including the row holding two
// numbers, and 0 for every row left alone.
TEST(CardMasking, NumbersInFreeText) {
  struct row {
    const char* text;
    const char* expected;  // nullptr: unchanged
  } rows[] = {
      {"card 4111 1111 1111 1111 ok", "card 4XXX XXXX XXXX 1111 ok"},
      {"4111-1111-1111-1111", "4XXX-XXXX-XXXX-1111"},
      {"4111111111111111", "4XXXXXXXXXXX1111"},
      {"4111 1111 1111 1112", nullptr},          // wrong check digit
      {"4111  1111 1111 1111", nullptr},         // two blanks stop the scan
      {"4111 -1111 1111 1111", nullptr},         // a blank and a dash too
      {"amex 378282246310005.", "amex 3XXXXXXXXXX0005."},
      {"36227206271667", "3XXXXXXXXX1667"},      // Diners, 14 digits
      {"4222222222222", "4XXXXXXXX2222"},        // Visa, 13 digits
      {"5555555555554", nullptr},                // 5 allows 16 digits only
      {"6011111111111117", "6XXXXXXXXXXX1117"},
      {"call 555-123-4567 now", nullptr},
      {"order 1290 1290 1290 1290", nullptr},   // 1, 2, 9, 0 never start one
      {"2 cards: 4111111111111111 and 5555 5555 5555 4444",
       "2 cards: 4XXXXXXXXXXX1111 and 5XXX XXXX XXXX 4444"},
      {"ends 41111111111", nullptr},             // too short to be one
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // The literals in the table cannot be written, so each row works on its own std::string copy.
    // The length is passed separately, so the function is not asked to find a terminator.
    std::string text = r.text;
    int masked = mask_cards_in_text(text.data(), static_cast<int>(text.size()));
    // A null expected value means the text must come back exactly as it went in.
    EXPECT_EQ(text, r.expected ? r.expected : r.text);
    EXPECT_EQ(masked, r.expected ? 1 : 0);
  }
}

// The size passed to card_display_mask counts the terminator. Sizes of 20 give 19 shown cells, a
// size of 6 gives five blanks, and a size of 10 gives the nine cells "VisaX1111". The brand takes
// four letters and a blank, and the rest is padded with blanks. A number with no known brand
// ("1234 5678 9012") is masked from the first cell with no brand at all.
TEST(CardMasking, DisplayFormShowsTheBrandOfTheNumber) {
  struct row {
    const char* text;
    int size;
    const char* shown;
  } rows[] = {
      {"4111 1111 1111 1111", 20, "Visa XXXX XXXX 1111"},
      {"5555 5555 5555 4444", 20, "Mstr XXXX XXXX 4444"},
      {"6011 1111 1111 1117", 20, "Disc XXXX XXXX 1117"},
      {"3782 822463 10005", 20, "Amex XXXXXX X0005  "},
      {"3622 7206 2716 67", 20, "Dine XXXX XX16 67  "},
      // Diners numbers from 300-305 and 38 have 14 digits too.
      {"3056 9309 0259 04", 20, "Dine XXXX XX59 04  "},
      {"3852 0000 0232 37", 20, "Dine XXXX XX32 37  "},
      // The brand follows the first digit where the number's type is unknown.
      {"4111 1111 1111 111", 20, "Visa XXXX XXX1 111 "},
      {"5105 1051 0510 510", 20, "Mstr XXXX XXX0 510 "},
      {"6011 0009 9013 942", 20, "Disc XXXX XXX3 942 "},
      {"3590 0000 0000 0004", 20, "Amex XXXX XXXX 0004"},
      {"3000 000 000 004", 20, "JCB  XXX XX0 004   "},
      // A 16-digit JCB is a JCB, whatever its length says.
      {"3530 1113 3330 0000", 20, "JCB  XXXX XXXX 0000"},
      {"4222 222 222 222", 20, "Visa XXX XX2 222   "},
      {"1234 5678 9012", 20, "XXXX XXXX 9012     "},
      {"", 6, "     "},
      {"4111111111111111", 10, "VisaX1111"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // The buffer is larger than the biggest size in the table, which is 20.
    char buf[100];
    card_display_mask(buf, r.size, r.text);
    EXPECT_STREQ(buf, r.shown);
  }
}

// Matched against the display rows, the codes are 1 Mstr, 2 Visa, 3 Amex, 4 Diners, 5 JCB (3528
// and 3589 both map to 5), and 6 Discover. The number 3590, a 16-digit number starting 3782, and
// the empty string all give 0.
TEST(CardMasking, TypeFromNumber) {
  struct row {
    const char* number;
    int type;
  } rows[] = {
      {"4222 2222 22222", 2}, {"3622 7206 2716 67", 4}, {"3782 822463 10005", 3},
      {"3434 343434 34343", 3}, {"4111 1111 1111 1111", 2}, {"5555 5555 5555 4444", 1},
      {"6011 1111 1111 1117", 5 + 1}, {"3528 0000 0000 0000", 5}, {"3589 9999 9999 9999", 5},
      {"3590 0000 0000 0000", 0}, {"3782 8224 6310 0050", 0}, {"", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.number);
    EXPECT_EQ(card_type_from_number(r.number), r.type);
  }
}

// A "SURNAME/GIVEN" name is turned round and each part is followed by a blank. A title after a '.'
// goes first ("DOE/JOHN A.MR" gives "MR JOHN A DOE "). The two letters "JA" become the initials "J
// A". Lower-case input comes out capitalised word by word. A name without '/' is copied unchanged,
// with no blank added.
TEST(CardSwipe, NameReformatting) {
  struct row {
    const char* name;
    const char* formatted;
  } rows[] = {
      {"DOE/JOHN A.MR", "MR JOHN A DOE "},
      {"DOE/JA", "J A DOE "},
      {"SMITH/JANE DR", "DR JANE DR SMITH "},
      {"doe/john a", "John A Doe "},
      {"PLAIN NAME", "PLAIN NAME"},
      {"X/Y", "Y X "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    char out[62];
    card_reformat_name(r.name, out, sizeof out);
    EXPECT_STREQ(out, r.formatted);
  }
}

// The expected card area after decoding one swipe. ok is both the return value and the swiped
// flag. The track lengths count the characters between the sentinels. For example, "%B…?" of 50
// characters gives 48, and ";…?" of 36 characters gives 34.
struct swipe_row {
  const char* name;
  const char* swipe;
  int ok;
  int type;
  const char* number;
  const char* holder;
  int year, month;
  int track1len, track2len;
};

TEST(CardSwipe, DecodingTracks) {
  // The expiry is read as YYMM, so "2512" gives year 25 and month 12. When both tracks are
  // present, the number, type and expiry come from track 2 and the name from track 1. An unknown
  // card type still fills the number and expiry but returns 0. The malformed rows fill nothing.
  const swipe_row rows[] = {
      {"track 1", "%B4111111111111111^DOE/JOHN A.MR^2512101000000000?", 1, 2, "4111 1111 1111 1111",
       "MR JOHN A DOE ", 25, 12, 48, 0},
      {"track 2", ";5555555555554444=27041010000000000?", 1, 1, "5555 5555 5555 4444", "", 27, 4, 0, 34},
      {"both, track 2 counts",
       "%B4111111111111111^DOE/JOHN^2512101000000000?;5555555555554444=27041010000000000?", 1, 1,
       "5555 5555 5555 4444", "JOHN DOE ", 27, 4, 43, 34},
      {"no end sentinel", "%B4111111111111111^DOE/JOHN^25121010000", 0, 0, "", "", 0, 0, 0, 0},
      {"too short", ";41111111=2512?", 0, 0, "", "", 0, 0, 0, 0},
      {"unknown card type", ";1234567890123456=25121010000000000?", 0, 0, "1234 5678 9012 3456", "", 25, 12, 0, 34},
      {"track 2 with a caret", ";4111111111111111=2512^1010000000000?", 0, 0, "", "", 0, 0, 0, 0},
      {"track 1 with one caret", "%B4111111111111111^DOE JOHN 2512101000000000?", 0, 0, "", "", 0, 0, 0, 0},
  };
  for (const swipe_row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh RHPS for every row, so no card state from one row can satisfy the next.
    auto rh = std::make_unique<RHPS>();
    pa_cardarea* card = pa_card_area(rh.get());
    int n = static_cast<int>(std::strlen(r.swipe));
    // Only n characters are copied, with no terminator, as a reader would deliver them. n tells
    // pa_card_finish_swipe where the swipe ends.
    std::memcpy(card->capture, r.swipe, static_cast<std::size_t>(n));
    EXPECT_EQ(pa_card_finish_swipe(rh.get(), n), r.ok);
    EXPECT_EQ(card->type, r.type);
    EXPECT_EQ(card->swiped, r.ok);
    EXPECT_STREQ(card->number, r.number);
    EXPECT_STREQ(card->name, r.holder);
    EXPECT_EQ(card->expyear, r.year);
    EXPECT_EQ(card->expmonth, r.month);
    EXPECT_EQ(card->track1len, r.track1len);
    EXPECT_EQ(card->track2len, r.track2len);
    // The raw characters and the track copies are gone once decoded.
    for (char c : card->capture) ASSERT_EQ(c, 0);
    // The track copies must be zero even for rows that failed to decode.
    for (char c : card->track1) ASSERT_EQ(c, 0);
    for (char c : card->track2) ASSERT_EQ(c, 0);
  }
}

// Every byte of cardbuf is set to 'x' first, so a byte that pa_card_wipe skipped would show as
// nonzero.
TEST(CardSwipe, WipeClearsTheWholeArea) {
  auto rh = std::make_unique<RHPS>();
  std::memset(rh->cardbuf, 'x', sizeof rh->cardbuf);
  pa_card_wipe(rh.get());
  for (auto c : rh->cardbuf) ASSERT_EQ(c, 0);
}

}  // namespace

// --- the editor hooks on the fake backend ---------------------------------------

#include "forms/terminal/keyboard.h"
#include "forms/testing/fake_engine.h"

namespace {

// A one-row field of width 20 over 19 blank bytes plus a terminator. Its ltype 0x20 is the type
// that the free-text table below treats as a card field.
struct CardHooks : testing::Test {
  fake_engine eng;
  char data[21] = "                   ";
  ifcb block{};
  void SetUp() override {
    // An ASSERT in SetUp ends the test before any key is typed into an engine that failed to
    // start.
    ASSERT_EQ(eng.init_result, 0);
    block.ltype = 0x20;
    block.lvalid = 0;
    block.lsl = 19;
    block.ldw = 20;
    block.ldh = 1;
    block.ldata = data;
  }
  // The byte is widened through unsigned char, so values above 127 do not become negative keys.
  // The return is pa_ifield_key's result, which these tests expect as 0 for stored and 1 for
  // refused.
  int type_key(char c) {
    block.lkey = static_cast<unsigned char>(c);
    block.lchar = block.lkey;
    return pa_ifield_key(eng.rhp, &block);
  }
};

// Only the '%' sentinel is typed through the field. The rest of track 1, up to the carriage
// return, sits on the fake keyboard queue and is read by the key hook after the sentinel.
TEST_F(CardHooks, TrackOneSwipeAtTheStartOfACardField) {
  eng.fake.push_text("B4111111111111111^DOE/JOHN A.MR^2512101000000000?\r");
  EXPECT_EQ(type_key('%'), 0) << "the sentinel itself is stored as typed";
  EXPECT_EQ(block.lpend, 1) << "an accept is left pending";
  pa_cardarea* card = pa_card_area(eng.rhp);
  EXPECT_EQ(card->type, 2);
  EXPECT_STREQ(card->number, "4111 1111 1111 1111");
  EXPECT_STREQ(card->name, "MR JOHN A DOE ");
  EXPECT_EQ(card->swiped, 1);
  for (char c : card->capture) ASSERT_EQ(c, 0) << "no raw track data is kept";
}

// The 'X' among the digits refuses the sentinel key. No accept is left pending, and the capture
// area is cleared anyway.
TEST_F(CardHooks, SwipeRefusedAtALetterInItsDigits) {
  eng.fake.push_text("B41X");
  EXPECT_EQ(type_key('%'), 1);
  EXPECT_EQ(block.lpend, 0);
  EXPECT_EQ(pa_card_area(eng.rhp)->swiped, 0);
  for (char c : pa_card_area(eng.rhp)->capture) ASSERT_EQ(c, 0);
}

// With the cursor at column 4 rather than the start of the field, '%' is stored as typed and no
// swipe is started.
TEST_F(CardHooks, SentinelInsideTheFieldIsAnOrdinaryCharacter) {
  block.lcurx = 4;
  EXPECT_EQ(type_key('%'), 0);
  EXPECT_EQ(block.lpend, 0);
  EXPECT_EQ(type_key(0), 1) << "a key of 0 is refused";
}

// Each row builds a one-row field of width dw over its own buffer and runs mask_cards_after_check
// on it. The result is 1 exactly when the text was masked. A 13-digit Visa in a 14-wide field is
// masked, while the same kind of text at width 20 or under 13 is not.
TEST_F(CardHooks, FreeTextMaskedAfterItsValidator) {
  struct row {
    const char* text;
    int dw;
    int type;
    const char* after;
    int result;
  } rows[] = {
      {"pay with 4111 1111 1111 1111 ok", 32, 0, "pay with 4XXX XXXX XXXX 1111 ok", 1},
      {"pay with 4111 1111 1111 1112 ok", 32, 0, nullptr, 0},
      {"4111111111111111", 20, 0, nullptr, 0},   // width 20: never masked
      {"4222222222222", 14, 0, "4XXXXXXXX2222", 1},
      {"4111111111", 12, 0, nullptr, 0},         // below 13: never masked
      {"4111111111111111", 21, 0x20, nullptr, 0},  // card fields keep theirs
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // Zero-filling the buffer terminates the copied text, because memcpy does not copy the NUL.
    // The longest text is 31 characters.
    char text[40] = {};
    std::memcpy(text, r.text, std::strlen(r.text));
    ifcb b{};
    b.ldw = static_cast<PP16>(r.dw);
    b.ldh = 1;
    b.lsl = static_cast<PP16>(r.dw - 1);
    b.ltype = static_cast<PP16>(r.type);
    b.ldata = text;
    EXPECT_EQ(mask_cards_after_check(eng.rhp, &b), r.result);
    EXPECT_STREQ(text, r.after ? r.after : r.text);
  }
}

}  // namespace
