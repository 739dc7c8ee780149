/*
 * Turns typed postal codes into the key form, a 5- or 9-digit zip or a 6-character Canadian code
 * in upper case, and turns that form back into the displayed one. The two patterns are compiled
 * once, on first use.
 */
#include "shopseek/core/postal.h"

#include <regex.h>

#include <cctype>

#include "base/check.h"

namespace {

// A compiled POSIX extended, case-insensitive expression without sub-matches.
class posix_regex {
 public:
  explicit posix_regex(const char* pattern) {
    int rc = regcomp(&re_, pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB);
    TNZ_ASSERT_MSG(rc == 0, "postal code pattern compiles");
  }
  ~posix_regex() { regfree(&re_); }
  posix_regex(const posix_regex&) = delete;
  posix_regex& operator=(const posix_regex&) = delete;
  bool matches(const std::string& text) const { return regexec(&re_, text.c_str(), 0, nullptr, 0) == 0; }

 private:
  regex_t re_;
};

bool is_canadian_form(const std::string& s) {
  static const posix_regex canadian("([[:alpha:]][[:digit:]]){3}");
  // regexec is unanchored, so the size check makes the 6-character pattern cover the whole text.
  return s.size() == 6 && canadian.matches(s);
}

bool is_zip_form(const std::string& s) {
  static const posix_regex non_digit(".*[^0-9].*");
  // non_digit matches any text holding a byte other than 0-9.
  return (s.size() == 5 || s.size() == 9) && !non_digit.matches(s);
}

}  // namespace

std::string extract_postal_code(const char* text, int length) {
  if (text == nullptr || length < 5 || length > 10) return {};
  std::string s(text, static_cast<size_t>(length));
  // Text of the given length may hold a NUL: the code ends there.
  if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  auto uc = [](char c) { return static_cast<unsigned char>(c); };
  // "K1A 0B1" loses its blank and "12345-6789" its punctuation; the patterns ignore case, and the
  // result is upper-cased afterwards.
  if (s.size() == 7 && s[3] == ' ' && std::isalpha(uc(s[2]))) {
    s.erase(3, 1);
  } else if (s.size() == 10 && std::ispunct(uc(s[5]))) {
    s.erase(5, 1);
  }
  if (!is_canadian_form(s) && !is_zip_form(s)) return {};
  for (char& c : s) c = static_cast<char>(std::toupper(uc(c)));
  return s;
}

std::string display_postal_code(std::string_view code) {
  if (code.size() == 6 && std::isalpha(static_cast<unsigned char>(code[2]))) {
    return std::string(code.substr(0, 3)) + " " + std::string(code.substr(3));
  }
  if (code.size() == 9) return std::string(code.substr(0, 5)) + "-" + std::string(code.substr(5));
  return std::string(code);
}

const char* weekday(int day) {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (day == -1) return "   ";
  TNZ_ASSERT((day >= 0) && (day <= 6));
  return names[day];
}
