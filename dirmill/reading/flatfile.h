// Reading the release's fixed-column text files.
//
// One record per line; columns count from 0 at the first character of the
// line. Every reader opens its file through Cflatfile with the file's maximum
// record length and runs read_flatfile, which lays each line over a record
// buffer prepared for that file and hands the buffer to the reader.
#pragma once

#include <cstddef>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Maximum record lengths of the release files.
inline constexpr unsigned citymaster_max_record = 748;
inline constexpr unsigned expandedtext_max_record = 767;
inline constexpr unsigned shopmaster_max_record = 895;
inline constexpr unsigned facilitymaster_max_record = 745;
inline constexpr unsigned directoryweight_max_record = 536;
inline constexpr unsigned directorymaster_max_record = 639;
inline constexpr unsigned product_arrangements_max_record = 109;
inline constexpr unsigned product_containers_max_record = 106;
inline constexpr unsigned product_customers_max_record = 76;
inline constexpr unsigned zipinfo_max_record = 121;

class Cflatfile {
 public:
  Cflatfile() = default;
  Cflatfile(const Cflatfile&) = delete;
  Cflatfile& operator=(const Cflatfile&) = delete;
  ~Cflatfile() = default;

  // Opens path for reading; a file that cannot be opened, or anything but a
  // regular file in its place (release_file_kind_error), ends the program.
  void open(const std::string& path, unsigned max_record_length);
  // Reads the next line; a line too long, or one holding a carriage return
  // before its end (a file with bare CR line ends would read as one line and
  // lose every record after the first), ends the program.
  std::istream& read_record();
  // "File: <path> Line: <n>\n" and the line cut to min(max - 1, 160) characters, "\n".
  std::string context() const;
  void rewind();

  bool good() const { return !in_.fail(); }
  std::size_t count() const { return count_; }
  const std::string& record() const { return record_; }
  const std::string& path() const { return path_; }
  unsigned max_record_length() const { return max_record_length_; }
  int line_number() const { return line_number_; }

 private:
  std::string path_;
  unsigned max_record_length_ = 0;
  std::vector<char> line_;
  std::string record_;
  int line_number_ = 0;
  std::size_t count_ = 0;
  std::ifstream in_;
};

// How a reader's record buffer is prepared before each line is laid over it:
// blank_columns blanks, then zero bytes up to the file's maximum length.
struct Cflatfile_layout {
  std::string_view name;      // file name inside the directory, e.g. "citymaster.txt"
  unsigned max_record_length;
  std::size_t minimum_count;  // a line is a record when count() is greater
  std::size_t blank_columns;  // 0: the buffer is all zero bytes
  // A release always carries records in this file: without any it takes
  // (an empty or cut-off file, or one whose records are all rejected or
  // skipped, at least one rejected) the build would replace the directory
  // with a hollow one.
  bool required;
};

inline constexpr Cflatfile_layout citymaster_layout{"citymaster.txt", citymaster_max_record, 9, 0, true};
inline constexpr Cflatfile_layout expandedtext_layout{"expandedtext.txt", expandedtext_max_record, 9, 0, false};
inline constexpr Cflatfile_layout shopmaster_layout{"shopmaster.txt", shopmaster_max_record, 362, 383, true};
inline constexpr Cflatfile_layout facilitymaster_layout{"facilitymaster.txt", facilitymaster_max_record, 19, 233, true};
inline constexpr Cflatfile_layout directoryweight_layout{"directoryweight.txt", directoryweight_max_record, 31, 36, true};
inline constexpr Cflatfile_layout directorymaster_layout{"directorymaster.txt", directorymaster_max_record, 106, 127, true};
inline constexpr Cflatfile_layout product_arrangements_layout{"product-arrangements.txt", product_arrangements_max_record, 88, 0, false};
inline constexpr Cflatfile_layout product_containers_layout{"product-containers.txt", product_containers_max_record, 85, 0, false};
inline constexpr Cflatfile_layout product_customers_layout{"product-customers.txt", product_customers_max_record, 55, 0, false};
// The zip files' names depend on the book; the name here is not used.
inline constexpr Cflatfile_layout zipinfo_layout{"zipinfo.txt", zipinfo_max_record, 100, 0, true};

