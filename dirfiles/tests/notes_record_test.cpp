/*
 * Checks the byte form of florist and facility notes. Each note is a fixed part followed by its
 * text and a NUL. The florist fixed part holds the phone, two zero bytes, a flags byte and a spare
 * byte. The facility fixed part holds the phone and one zero byte. Each encode is checked field by
 * field and against the matching length function. It must leave the bytes after the record
 * untouched and decode back to an equal note. Other tests cut long texts, decode short or
 * unterminated reads, and check each file's index definition.
 */
#include "dirfiles/notes_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Builds the string from exactly size bytes starting at at, so embedded NULs stay and zero fields
// compare as zeros; the caller keeps at + size within b.
std::string text_of(const bytes& b, std::size_t at, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(b.data()) + at, size);
}

// Copies exactly note_phone_size characters and writes no terminator; the ten-digit strings passed
// here fill the ten-byte phone field checked at offset 0.
void set_phone(char* phone, const char* digits) { std::copy(digits, digits + note_phone_size, phone); }

// One span of an encoded image and the bytes expected there; field names the span in a failure
// message.
struct field_row {
  const char* field;
  std::size_t offset, size;
  std::string expected;
};

void expect_fields(const bytes& image, const std::vector<field_row>& rows) {
  for (const field_row& r : rows) EXPECT_EQ(text_of(image, r.offset, r.size), r.expected) << r.field;
}

TEST(NotesRecord, FloristNoteBytes) {
  Dflornote note;
  set_phone(note.phone, "6175550101");
  note.flags = note_preferred | note_has_text;
  note.spare = 0x7E;
  note.text = "Ask for Ann\rBack door";
  // Filled with 0xAA so that a byte written past the returned length shows up in the check after
  // the fields.
  bytes image(florist_note_read_size, 0xAA);
  const std::size_t length = encode_flornote(note, image.data());
  // 14 bytes of fixed part, plus 21 text characters, plus the NUL give 36.
  ASSERT_EQ(length, 14u + 21u + 1u);
  EXPECT_EQ(florist_note_length(note), static_cast<short>(length));
  // note_preferred | note_has_text comes out as the single byte 0x05. The 22-byte text span is the
  // 21 characters plus the literal's own terminating NUL, and the \r inside the text is kept as it
  // is.
  expect_fields(image, {
                           {"phone", 0, 10, "6175550101"},
                           {"zeros", 10, 2, std::string(2, '\0')},
                           {"flags", 12, 1, "\x05"},
                           {"spare", 13, 1, "\x7E"},
                           {"text and its NUL", 14, 22, std::string("Ask for Ann\rBack door", 22)},
                       });
  EXPECT_EQ(image[length], 0xAA) << "nothing is written past the record";

  Dflornote back;
  // Decodes from exactly the encoded length, so the NUL is the last byte read.
  ASSERT_TRUE(decode_flornote({image.data(), length}, back));
  EXPECT_EQ(back, note);
}

TEST(NotesRecord, FacilityNoteBytes) {
  Dfacnote note;
  set_phone(note.phone, "3125550199");
  note.text = "Deliveries at the east desk";
  bytes image(facility_note_read_size, 0xAA);
  const std::size_t length = encode_facnote(note, image.data());
  // 11 bytes of fixed part, 27 text characters and the NUL give 39.
  ASSERT_EQ(length, 11u + 27u + 1u);
  EXPECT_EQ(facility_note_length(note), static_cast<short>(length));
  expect_fields(image, {
                           {"phone", 0, 10, "3125550199"},
                           {"zero", 10, 1, std::string(1, '\0')},
                           {"text and its NUL", 11, 28, std::string("Deliveries at the east desk", 28)},
                       });
  EXPECT_EQ(image[length], 0xAA) << "nothing is written past the record";

  Dfacnote back;
  ASSERT_TRUE(decode_facnote({image.data(), length}, back));
  EXPECT_EQ(back, note);
}

// A text longer than a record holds is cut to 399 characters; the longest
// records are the lookup's read sizes.
TEST(NotesRecord, LongTextIsCut) {
  Dflornote florist;
  set_phone(florist.phone, "6175550101");
  florist.text = std::string(500, 'x');
  bytes image(florist_note_read_size);
  // Of the 500 x's, 399 are kept: 14 + 399 + 1 = 414, with the NUL at index 413.
  EXPECT_EQ(encode_flornote(florist, image.data()), 414u);
  EXPECT_EQ(image[413], 0);
  EXPECT_EQ(florist_note_length(florist), 414);

  Dfacnote facility;
  set_phone(facility.phone, "3125550199");
  facility.text = std::string(500, 'y');
  bytes facility_image(facility_note_read_size);
  // For the facility: 11 + 399 + 1 = 411, with the NUL at index 410.
  EXPECT_EQ(encode_facnote(facility, facility_image.data()), 411u);
  EXPECT_EQ(facility_image[410], 0);
  EXPECT_EQ(facility_note_length(facility), 411);
}

