// The bytes of a florist record with every field set, for the record's own
// tests and the writer's.
#pragma once

#include <cstring>
#include <string>

namespace florist_golden_detail {

inline std::string padded(const std::string& text, std::size_t chars, std::size_t size) {
  std::string s = text.substr(0, chars);
  s.resize(chars, ' ');
  s.resize(size, '\0');
  return s;
}
inline std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string le64_double(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);  // the test machine is little-endian like the file
  return s;
}

}  // namespace florist_golden_detail

// A florist record with every field set, byte by byte: what dirmill writes
// for florist_golden_listing in the writer's tests.
inline std::string florist_golden() {
  using namespace florist_golden_detail;
  std::string g;
  g += padded("12345600", 8, 10);                     // 0 orig_customer
  g += padded("ROSE GARDEN FLOWERS", 60, 62);         // 10 sort_name
  g += padded("ROSE GARDEN FLOWERS", 60, 62);         // 72 names
  g += padded("12345600", 8, 10);                     // 134 customer
  g += padded("12 Main St", 30, 32);                  // 144 address1
  g += padded("Suite 4", 30, 32);                     // 176 address2
  g += padded("Springfield", 31, 32);                 // 208 city
  g += padded("IL", 2, 4);                            // 240 state
  g += padded("627011234", 9, 10);                    // 244 postal_code
  g += padded("Rose Garden", 50, 52);                 // 254 name_on_dir
  g += le16(0x0001 | 0x0004 | 0x0010);                // 306 flags
  g += padded("2175550101", 10, 12);                  // 308 phone1
  g += padded("", 5, 6);                              // 320 phone1_ext
  g += le16(0);                                       // 326 phone1_type
  g += padded("8005550199", 10, 12);                  // 328 phone2
  g += padded("", 5, 6) + le16(0);                    // 340, 346
  g += padded("2175550102", 10, 12);                  // 348 fax_phone
  g += std::string("\x01\x40", 2);                    // 360, 361 closed days
  g += padded("Fresh flowers daily.", 60, 62);        // 362 expanded_text
  for (int i = 0; i < 3; ++i) g += padded("", 60, 62);
  g += le16(25) + le16(0x8000 | 2);                   // 610 minimums
  for (int i = 2; i < 20; ++i) g += le16(0);
  g += le64_double(39.78) + le64_double(-89.65);      // 650, 658
  g += le16(0);                                       // 666 product_count
  return g;
}

