// Text and number utilities shared by the value types, the panel field
// routines and the screen engine: blank-aware lengths and comparisons, case
// conversion, number <-> text, the states and provinces table, the
// operating-system name and the out-of-memory handler. None allocates.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/fixed_text.h"

// --- lengths, blanks and comparisons ---------------------------------------

// Length of a NUL-terminated text up to its last non-blank character.
int strrlen(const char* text);
bool blank_text(const char* s);
bool all_blanks(const char* s);
int count_digits(const char* s);
int compare_nocase(const char* a, const char* b);
int compare_nocase_n(const char* a, const char* b, int n);
int compare_nocase_bytes(const char* a, const char* b, int n);
int center_offset(int width, int len);

// --- copies and case -------------------------------------------------------

char* copy_no_nul(char* dst, const char* src);
void copy_trimmed(char* dst, const char* src);
// Drops the line end (LF, or CR LF as files written elsewhere have) from a
// line read with getline.
void strip_line_end(std::string& line);
void overlay_text(char* dst, const char* src);
void reverse_text(char* s);
// The system's one upper-case map, on Latin-1 bytes whatever the locale:
// a..z, and the small letters a grave to thorn less the division sign;
// every other byte (sharp s, y diaeresis and micro have no capital in
// Latin-1) is its own capital. Fields, keys and comparisons all use it.
int latin1_upper(int c);
// A letter as that map has them: a..z, A..Z, the capitals and small
// letters it pairs, and the three small letters without a capital.
bool latin1_letter(int c);
// upper_text, memupr and the compare_nocase_n/_bytes comparisons use
// latin1_upper.
void upper_text(char* s);
void lower_text(char* s);
void memupr(void* area, int memlen);
void memlwr(void* area, int memlen);
// Two fixed texts as one text of exactly width characters into out (which
// holds width + 1 bytes): side by side, joined by '/', or cut in proportion.
void fit_pair(const char* left, int leftlen, const char* right, int rightlen, int width,
              char* out, int side_by_side);
void sleep_seconds(unsigned n);

// --- numbers ---------------------------------------------------------------

long atol_n(const char* s, int n);
long atol_digits(const char* s);
// Radix 2 to 36; text must hold 66 bytes for radix 2. Another radix gives
// an empty text.
char* ltoa(long value, char* text, int radix);
char* itoa(int value, char* text, int radix);
// Decimal text scaled by 10^places (places 0 to 4); no sign is recognised.
// A value beyond LONG_MAX gives LONG_MAX.
long atofix(const char* text, int places);
// As atofix, honouring a '-' before the digits (after leading blanks).
long atofix_signed(const char* text, int places);

// --- states, territories and provinces ---------------------------------------

inline constexpr int STATE_ROWS = 101;
int state_number(const char* code);
// The row's code, or null for a row without a name or a number out of range.
const char* state_code(int number);
// The row's name, or "Unknown prov# <n>" in a buffer the next call reuses.
const char* state_name(int number);
// Help text of the states box for the screen engine; buf holds 2048 bytes.
char* state_help_text(char* buf);

// --- operating system --------------------------------------------------------

struct os_release_record {
  char name[32];
  char version[10];
};
enum os_kind_t { OS_UNKNOWN = 0, OS_REDHAT = 1, OS_FEDORA = 2, OS_RHENTERPRISE = 3 };
const char* os_kind_name(int kind);

// 0, -1 for a null record, -10 when the release file cannot be opened.
int os_release(os_release_record* record);
int os_kind();
int os_kind_of(const char* name);
// Test seam: the release file that os_release reads, and forgetting the
// cached kind.
void set_os_release_path(const char* path);
void reset_os_kind();

// The first words of the report on a file that cannot be opened; the name
// follows.
inline constexpr char unable_to_open_file[] = "Unable to open file ";
// Behind a file's name when it is refused for being a FIFO, a directory or
// a device.
inline constexpr char not_a_regular_file[] = " is not a regular file";
// The system's text for an error number, or "Unknown" when it has none.
const char* os_error_text(int error);
// The lines naming the probable cause of a failed system call by its error
// number (a missing file, no permission, a full disk, a file size limit,
// ...), as the ISAM report and the builder explain a failure; null when the
// number has none of its own.
const char* os_cause_text(int os_errno);
// The cause of a full disk, also that of a write cut short without an error
// number.
inline constexpr char os_cause_disk_full[] =
    "Disk full.\n"
    "If you are running Tanzo Kalvex Point of Sale software,\n"
    "Consider VOSKEL or BIVOSKEL to free space.\n"
    "\n\n, For Tanzo, erase old sales files.  See manual for info\n\n";
// "\n(Operating System errno=%d %s)\n\n" with the current errno.
void write_os_errno(FILE* stream);
// A fatal report on the standard error stream: an empty line, the message
// and two line ends.
void write_fatal_report(const char* format, va_list ap);

// --- memory ------------------------------------------------------------------

void install_new_handler();
[[noreturn]] void out_of_memory();