// What a read gave: a record shorter than its fixed part is no note; a text
// without its NUL ends at the last byte read.
TEST(NotesRecord, DecodingWhatWasRead) {
  // The 14-byte fixed part is ten digits, two zeros, flags 0x02 (expected back as note_do_not_use)
  // and a zero spare byte; "Closed" follows with no NUL after it.
  const std::string florist_bytes = std::string("6175550101\0\0\x02\x00", 14) + "Closed";
  // The 11-byte fixed part is ten digits and one zero; "Gate B" follows with no NUL.
  const std::string facility_bytes = std::string("3125550199\0", 11) + "Gate B";
  struct row {
    const char* name;
    const std::string& image;
    std::size_t length;
    bool florist, decoded;
    std::string text;
  } rows[] = {
      {"florist, fixed part only", florist_bytes, 14, true, true, ""},
      {"florist, text without NUL", florist_bytes, florist_bytes.size(), true, true, "Closed"},
      {"florist, one byte short", florist_bytes, 13, true, false, ""},
      {"facility, fixed part only", facility_bytes, 11, false, true, ""},
      {"facility, text without NUL", facility_bytes, facility_bytes.size(), false, true, "Gate B"},
      {"facility, one byte short", facility_bytes, 10, false, false, ""},
  };
  for (const row& r : rows) {
    // Views only the first length bytes, so the rows of 13 and 10 bytes stop one byte short of the
    // fixed part.
    const std::span<const unsigned char> in(reinterpret_cast<const unsigned char*>(r.image.data()), r.length);
    std::string text;
    bool decoded = false;
    if (r.florist) {
      Dflornote note;
      decoded = decode_flornote(in, note);
      // The text is read even when decoding fails, but it is compared only when decoding
      // succeeded.
      text = note.text;
      if (decoded) {
        EXPECT_EQ(note.flags, note_do_not_use) << r.name;
      }
    } else {
      Dfacnote note;
      decoded = decode_facnote(in, note);
      text = note.text;
    }
    EXPECT_EQ(decoded, r.decoded) << r.name;
    if (decoded) {
      EXPECT_EQ(text, r.text) << r.name;
    }
  }
}

// The keys as the files are defined: the florist key is the phone and the
// flags byte, the facility key the phone and the zero after it.
TEST(NotesRecord, FileDefinitions) {
  // For fnotdat the segments are bytes 0 to 9 and byte 12, skipping the two zeros: 10 + 1 = 11 key
  // bytes. For hnotdat one segment of 11 bytes covers offsets 0 to 10.
  struct row {
    const char* name;
    const IFIL& ifil;
    std::int16_t file, fixed;
    std::vector<SEGDEF> segments;
  } rows[] = {
      {"fnotdat", fnotdat_ifil, 66, 14, {{0, 10, SEG_PLAIN}, {12, 1, SEG_PLAIN}}},
      {"hnotdat", hnotdat_ifil, 95, 11, {{0, 11, SEG_PLAIN}}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.ifil.file_number, r.file) << r.name;
    // record_length equals the fixed parts of 14 and 11 bytes seen in the byte tests.
    EXPECT_EQ(r.ifil.record_length, r.fixed) << r.name;
    EXPECT_EQ(r.ifil.data_mode, ISAM_SHARED | ISAM_VLENGTH) << r.name;
    ASSERT_EQ(r.ifil.index_count, 1) << r.name;
    const IDXDEF& index = r.ifil.indexes[0];
    EXPECT_EQ(index.key_length, 11) << r.name;
    EXPECT_EQ(index.duplicates, 0) << r.name;
    ASSERT_EQ(index.segment_count, static_cast<std::int16_t>(r.segments.size())) << r.name;
    for (std::size_t i = 0; i < r.segments.size(); ++i) {
      EXPECT_EQ(index.segments[i].offset, r.segments[i].offset) << r.name << " segment " << i;
      EXPECT_EQ(index.segments[i].length, r.segments[i].length) << r.name << " segment " << i;
      EXPECT_EQ(index.segments[i].mode, r.segments[i].mode) << r.name << " segment " << i;
    }
  }
}

}  // namespace
