/*
 * Implements the fixed-text and number helpers, the states and provinces table, the release-file
 * reading and the system-error texts. Case-blind comparisons and upper-casing go through
 * latin1_upper by way of up(), while lower-casing uses the locale's tolower. Every state function
 * indexes one table, where row k is number k + 1 and a row with a null name ends it. os_kind reads
 * the release file through os_release on first use and caches the result in file-level state.
 * set_os_release_path and reset_os_kind replace that state.
 */
#include "base/text_utils.h"

#include <cstdarg>

#include <cerrno>

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/check.h"
#include "base/hooks.h"

// rlen is given strlen's count and trims the trailing blanks: "AB  " gives 2, and all blanks give
// 0.
int strrlen(const char* text) { return rlen(text, static_cast<int>(std::strlen(text))); }

// An empty text counts as blank, and only the space character counts as a blank.
bool blank_text(const char* s) {
  for (; *s; ++s) {
    if (*s != ' ') return false;
  }
  return true;
}
bool all_blanks(const char* s) { return blank_text(s); }

int count_digits(const char* s) {
  int n = 0;
  for (; *s; ++s) n += std::isdigit(static_cast<unsigned char>(*s)) ? 1 : 0;
  return n;
}

// Goes by strcasecmp, not by latin1_upper as the other case-blind comparisons do.
int compare_nocase(const char* a, const char* b) { return strcasecmp(a, b); }