// One record as a reader sees it: the prepared buffer with the line laid over
// it (never more than the buffer holds), and the file for context and count.
struct Cflat_record {
  const char* buf;   // max_record_length bytes
  std::size_t size;  // max_record_length
  const Cflatfile& file;
};

// What a reader made of one record: taken (the default); skipped by the
// release's own rules (a record meant for no directory: a country other
// than USA and CANADA, IGNORE or NOLIST, a blank zip code), never a fault;
// or rejected as faulty, with why, said of the record ("has a blank florist
// number").
class Crecord_verdict {
 public:
  Crecord_verdict() = default;
  Crecord_verdict(std::string reason) : kind_(kind::rejected), reason_(std::move(reason)) {}
  Crecord_verdict(const char* reason) : Crecord_verdict(std::string(reason)) {}
  static Crecord_verdict skipped() {
    Crecord_verdict verdict;
    verdict.kind_ = kind::skipped;
    return verdict;
  }
  bool taken() const { return kind_ == kind::taken; }
  bool rejected() const { return kind_ == kind::rejected; }
  const std::string& reason() const { return reason_; }

 private:
  enum class kind { taken, skipped, rejected };
  kind kind_ = kind::taken;
  std::string reason_;
};

// The common reading loop over path with layout: each record goes to
// on_record; a line of blanks is no record and is passed over. A short line ends the program with status 1 and its file and
// line on the standard error stream, and so does a required file without a
// record (nothing in it, or only blank lines) or with none that on_record
// took and at least one it rejected (the message counts the records, blank
// lines aside, and gives the first rejected one's line and reason): one
// whose records the release's rules all skip is read as empty. A line of max_record_length + 1 characters (a bare LF passes the
// reader) is cut to the buffer and reported on release_log.
void read_flatfile(const std::string& path, const Cflatfile_layout& layout,
                   const std::function<Crecord_verdict(const Cflat_record&)>& on_record);

// Ends the build with status 1 after text and the file's context (its
// path, the line number and the line) on the standard error stream: every
// fatal fault of a release line is told there, whether or not the logs are
// kept.
[[noreturn]] void stop_at_line(const Cflatfile& file, std::string_view text);

// 0 when path can be opened as a release file (a regular file, or nothing
// there: the opening reports that); else the errno to report. A directory
// opens and reads as an empty file and a FIFO holds the build up forever.
int release_file_kind_error(const std::string& path);

// What the build says of a release file it cannot open or read:
// "Unable to open file <path>\nerrno = <n>: <text>\n".
std::string open_failure_text(const std::string& path, int error);

// Path of a release file: root, directory, "/", file.
std::string release_path(const std::string& root, std::string_view directory, std::string_view file);

// Ends the build with status after flushing every output stream.
[[noreturn]] void end_build(int status);

// Field converters; field points at the first column of a field in a record.
int Tatoi(const char* field, unsigned width);
// True when the width characters hold digits and nothing else but blanks
// around them. Tatoi reads a blank or a text as 0 and takes a sign: a key
// number must be neither (a city -1 would be the records' "no city").
bool is_key_number_field(const char* field, int width);
std::string fixed_field(const char* field, int width);
// The same text, as a view into the record.
std::string_view fixed_view(const char* field, int width);
std::string florist_number(const char* field, int width);
int minimum_amount_cents(const char* code, const char* text);
long delta_minimum_amount_cents(const char* code, const char* text);

// A coordinate of the release: the width characters read as a decimal number
// (strtod), blanks around it allowed. False, value untouched, when they hold
// no number, anything after it, or a value beyond -limit to limit (a text
// such as "nan" or "1e999" must not become a place).
bool coordinate_field(const char* field, int width, double limit, double& value);

// Largest latitude and longitude, in degrees.
inline constexpr double latitude_limit = 90.0;
inline constexpr double longitude_limit = 180.0;