int latin1_upper(int c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  // Latin-1's small letters a grave to thorn, less the division sign, sit
  // 32 above their capitals.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

bool latin1_letter(int c) {
  if (latin1_upper(c) != c) return true;
  // A capital is the map's answer for its small letter.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return true;
  return c == 0xDF || c == 0xFF || c == 0xB5;
}

namespace {
// The cast through unsigned char keeps bytes above 127 positive, so the map sees 0xE9 and not a
// negative value.
int up(char c) { return latin1_upper(static_cast<unsigned char>(c)); }
}  // namespace

// Compares at most n characters and stops early at either text's NUL. Reaching n means equal.
// Otherwise the text that still has a character is greater, so "ab" against "ABC" gives -1. The
// only results are -1, 0 and 1.
int compare_nocase_n(const char* a, const char* b, int n) {
  int i = 0;
  for (; i < n && a[i] && b[i]; ++i) {
    int x = up(a[i]);
    int y = up(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i == n) return 0;
  if (a[i]) return 1;
  if (b[i]) return -1;
  return 0;
}

// Compares all n bytes, NULs included, so both areas must hold n bytes.
int compare_nocase_bytes(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    int x = up(a[i]);
    int y = up(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Rounds down, so 4 in 10 starts at 3.
int center_offset(int width, int len) { return len > width ? 0 : (width - len) / 2; }

// Writes no terminator and returns the end of the copy, so calls can be chained and the caller
// ends the text.
char* copy_no_nul(char* dst, const char* src) {
  std::size_t n = std::strlen(src);
  std::memcpy(dst, src, n);
  return dst + n;
}

// Removes the whole run of CR and LF characters at the end, however many there are.
void strip_line_end(std::string& line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

// dst must hold the trimmed length plus one byte.
void copy_trimmed(char* dst, const char* src) {
  int n = strrlen(src);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Keeps dst's length: src fills it from the start, the rest turns to blanks, and any part of src
// longer than dst is dropped.
void overlay_text(char* dst, const char* src) {
  for (; *dst; ++dst) {
    if (*src) {
      *dst = *src++;
    } else {
      *dst = ' ';
    }
  }
}

void reverse_text(char* s) {
  std::size_t n = std::strlen(s);
  for (std::size_t i = 0; i < n / 2; ++i) std::swap(s[i], s[n - 1 - i]);
}

void upper_text(char* s) {
  for (; *s; ++s) *s = static_cast<char>(up(*s));
}
// Unlike upper_text, the result depends on the current LC_CTYPE.
void lower_text(char* s) {
  for (; *s; ++s) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

namespace {
// Converts up to the first NUL among the first memlen - 1 bytes, then always converts the last
// byte, even after a NUL. memlen must be positive because p[memlen - 1] is written.
template <typename Convert>
void convert_area(void* area, int memlen, Convert convert) {
  TNZ_ASSERT(memlen > 0);
  char* p = static_cast<char*>(area);
  for (int i = 0; i < memlen - 1 && p[i]; ++i) p[i] = static_cast<char>(convert(p[i]));
  p[memlen - 1] = static_cast<char>(convert(p[memlen - 1]));
}
}  // namespace

void memupr(void* area, int memlen) { convert_area(area, memlen, up); }
void memlwr(void* area, int memlen) {
  convert_area(area, memlen, [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
}

namespace {
// Exactly n characters of text (of length len), cut or blank-filled.
void put_exact(std::string& out, const char* text, int len, int n) {
  if (n <= 0) return;
  int k = len < n ? len : n;
  out.append(text, k);
  out.append(n - k, ' ');
}
}  // namespace

// Both parts are first trimmed of trailing blanks. Side by side needs each part to fit in half the
// width. Otherwise the parts are joined by '/' when L + R is less than width, and else cut in
// proportion to their lengths.
void fit_pair(const char* left, int leftlen, const char* right, int rightlen, int width,
              char* out, int side_by_side) {
  int L = rlen(left, leftlen);
  int R = rlen(right, rightlen);
  std::string s;
  if (side_by_side && L <= width / 2 && R <= width / 2) {
    put_exact(s, left, L, width / 2);
    s += ' ';
    put_exact(s, right, R, width / 2);
  } else if (L > 0 && R > 0 && L + R < width) {
    s.append(left, L);
    s += '/';
    s.append(right, R);
  } else if (L > 0 && R > 0) {
    // Worked: L 11, R 7 and width 10 give r = 70/19 = 3 and l = 110/19 = 5. The loop raises l to
    // 6, so l, the slash and r make 10.
    int r = R * width / (L + R + 1);
    int l = L * width / (L + R + 1);
    while (l + r < width - 1) ++l;
    put_exact(s, left, L, l);
    s += '/';
    put_exact(s, right, R, r);
  } else if (R > 0) {
    s += '/';
    put_exact(s, right, R, width - 1);
  } else {
    put_exact(s, left, L, width);
  }
  // Forces exactly width characters: the side-by-side form, width/2 * 2 + 1 long, is cut or padded
  // here. A negative width gives an empty text.
  s.resize(width > 0 ? width : 0, ' ');
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
}

void sleep_seconds(unsigned n) { ::sleep(n); }

long atol_n(const char* s, int n) {
  // strnlen caps the copy at n bytes or the first NUL, so atol never reads further. A negative n
  // gives 0.
  std::string t(s, strnlen(s, n < 0 ? 0 : static_cast<std::size_t>(n)));
  return std::atol(t.c_str());
}

// Appends every digit and skips all else: "(305) 555" gives 305555.
long atol_digits(const char* s) {
  unsigned long v = 0;
  for (; *s; ++s) {
    if (std::isdigit(static_cast<unsigned char>(*s))) v = v * 10 + (*s - '0');
  }
  return static_cast<long>(v);
}

char* ltoa(long value, char* text, int radix) {
  if (radix < 2 || radix > 36) {
    text[0] = '\0';
    return text;
  }
  // The value is taken as unsigned, so other radixes print a negative number's two's-complement
  // bits.
  unsigned long mag = static_cast<unsigned long>(value);
  char* p = text;
  if (value < 0 && radix == 10) {
    *p++ = '-';
    // Negating in unsigned arithmetic also gives LONG_MIN's magnitude.
    mag = 0UL - mag;
  }
  char digits[72];
  int n = 0;
  // Digits come out lowest first and are reversed below, and the do-while yields "0" for zero.
  // Worked: 255 in radix 16 gives 15, 15, written FF.
  do {
    int d = static_cast<int>(mag % radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    mag /= radix;
  } while (mag != 0);
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
  return text;
}

char* itoa(int value, char* text, int radix) {
  // A negative int in another radix is widened through unsigned, so it shows unsigned int's bits,
  // not long's.
  if (radix != 10 && value < 0) {
    return ltoa(static_cast<long>(static_cast<unsigned>(value)), text, radix);
  }
  return ltoa(value, text, radix);
}

namespace {
// Indexed by places - read, the count of decimals the text did not supply.
constexpr long fix_scale[] = {1, 10, 100, 1000, 10000};
}

long atofix(const char* text, int places) {
  TNZ_ASSERT(places >= 0 && places <= 4);
  const char* p = text;
  while (*p == ' ') ++p;
  // An amount too large for a long stays at LONG_MAX instead of wrapping:
  // every digit is still read, none overflows.
  long v = 0;
  // Holds at LONG_MAX instead of overflowing. Once v is LONG_MAX it stays there: at scale 10 it is
  // above the limit, and at scale 1 v * 1 + 0 is still LONG_MAX.
  auto shift_in = [&v](long digit, long scale) {
    if (v > (LONG_MAX - digit) / scale) {
      v = LONG_MAX;
    } else {
      v = v * scale + digit;
    }
  };
  while (std::isdigit(static_cast<unsigned char>(*p))) shift_in(*p++ - '0', 10);
  int read = 0;
  if (*p == '.') {
    ++p;
    // Decimals past places are never read, so the value is cut, not rounded.
    while (read < places && std::isdigit(static_cast<unsigned char>(*p))) {
      shift_in(*p++ - '0', 10);
      ++read;
    }
  }
  // Scales by the decimals still missing: "7." at 2 places read none, so 7 × 100 = 700.
  shift_in(0, fix_scale[places - read]);
  return v;
}

long atofix_signed(const char* text, int places) {
  const char* p = text;
  while (*p == ' ') ++p;
  // The minus must directly follow the blanks, and the magnitude comes from atofix on the rest.
  if (*p == '-') return -atofix(p + 1, places);
  return atofix(p, places);
}

// --- states --------------------------------------------------------------

namespace {
struct state_row {
  char code[8];
  const char* name;
};

// Row k of the table is state number k + 1; the last row ends the table.
constexpr state_row states[STATE_ROWS + 1] = {
    {"AL", "Alabama"}, {"AK", "Alaska"}, {"AZ", "Arizona"}, {"AR", "Arkansas"},
    {"CA", "California"}, {"CO", "Colorado"}, {"CT", "Connecticut"}, {"DE", "Delaware"},
    {"FL", "Florida"}, {"GA", "Georgia"}, {"HI", "Hawaii"}, {"ID", "Idaho"},
    {"IL", "Illinois"}, {"IN", "Indiana"}, {"IA", "Iowa"}, {"KS", "Kansas"},
    {"KY", "Kentucky"}, {"LA", "Louisiana"}, {"ME", "Maine"}, {"MD", "Maryland"},
    {"MA", "Massachusetts"}, {"MI", "Michigan"}, {"MN", "Minnesota"}, {"MS", "Mississippi"},
    {"MO", "Missouri"}, {"MT", "Montana"}, {"NE", "Nebraska"}, {"NV", "Nevada"},
    {"NH", "New Hampshire"}, {"NJ", "New Jersey"}, {"NM", "New Mexico"}, {"NY", "New York"},
    {"NC", "North Carolina"}, {"ND", "North Dakota"}, {"OH", "Ohio"}, {"OK", "Oklahoma"},
    {"OR", "Oregon"}, {"PA", "Pennsylvania"}, {"RI", "Rhode Island"}, {"SC", "South Carolina"},
    {"SD", "South Dakota"}, {"TN", "Tennessee"}, {"TX", "Texas"}, {"UT", "Utah"},
    {"VT", "Vermont"}, {"VA", "Virginia"}, {"DC", "Washington D.C."}, {"WA", "Washington"},
    {"WV", "West Virginia"}, {"WI", "Wisconsin"}, {"WY", "Wyoming"},
    {"  ", ""},  // 52
    {"  ", "Panama"}, {"  ", "Phillipine Islands"}, {"PR", "Puerto Rico"},
    {"VI", "Virgin Islands"},
    // 57 to 87: numbers without a state
    {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""},
    {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""},
    {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""},
    {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""}, {"  ", ""},
    {"  ", ""}, {"  ", ""}, {"  ", ""},
    {"AB", "Alberta"}, {"BC", "British Columbia"}, {"MB", "Manitoba"}, {"NB", "New Brunswick"},
    {"NL", "Newfoundland"}, {"NS", "Nova Scotia"}, {"ON", "Ontario"},
    {"PE", "Prince Edward Island"}, {"QC", "Quebec"}, {"SK", "Saskatchewan"},
    {"YT", "Yukon Territory"}, {"NT", "GST Exempt"}, {"NW", "Northwest Territory"},
    {"NU", "Nunavut"},
    {"", nullptr},
};
static_assert(sizeof(states) / sizeof(states[0]) == STATE_ROWS + 1);

// Rows with a blank or empty code are left out of the help text.
bool is_listed(const state_row& r) { return r.code[0] != ' ' && r.code[0] != '\0'; }
}  // namespace

// Matches the first two characters with case, and the first match wins, so "  " finds row 52.
int state_number(const char* code) {
  if (code == nullptr || code[0] == '\0') return 0;
  for (int k = 0; states[k].code[0] != '\0'; ++k) {
    if (states[k].code[0] == code[0] && states[k].code[1] == code[1]) return k + 1;
  }
  return 0;
}

const char* state_code(int number) {
  // STATE_ROWS + 1 reaches the end row, whose null name also gives null.
  if (number < 1 || number > STATE_ROWS + 1 || states[number - 1].name == nullptr) return nullptr;
  return states[number - 1].code;
}

const char* state_name(int number) {
  if (number >= 1 && number <= STATE_ROWS + 1 && states[number - 1].name != nullptr) {
    return states[number - 1].name;
  }
  // One static buffer, overwritten by the next unknown number.
  static char unknown[40];
  std::snprintf(unknown, sizeof unknown, "Unknown prov# %d", number);
  return unknown;
}

char* state_help_text(char* buf) {
  constexpr char sep = 1;
  constexpr char vline = static_cast<char>(179);
  constexpr int columns = 4;
  constexpr int name_width = 14;
  // Only rows with a code are listed, 67 here, in 4 columns of ceil(67/4) = 17 rows.
  const state_row* listed[STATE_ROWS];
  int n = 0;
  for (int k = 0; k < STATE_ROWS; ++k) {
    if (is_listed(states[k])) listed[n++] = &states[k];
  }
  int rows = (n + columns - 1) / columns;
  std::string s;
  s += sep;
  s += std::to_string(columns);
  s += sep;
  s += std::to_string(22 - rows);
  s += sep;
  s += "States, Territories & Provinces";
  s += sep;
  s.append(71, ' ');
  s += sep;
  char entry[40];
  for (int j = 0; j < rows; ++j) {
    for (int k = 0; k < columns; ++k) {
      // The entries run down each column in turn: column k of line j holds entry k * rows + j.
      // Places past the end are left blank.
      int at = k * rows + j;
      const char* code = at < n ? listed[at]->code : "";
      const char* name = at < n ? listed[at]->name : "";
      // Code cut or padded to 2, a blank, then the name cut or padded to 14: 17 characters.
      std::snprintf(entry, sizeof entry, "%-2.2s %-*.*s", code, name_width, name_width, name);
      s += entry;
      // Each line ends in the separator, so 17 lines give 17 separators.
      s += k + 1 < columns ? vline : sep;
    }
  }
  // The result is 1,333 characters plus the NUL, within the caller's 2048 bytes.
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return buf;
}

// --- operating system ------------------------------------------------------

namespace {
// Indexed by os_kind_t.
constexpr const char* os_names[] = {"UNKNOWN", "Redhat", "Fedora", "RHEnterprise"};
std::string release_path = "/etc/redhat-release";
os_release_record os_record{};
// A value of 0 means not yet known. It equals OS_UNKNOWN, so an unknown kind is looked up again on
// every os_kind call.
int os_cached_kind = 0;
}  // namespace

const char* os_kind_name(int kind) {
  return kind >= 0 && kind < 4 ? os_names[kind] : os_names[0];
}

void set_os_release_path(const char* path) { release_path = path; }
// Also clears the cached record, so the next lookup starts from an empty name.
void reset_os_kind() {
  os_cached_kind = 0;
  os_record = os_release_record{};
}

int os_release(os_release_record* record) {
  if (record == nullptr) return -1;
  FILE* f = std::fopen(release_path.c_str(), "r");
  if (f == nullptr) return -10;
  char line[128] = {};
  // Only the first line is read. An empty file gives an empty line, which names Redhat.
  if (std::fgets(line, sizeof line - 1, f) == nullptr) line[0] = '\0';
  std::fclose(f);
  line[strcspn(line, "\n")] = '\0';
  const char* name = "Redhat";
  // The order of the tests matters: the first match wins, and a line that matches none stays
  // Redhat.
  if (std::strstr(line, "Red Hat Linux")) {
    name = "Redhat";
  } else if (std::strstr(line, "Fedora")) {
    name = "Fedora";
  } else if (std::strstr(line, "Red Hat Enterprise")) {
    name = "RHEnterprise";
  }
  std::memset(record, 0, sizeof *record);
  std::snprintf(record->name, sizeof record->name, "%s", name);
  // Up to 9 digits or punctuation characters after "release " form the version, so "6.4
  // (Santiago)" gives 6.4. The memset keeps it NUL-terminated.
  if (const char* r = std::strstr(line, "release ")) {
    r += std::strlen("release ");
    int n = 0;
    while (n < 9 && (std::isdigit(static_cast<unsigned char>(r[n])) ||
                     std::ispunct(static_cast<unsigned char>(r[n])))) {
      record->version[n] = r[n];
      ++n;
    }
  }
  return 0;
}

int os_kind_of(const char* name) {
  for (int k = 0; k < 4; ++k) {
    // A case-blind prefix test: name must begin with a known name. No match gives 0.
    if (strncasecmp(os_names[k], name, std::strlen(os_names[k])) == 0) return k;
  }
  return 0;
}

int os_kind() {
  if (os_cached_kind == 0) {
    os_release(&os_record);
    os_cached_kind = os_kind_of(os_record.name);
  }
  return os_cached_kind;
}

const char* os_error_text(int error) {
  const char* text = std::strerror(error);
  return text ? text : "Unknown";
}

namespace {

// The lines naming the cause of a failed system call, by its error number.
struct os_cause {
  int os_errno;
  const char* text;
};

constexpr char missing_file[] =
    "Required file is not on disk.  If you are running the system for the\n"
    "first time, recheck installation procedures\n"
    "Possibly, a restore was started but not completed\n";
constexpr char access_denied[] =
    "Access to file denied.  The file is not marked for full\n"
    "Read/Write access or you do not have permission to access it\n";
constexpr char out_of_descriptors[] =
    "System is out of file descriptors\n"
    "Use Unix/Xenix configure program to increase limits\n";

// Several error numbers share one text, and any number not listed gives null.
constexpr os_cause os_causes[] = {
    {ENOENT, missing_file},
    {ENOTDIR, missing_file},
    {EAGAIN, "The file cannot be locked because another program or user is accessing the file"},
    {EACCES, access_denied},
    {EPERM, access_denied},
    {ENFILE, out_of_descriptors},
    {EMFILE, out_of_descriptors},
    {ENOSPC, os_cause_disk_full},
    {EDQUOT, os_cause_disk_full},
    {EFBIG, "The file has reached the largest size allowed to it (the file size limit\n"
            "of the program or of the file system)\n"},
    {EROFS, "The file is on a read-only file system.  It cannot be changed until the\n"
            "file system is mounted for writing\n"},
    {EIO, "The disk reported an input/output error.  The disk or its connection\n"
          "may be failing: check the system log\n"},
};

}  // namespace

const char* os_cause_text(int os_errno) {
  for (const os_cause& c : os_causes)
    if (c.os_errno == os_errno) return c.text;
  return nullptr;
}


// --- memory ----------------------------------------------------------------

void out_of_memory() { fatal_message(1, "new(): Out of Memory"); }

// operator new calls out_of_memory when it cannot allocate.
void install_new_handler() { std::set_new_handler(out_of_memory); }

void write_os_errno(FILE* stream) {
  // errno is read once, so the number and its text agree.
  const int e = errno;
  std::fprintf(stream, "\n(Operating System errno=%d %s)\n\n", e, os_error_text(e));
}

// This consumes ap. The caller calls va_start and va_end and cannot reuse ap afterwards.
void write_fatal_report(const char* format, va_list ap) {
  std::fputc('\n', stderr);
  std::vfprintf(stderr, format, ap);
  std::fputs("\n\n", stderr);
}
